#include "image/path_split.h"

#include <cstring>
#include <string_view>

#include "platform/code_page.h"

int SplitPath(const char* path, PathParts* parts) {
    size_t length = std::strlen(path);
    size_t start = 0;
    parts->drive[0] = '\0';
    if (DriveLength(path, length) != 0) {
        CopyBytesCut(parts->drive, sizeof parts->drive, path, 2);
        start = 2;
    }

    // One pass, a character at a time: the end of the directory is after the last separator,
    // the extension starts at the last dot seen after it.
    size_t nameStart = start;
    size_t lastDot = length;  // none
    const std::string_view text(path, length);
    for (size_t i = start; i < length; i += CharacterLength(text, i)) {
        if (path[i] == '\\' || path[i] == '/') {
            nameStart = i + 1;
            lastDot = length;
        } else if (path[i] == '.') {
            lastDot = i;
        }
    }

    int fitted = 1;
    fitted &= CopyBytesCut(parts->directory, kPathPartBytes, path + start, nameStart - start);
    fitted &= CopyBytesCut(parts->baseName, kPathPartBytes, path + nameStart, lastDot - nameStart);
    fitted &= CopyBytesCut(parts->extension, kPathPartBytes, path + lastDot, length - lastDot);
    return fitted;
}
