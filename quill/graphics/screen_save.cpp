// Saving the back screen, or a rectangle of it, as a PNG (8-bit RGB, one
// compressed block, no filtering) or a 24-bit BMP file, from the pixels
// OpenDrawTargetPixels reads.
#include <stdint.h>
#include <string.h>
#include <zlib.h>

#include <string>

#include "frame/log.h"
#include "graphics/device.h"
#include "graphics/screen.h"
#include "image/raster_image.h"
#include "quill.h"

namespace quill {

namespace {

// Appends v most significant byte first, the order PNG uses for chunk lengths, dimensions and
// CRCs. For example, 0x01020304 becomes the bytes 01 02 03 04.
void Put32BigEndian(std::string &out, uint32_t v) {
    const char bytes[4] = {(char)(v >> 24), (char)(v >> 16), (char)(v >> 8), (char)v};
    out.append(bytes, 4);
}

// Least significant byte first, the order of the BMP headers. For example, 0x01020304 becomes the
// bytes 04 03 02 01.
void Put32LittleEndian(std::string &out, uint32_t v) {
    const char bytes[4] = {(char)v, (char)(v >> 8), (char)(v >> 16), (char)(v >> 24)};
    out.append(bytes, 4);
}

// Only the low 16 bits of v are written; any higher bits are dropped.
void Put16LittleEndian(std::string &out, uint32_t v) {
    const char bytes[2] = {(char)v, (char)(v >> 8)};
    out.append(bytes, 2);
}

// One chunk: length, type, data, and the CRC of type and data.
void PutChunk(std::string &out, const char *type, const std::string &data) {
    // The length counts only the data bytes, not the type or the CRC, so IEND's length is 0.
    Put32BigEndian(out, (uint32_t)data.size());
    // start marks where the type begins, so the CRC covers the type and the data but not the
    // length before them.
    size_t start = out.size();
    out.append(type, 4);
    out += data;
    uLong crc = crc32(0, reinterpret_cast<const Bytef *>(out.data() + start), (uInt)(out.size() - start));
    Put32BigEndian(out, (uint32_t)crc);
}

// rows: width * 3 bytes of red, green, blue per row, top row first.
int EncodePng(const std::string &rows, int width, int height, std::string *file) {
    // Each row gets a leading filter byte of 0 before its width * 3 pixel bytes. So raw is
    // rows.size() + height bytes: width 2 and height 1 give 1 + 6 = 7.
    std::string raw;
    raw.reserve(rows.size() + (size_t)height);
    const size_t rowBytes = (size_t)width * 3;
    for (int y = 0; y < height; y++) {
        raw += '\0'; // filter: none
        raw.append(rows, (size_t)y * rowBytes, rowBytes);
    }
    // compressBound gives the worst-case deflate size, so compress2 always has room. compress2
    // then overwrites packedSize with the real length.
    uLongf packedSize = compressBound((uLong)raw.size());
    std::string packed(packedSize, '\0');
    // Level 6. On failure, LogWrite's result goes back to SaveScreenToFile, which checks it for -1
    // and stops before any file is opened.
    if (compress2(reinterpret_cast<Bytef *>(&packed[0]), &packedSize, reinterpret_cast<const Bytef *>(raw.data()),
                  (uLong)raw.size(), 6) != Z_OK)
        return LogWrite("画面の画像データの圧縮に失敗しました\n");
    // Trims the buffer from the worst-case size to the compressed length.
    packed.resize(packedSize);
    static const char signature[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};
    // assign replaces whatever file held, so the output always starts with the signature.
    file->assign(signature, 8);
    std::string header;
    Put32BigEndian(header, (uint32_t)width);
    Put32BigEndian(header, (uint32_t)height);
    header += '\x08'; // bits per channel
    header += '\x02'; // RGB
    // Compression method 0, filter method 0 and interlace 0; every row's filter byte of 0 matches
    // filter method 0.
    header.append(3, '\0'); // deflate, adaptive filtering, not interlaced
    PutChunk(*file, "IHDR", header);
    PutChunk(*file, "IDAT", packed);
    PutChunk(*file, "IEND", std::string());
    return 0;
}

// A bottom-up 24-bit BMP, rows padded to four bytes.
void EncodeBmp(const std::string &rows, int width, int height, std::string *file) {
    // Rows are padded up to a multiple of four bytes. Width 5 gives 15 bytes, rounded to 16, so
    // each row gets 1 padding byte.
    const uint32_t rowBytes = ((uint32_t)width * 3 + 3) / 4 * 4, dataBytes = rowBytes * (uint32_t)height;
    file->assign("BM");
    // The file size is the 14-byte file header plus the 40-byte info header (54 bytes) plus the
    // pixel data.
    Put32LittleEndian(*file, 54 + dataBytes);
    Put32LittleEndian(*file, 0);
    // The pixel data starts right after the two headers.
    Put32LittleEndian(*file, 54);
    Put32LittleEndian(*file, 40);
    Put32LittleEndian(*file, (uint32_t)width);
    // A positive height means the rows are stored bottom-up, which is why the loop below starts at
    // row height - 1.
    Put32LittleEndian(*file, (uint32_t)height);
    // One plane and 24 bits per pixel.
    Put16LittleEndian(*file, 1);
    Put16LittleEndian(*file, 24);
    Put32LittleEndian(*file, 0); // no compression
    Put32LittleEndian(*file, dataBytes);
    // 2835 pixels per metre, horizontally and then vertically.
    Put32LittleEndian(*file, 2835); // 72 dots per inch
    Put32LittleEndian(*file, 2835);
    // Colours used and important colours are 0; no palette follows.
    Put32LittleEndian(*file, 0);
    Put32LittleEndian(*file, 0);
    for (int y = height - 1; y >= 0; y--) {
        const char *row = rows.data() + (size_t)y * width * 3;
        for (int x = 0; x < width; x++) {
            // The BMP stores each pixel as blue, green, red, so the RGB triple is reversed.
            const char bgr[3] = {row[x * 3 + 2], row[x * 3 + 1], row[x * 3]};
            file->append(bgr, 3);
        }
        // Pads the row out to rowBytes with zero bytes.
        file->append(rowBytes - (uint32_t)width * 3, '\0');
    }
}

int WriteWholeFile(const char *path, const std::string &bytes) {
    // CREATE_ALWAYS replaces an existing file; share mode 0 keeps other openers out while writing.
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return LogPrintf("画像ファイル %s を作成できませんでした", path);
    DWORD written = 0;
    // One WriteFile call writes the whole buffer.
    BOOL ok = WriteFile(file, bytes.data(), (DWORD)bytes.size(), &written, nullptr);
    CloseHandle(file);
    // On a failed or short write the file is deleted, so no truncated image is left behind.
    if (!ok || written != bytes.size()) {
        DeleteFileA(path);
        return LogPrintf("画像ファイル %s の書き込みに失敗しました", path);
    }
    return 0;
}

} // namespace

} // namespace quill

using namespace quill;

int SaveScreenToFile(const char *path, const RECT *rect, int format) {
    // Returns -1 without logging before graphics have started.
    if (!gGraphics.started) return -1;
    if (!path || !*path) return LogWrite("画面を保存するファイル名がありません\n");
    if (format != QUILL_IMAGE_BMP && format != QUILL_IMAGE_PNG)
        return LogPrintf("画面を保存する形式の値が異常です : %d", format);
    RasterImage image;
    // Reads the back screen's pixels, within rect, into image.
    if (OpenDrawTargetPixels(rect, &image, QUILL_BACK_SCREEN, 1, 0) == -1)
        return LogWrite("画面の画素を読み出せませんでした(範囲が画面の外にあります)\n");
    std::string rows;
    // Three bytes per pixel, red, green and blue, top row first, as EncodePng and EncodeBmp
    // expect.
    rows.reserve((size_t)image.width * image.height * 3);
    for (int y = 0; y < image.height; y++)
        for (int x = 0; x < image.width; x++) {
            // Alpha is dropped; red comes from bits 16-23, green from 8-15 and blue from 0-7.
            uint32_t argb = GetPixelArgb(&image, x, y);
            const char rgb[3] = {(char)(argb >> 16), (char)(argb >> 8), (char)argb};
            rows.append(rgb, 3);
        }
    // The encoders use only rows and these copied sizes, so the draw target pixels can be closed
    // before encoding.
    int width = image.width, height = image.height;
    CloseDrawTargetPixels();
    std::string file;
    if (format == QUILL_IMAGE_PNG) {
        if (EncodePng(rows, width, height, &file) == -1) return -1;
    } else {
        EncodeBmp(rows, width, height, &file);
    }
    // Returns 0, or the logged error value when creating or writing the file fails.
    return WriteWholeFile(path, file);
}
