#include "image/path_split.h"

#include <cstddef>
#include <cstring>
#include <string_view>

#include "platform/code_page.h"

namespace {

// Copies `length` bytes of `from` into a part buffer; false when they had to be cut.
bool CopyPart(char* to, const char* from, size_t length) {
    const bool fitted = length < kPathPartBytes;
    if (!fitted) length = kPathPartBytes - 1;
    std::memcpy(to, from, length);
    to[length] = '\0';
    return fitted;
}

}  // namespace

int SplitPath(const char* path, PathParts* parts) {
    size_t length = std::strlen(path);
    size_t start = 0;
    parts->drive[0] = '\0';
    if (length >= 2 && path[1] == ':' && !IsLeadByte(static_cast<unsigned char>(path[0]))) {
        parts->drive[0] = path[0];
        parts->drive[1] = ':';
        parts->drive[2] = '\0';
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
    fitted &= CopyPart(parts->directory, path + start, nameStart - start);
    fitted &= CopyPart(parts->baseName, path + nameStart, lastDot - nameStart);
    fitted &= CopyPart(parts->extension, path + lastDot, length - lastDot);
    return fitted;
}
