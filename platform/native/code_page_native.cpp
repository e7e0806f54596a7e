// Native side of the code page rules: code page 932, which every text of this program uses.
#include "platform/code_page.h"

#include <cstring>

int IsLeadByte(unsigned char byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC) ? 1 : 0;
}

int AppendBackslash(char* path) {
    size_t length = std::strlen(path);
    if (length >= kPathBytes - 1) return 0;
    if (length == 0) return 1;
    // The last byte is a character of its own when the path can be cut just before it; a
    // trail byte 0x5C is not.
    bool endsWithBackslash = path[length - 1] == '\\' && CutAtCharacter(path, length - 1) == length - 1;
    if (endsWithBackslash) return 1;
    path[length] = '\\';
    path[length + 1] = '\0';
    return 1;
}
