// Native side of the code page rules: code page 932, which every text of this program uses.
#include "platform/code_page.h"

#include <cstring>

int IsLeadByte(unsigned char byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC) ? 1 : 0;
}

int AppendBackslash(char* path) {
    size_t length = std::strlen(path);
    if (length >= 259) return 0;
    if (length == 0) return 1;
    // Find the last character, stepping over two-byte characters whole.
    size_t last = 0;
    for (size_t i = 0; i < length; i += (IsLeadByte(static_cast<unsigned char>(path[i])) && i + 1 < length) ? 2 : 1)
        last = i;
    if (path[last] == '\\' && last == length - 1) return 1;
    path[length] = '\\';
    path[length + 1] = '\0';
    return 1;
}
