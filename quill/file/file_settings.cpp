// The file layer's settings. They outlive a restart of the library and are
// read when a file is opened (UseArchives when the built-in table is installed).
#include <string.h>

#include "file/file_layer.h"

namespace quill {

FileSettings gFileSettings = {1, 0, 0, "", "QLA"};

} // namespace quill

using namespace quill;

int SetUseArchives(int useArchives) {
    gFileSettings.useArchives = useArchives ? 1 : 0;
    return 0;
}

int SetPreferDiskFiles(int preferDisk) {
    gFileSettings.preferDiskFiles = preferDisk ? 1 : 0;
    return 0;
}

int SetArchiveKeyText(const char *keyText) {
    // An empty text would leave the key nothing to repeat: it means no key text.
    if (!keyText || !keyText[0]) {
        gFileSettings.hasKeyText = 0;
        gFileSettings.archiveKeyText[0] = 0;
        return 0;
    }
    size_t length = strnlen(keyText, sizeof gFileSettings.archiveKeyText);
    if (length >= sizeof gFileSettings.archiveKeyText) return -1;
    memcpy(gFileSettings.archiveKeyText, keyText, length + 1);
    gFileSettings.hasKeyText = 1;
    return 0;
}

int SetArchiveExtension(const char *extension) {
    if (!extension) extension = "QLA";
    size_t length = strnlen(extension, sizeof gFileSettings.archiveExtension);
    if (length == 0 || length >= sizeof gFileSettings.archiveExtension) return -1;
    memcpy(gFileSettings.archiveExtension, extension, length + 1);
    return 0;
}
