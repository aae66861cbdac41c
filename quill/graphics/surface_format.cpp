// Choosing the surface-format table: every slot tries its candidates in order
// and the first one the device accepts wins. The device is asked only through
// the check callback, so any device's answers can be fed in.
#include "graphics/surface_format.h"

#include <stdio.h>
#include <string.h>

#include "frame/log.h"

namespace quill {

namespace {

// One table slot's rule: the candidates are tried in order, and unused trailing entries are zero
// (D3DFMT_UNKNOWN), which ends the list early. The mandatory flag is read only in the texture loop
// of ChooseSurfaceFormats; ChooseTarget ignores it, so a render-target slot with no accepted
// candidate is logged and left 0.
struct SlotRule {
    int slot;
    FormatUse use;
    D3DFORMAT candidates[4];
    // Passed to snprintf as the format string, so it must hold exactly one conversion, the %s for
    // the format's name.
    const char *label;   // "... %s です"
    const char *missing; // logged when no candidate passes
    int mandatory;       // 1: nothing found ends device creation
};

// Order matters: FORMAT_TEXTURE_16 must come before FORMAT_TEXTURE_32, because the 32-bit fallback
// reads the 16-bit slot this loop has already filled.
const SlotRule kTextureRules[] = {
    {FORMAT_TEXTURE_16, FORMAT_USE_TEXTURE, {D3DFMT_R5G6B5, D3DFMT_X1R5G5B5}, "16bit カラーフォーマットは %s です",
     "使用できる 16bit カラーフォーマットが見つかりませんでした\n", 1},
    {FORMAT_TEXTURE_32, FORMAT_USE_TEXTURE, {D3DFMT_X8R8G8B8}, "32bit カラーフォーマットは %s です", nullptr, 0},
    {FORMAT_ALPHA_16, FORMAT_USE_TEXTURE, {D3DFMT_A4R4G4B4, D3DFMT_A8R8G8B8}, "アルファ付き 16bit カラーフォーマットは %s です",
     "使用できるアルファ付き 16bit カラーフォーマットが見つかりませんでした\n", 1},
    {FORMAT_ALPHA_32, FORMAT_USE_TEXTURE, {D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4}, "アルファ付き 32bit カラーフォーマットは %s です",
     "使用できるアルファ付き 32bit カラーフォーマットが見つかりませんでした\n", 1},
    {FORMAT_ALPHA_TEST_16, FORMAT_USE_TEXTURE, {D3DFMT_A1R5G5B5, D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4},
     "アルファテスト用 16bit カラーフォーマットは %s です",
     "使用できるアルファテスト用 16bit カラーフォーマットが見つかりませんでした\n", 1},
    {FORMAT_ALPHA_TEST_32, FORMAT_USE_TEXTURE, {D3DFMT_A8R8G8B8, D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4},
     "アルファテスト用 32bit カラーフォーマットは %s です",
     "使用できるアルファテスト用 32bit カラーフォーマットが見つかりませんでした\n", 1},
};

// Render-target slots 13 to 24; 11 and 12 depend on the screen and come first.
const SlotRule kTargetRules[] = {
    {FORMAT_TARGET_ALPHA_32, FORMAT_USE_RENDER_TARGET, {D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4},
     "描画用アルファ付き 32bit カラーフォーマットは %s です",
     "使用できる描画用アルファ付き 32bit カラーフォーマットがありませんでした\n", 0},
    {FORMAT_TARGET_ABGR_I16, FORMAT_USE_RENDER_TARGET, {D3DFMT_A16B16G16R16},
     "描画用ABGR整数16ビット型カラーフォーマットは %s です",
     "使用できる描画用ABGR整数16ビット型カラーフォーマットがありませんでした\n", 0},
    {FORMAT_TARGET_ABGR_F16, FORMAT_USE_RENDER_TARGET, {D3DFMT_A16B16G16R16F},
     "描画用ABGR浮動小数点16ビット型カラーフォーマットは %s です",
     "使用できる描画用ABGR浮動小数点16ビット型カラーフォーマットがありませんでした\n", 0},
    {FORMAT_TARGET_ABGR_F32, FORMAT_USE_RENDER_TARGET, {D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F},
     "描画用ABGR浮動小数点32ビット型カラーフォーマットは %s です",
     "使用できる描画用ABGR浮動小数点32ビット型カラーフォーマットがありませんでした\n", 0},
    {FORMAT_TARGET_ONE_I8, FORMAT_USE_RENDER_TARGET, {D3DFMT_L8, D3DFMT_A8L8, D3DFMT_A8R8G8B8},
     "描画用１チャンネル整数8ビット型カラーフォーマットは %s です",
     "使用できる描画用１チャンネル整数8ビット型カラーフォーマットがありませんでした\n", 0},
    {FORMAT_TARGET_ONE_I16, FORMAT_USE_RENDER_TARGET, {D3DFMT_L16, D3DFMT_G16R16, D3DFMT_A16B16G16R16},
     "描画用１チャンネル整数16ビット型カラーフォーマットは %s です",
     "使用できる描画用１チャンネル整数16ビット型カラーフォーマットがありませんでした\n", 0},
    {FORMAT_TARGET_ONE_F16, FORMAT_USE_RENDER_TARGET,
     {D3DFMT_R16F, D3DFMT_G16R16F, D3DFMT_A16B16G16R16F, D3DFMT_A32B32G32R32F},
     "描画用１チャンネル不動少数点16ビット型カラーフォーマットは %s です",
     "使用できる描画用１チャンネル不動少数点16ビット型カラーフォーマットがありませんでした\n", 0},
    {FORMAT_TARGET_ONE_F32, FORMAT_USE_RENDER_TARGET,
     {D3DFMT_R32F, D3DFMT_G32R32F, D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F},
     "描画用１チャンネル不動少数点32ビット型カラーフォーマットは %s です",
     "使用できる描画用１チャンネル不動少数点32ビット型カラーフォーマットがありませんでした\n", 0},
    {FORMAT_TARGET_TWO_I8, FORMAT_USE_RENDER_TARGET, {D3DFMT_A8L8, D3DFMT_A8R8G8B8},
     "描画用２チャンネル整数8ビット型カラーフォーマットは %s です",
     "使用できる描画用２チャンネル整数8ビット型カラーフォーマットがありませんでした\n", 0},
    {FORMAT_TARGET_TWO_I16, FORMAT_USE_RENDER_TARGET, {D3DFMT_G16R16, D3DFMT_A16B16G16R16},
     "描画用２チャンネル整数16ビット型カラーフォーマットは %s です",
     "使用できる描画用２チャンネル整数16ビット型カラーフォーマットがありませんでした\n", 0},
    {FORMAT_TARGET_TWO_F16, FORMAT_USE_RENDER_TARGET, {D3DFMT_G16R16F, D3DFMT_A16B16G16R16F, D3DFMT_A32B32G32R32F},
     "描画用２チャンネル不動少数点16ビット型カラーフォーマットは %s です",
     "使用できる描画用２チャンネル不動少数点16ビット型カラーフォーマットがありませんでした\n", 0},
    {FORMAT_TARGET_TWO_F32, FORMAT_USE_RENDER_TARGET, {D3DFMT_G32R32F, D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F},
     "描画用２チャンネル不動少数点32ビット型カラーフォーマットは %s です",
     "使用できる描画用２チャンネル不動少数点32ビット型カラーフォーマットがありませんでした\n", 0},
};

// One compressed format: present fills the label's %s when the device accepts the format, and
// fallbackSlot names an already chosen texture slot whose format is used when it does not.
struct DxtRule {
    D3DFORMAT format;
    const char *label;
    const char *present;
    int fallbackSlot;
};

// Entry i is written to slot FORMAT_DXT1 + i, so the rows must stay in DXT1 to DXT5 order to land
// in slots 6 to 10.
const DxtRule kDxtRules[] = {
    {D3DFMT_DXT1, "ＤＸＴ１テクスチャフォーマットは%s", "D3DFMT_DXT1 です", FORMAT_ALPHA_TEST_16},
    {D3DFMT_DXT2, "ＤＸＴ２テクスチャフォーマットは%s", " Q_D3DFMT_DXT2 です", FORMAT_ALPHA_32},
    {D3DFMT_DXT3, "ＤＸＴ３テクスチャフォーマットは%s", "D3DFMT_DXT3 です", FORMAT_ALPHA_32},
    {D3DFMT_DXT4, "ＤＸＴ４テクスチャフォーマットは%s", "D3DFMT_DXT4 です", FORMAT_ALPHA_32},
    {D3DFMT_DXT5, "ＤＸＴ５テクスチャフォーマットは%s", "D3DFMT_DXT5 です", FORMAT_ALPHA_32},
};

// Returns the first candidate the check accepts, or D3DFMT_UNKNOWN when none does. The loop also
// stops at a zero entry, so {R5G6B5, X1R5G5B5, 0, 0} with count 4 asks the device about two
// formats only.
D3DFORMAT FirstAccepted(FormatCheck check, void *context, FormatUse use, const D3DFORMAT *candidates, int count) {
    for (int i = 0; i < count && candidates[i] != 0; i++)
        if (check(context, use, candidates[i])) return candidates[i];
    return D3DFMT_UNKNOWN;
}

// Render-target lines call X1R5G5B5 by its older name.
const char *TargetFormatName(D3DFORMAT format) {
    return format == D3DFMT_X1R5G5B5 ? "D3DFMT_R5G5B5" : SurfaceFormatName(format);
}

// Logs one slot line; the label holds one %s.
void LogSlot(const char *label, const char *value) {
    // Lines longer than 255 characters are cut short by snprintf rather than overrunning the
    // buffer.
    char line[256];
    snprintf(line, sizeof line, label, value);
    LogPrintf("%s", line);
}

// A render-target slot: first accepted candidate, else the missing line and slot 0.
void ChooseTarget(const SlotRule &rule, FormatCheck check, void *context, SurfaceFormatTable *table) {
    // A missing render-target format is not fatal: the slot keeps D3DFMT_UNKNOWN, which the table
    // treats as none available.
    D3DFORMAT f = FirstAccepted(check, context, rule.use, rule.candidates, 4);
    table->slots[rule.slot] = f;
    if (f == D3DFMT_UNKNOWN)
        LogWrite(rule.missing);
    else
        LogSlot(rule.label, TargetFormatName(f));
}

} // namespace

// Only the formats listed get a name; any other, including X4R4G4B4, which PixelFormatOfSurface
// does handle, shows as D3DFMT_UNKNOWN.
const char *SurfaceFormatName(D3DFORMAT format) {
    switch (format) {
    case D3DFMT_X8R8G8B8: return "D3DFMT_X8R8G8B8";
    case D3DFMT_A8R8G8B8: return "D3DFMT_A8R8G8B8";
    case D3DFMT_R5G6B5: return "D3DFMT_R5G6B5";
    case D3DFMT_X1R5G5B5: return "D3DFMT_X1R5G5B5";
    case D3DFMT_A1R5G5B5: return "D3DFMT_A1R5G5B5";
    case D3DFMT_A4R4G4B4: return "D3DFMT_A4R4G4B4";
    case D3DFMT_DXT1: return "D3DFMT_DXT1";
    case D3DFMT_DXT2: return "D3DFMT_DXT2";
    case D3DFMT_DXT3: return "D3DFMT_DXT3";
    case D3DFMT_DXT4: return "D3DFMT_DXT4";
    case D3DFMT_DXT5: return "D3DFMT_DXT5";
    case D3DFMT_A16B16G16R16: return "D3DFMT_A16B16G16R16";
    case D3DFMT_A16B16G16R16F: return "D3DFMT_A16B16G16R16F";
    case D3DFMT_A32B32G32R32F: return "D3DFMT_A32B32G32R32F";
    case D3DFMT_L8: return "D3DFMT_L8";
    case D3DFMT_A8L8: return "D3DFMT_A8L8";
    case D3DFMT_L16: return "D3DFMT_L16";
    case D3DFMT_G16R16: return "D3DFMT_G16R16";
    case D3DFMT_R16F: return "D3DFMT_R16F";
    case D3DFMT_G16R16F: return "D3DFMT_G16R16F";
    case D3DFMT_R32F: return "D3DFMT_R32F";
    case D3DFMT_G32R32F: return "D3DFMT_G32R32F";
    case D3DFMT_D16: return "D3DFMT_D16";
    case D3DFMT_D24X8: return "D3DFMT_D24X8";
    case D3DFMT_D32: return "D3DFMT_D32";
    default: return "D3DFMT_UNKNOWN";
    }
}

// Any other format, A8R8G8B8 included, gives 0, which ChooseSurfaceFormats treats like a 16-bit
// screen.
int ScreenFormatDepth(D3DFORMAT format) {
    switch (format) {
    case D3DFMT_X8R8G8B8: return 32;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5: return 16;
    default: return 0;
    }
}

int ChooseSurfaceFormats(D3DFORMAT screenFormat, FormatCheck check, void *context, SurfaceFormatTable *table) {
    // Cleared first so that, after an early failure, every slot not yet reached reads 0.
    memset(table, 0, sizeof *table);

    const D3DFORMAT depths[] = {D3DFMT_D16, D3DFMT_D24X8, D3DFMT_D32};
    // The first accepted depth format wins, so a device accepting all three gets D16.
    D3DFORMAT depth = FirstAccepted(check, context, FORMAT_USE_DEPTH, depths, 3);
    // Fails before any texture slot is chosen.
    if (depth == D3DFMT_UNKNOWN) return LogWrite("使用できる Zバッファフォーマットが見つかりませんでした\n");
    table->slots[FORMAT_DEPTH] = depth;
    LogSlot("Ｚバッファのフォーマットは %s です", SurfaceFormatName(depth));

    for (const SlotRule &rule : kTextureRules) {
        D3DFORMAT f = FirstAccepted(check, context, rule.use, rule.candidates, 4);
        // Without X8R8G8B8 the 32-bit slot borrows the 16-bit format.
        if (f == D3DFMT_UNKNOWN && rule.slot == FORMAT_TEXTURE_32) f = table->slots[FORMAT_TEXTURE_16];
        // A mandatory slot with nothing accepted ends the whole choice, and later slots stay 0.
        // Because FORMAT_TEXTURE_16 is mandatory and comes first, FORMAT_TEXTURE_32 can never end
        // up 0: it either gets X8R8G8B8 or borrows an already chosen 16-bit format.
        if (f == D3DFMT_UNKNOWN && rule.mandatory) return LogWrite(rule.missing);
        table->slots[rule.slot] = f;
        // A borrowed format is logged under the 32-bit label like a chosen one.
        LogSlot(rule.label, SurfaceFormatName(f));
    }

    // Without compression the DXT slots hold alpha formats, so that compressed
    // pictures can still be kept uncompressed.
    for (int i = 0; i < 5; i++) {
        const DxtRule &rule = kDxtRules[i];
        // Each DXT format is asked about on its own rather than through FirstAccepted, since there
        // is one candidate per slot. This loop must follow the texture loop, whose slots supply
        // the fallbacks.
        bool accepted = check(context, FORMAT_USE_TEXTURE, rule.format) != 0;
        // For example, a device refusing DXT1 gets the FORMAT_ALPHA_TEST_16 format, such as
        // A1R5G5B5, in slot 6, and the log line reads 使えません.
        table->slots[FORMAT_DXT1 + i] = accepted ? rule.format : table->slots[rule.fallbackSlot];
        LogSlot(rule.label, accepted ? rule.present : "使えません");
    }

    // An R5G6B5 screen tries R5G6B5 first; every other screen format, 32-bit ones included, tries
    // X1R5G5B5 first. For example, an X8R8G8B8 screen gives the candidates {X1R5G5B5, R5G6B5,
    // X8R8G8B8}.
    D3DFORMAT screen16 = screenFormat == D3DFMT_R5G6B5 ? D3DFMT_R5G6B5 : D3DFMT_X1R5G5B5;
    D3DFORMAT other16 = screen16 == D3DFMT_R5G6B5 ? D3DFMT_X1R5G5B5 : D3DFMT_R5G6B5;
    // Built here because its candidates depend on the screen format, and run before kTargetRules
    // so that slots 11 and 12 are filled and logged first.
    const SlotRule screenRules[] = {
        {FORMAT_TARGET_16, FORMAT_USE_RENDER_TARGET, {screen16, other16, D3DFMT_X8R8G8B8},
         "描画用 16bit カラーフォーマットは %s です", "使用できる描画用 16bit カラーフォーマットがありませんでした\n", 0},
        {FORMAT_TARGET_32, FORMAT_USE_RENDER_TARGET, {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5},
         "描画用 32bit カラーフォーマットは %s です", "使用できる描画用 32bit カラーフォーマットがありませんでした\n", 0},
    };
    for (const SlotRule &rule : screenRules) ChooseTarget(rule, check, context, table);
    for (const SlotRule &rule : kTargetRules) ChooseTarget(rule, check, context, table);

    // Depths of 16 and 0 both select the 16-bit slots: an R5G6B5 screen copies FORMAT_TARGET_16,
    // and an X8R8G8B8 screen copies FORMAT_TARGET_32.
    bool screen32 = ScreenFormatDepth(screenFormat) == 32;
    // Can be 0 when the copied render-target slot found nothing.
    table->slots[FORMAT_TARGET_SCREEN] = table->slots[screen32 ? FORMAT_TARGET_32 : FORMAT_TARGET_16];
    // Never 0 on success, since both alpha-test slots are mandatory.
    table->slots[FORMAT_ALPHA_TEST_SCREEN] = table->slots[screen32 ? FORMAT_ALPHA_TEST_32 : FORMAT_ALPHA_TEST_16];
    return 0;
}

int PixelFormatOfSurface(D3DFORMAT format, PixelFormatInfo *info) {
    // Zeroed first, so an unsupported format returns -1 with info left all zero.
    memset(info, 0, sizeof *info);
    switch (format) {
    case D3DFMT_A8R8G8B8: MakeArgb8Format(info); return 0;
    case D3DFMT_X8R8G8B8: MakeXrgb8Format(info); return 0;
    // The masks pick out the channels in a 16-bit pixel, for example red in the top five bits
    // (0xF800) of R5G6B5; the last argument is the alpha mask, 0 for formats without alpha.
    case D3DFMT_R5G6B5: MakeMaskFormat(info, 16, 0xF800, 0x07E0, 0x001F, 0); return 0;
    case D3DFMT_X1R5G5B5: MakeMaskFormat(info, 16, 0x7C00, 0x03E0, 0x001F, 0); return 0;
    case D3DFMT_A1R5G5B5: MakeMaskFormat(info, 16, 0x7C00, 0x03E0, 0x001F, 0x8000); return 0;
    case D3DFMT_A4R4G4B4: MakeMaskFormat(info, 16, 0x0F00, 0x00F0, 0x000F, 0xF000); return 0;
    case D3DFMT_X4R4G4B4: MakeMaskFormat(info, 16, 0x0F00, 0x00F0, 0x000F, 0); return 0;
    default: break;
    }
    static const D3DFORMAT dxt[5] = {D3DFMT_DXT1, D3DFMT_DXT2, D3DFMT_DXT3, D3DFMT_DXT4, D3DFMT_DXT5};
    for (int i = 0; i < 5; i++)
        if (format == dxt[i]) {
            // DXT data is described with the A8R8G8B8 channel layout, plus a block kind of i + 1
            // (1 for DXT1 up to 5 for DXT5) and the compressed bits per pixel: 4 for DXT1, 8 for
            // DXT2 to DXT5.
            MakeArgb8Format(info);
            info->blockFormat = (uint32_t)(i + 1);
            info->bitDepth = i == 0 ? 4 : 8;
            return 0;
        }
    // Depth, floating-point and the other render-target-only formats fall through to here.
    return -1;
}

} // namespace quill
