// The text and path rules that are the same on every platform, built on its IsLeadByte.
#include "platform/code_page.h"

#include <cstring>

size_t CutAtCharacter(std::string_view text, size_t limit) {
    size_t at = 0;
    while (at < text.size()) {
        size_t next = at + CharacterLength(text, at);
        if (next > limit) break;
        at = next;
    }
    return at;
}

int CopyPath(char* to, const char* from) {
    size_t length = 0;
    while (length < kPathBytes && from[length] != '\0') ++length;
    // With kPathBytes bytes read the text is too long, and the byte after the last one kept is
    // known: a lead byte there has its trail byte.
    size_t kept = CutAtCharacter(std::string_view(from, length), kPathBytes - 1);
    std::memcpy(to, from, kept);
    to[kept] = '\0';
    return kept == length ? 1 : 0;
}

int CopyBytesCut(char* to, size_t capacity, const char* from, size_t length) {
    const bool fitted = length < capacity;
    if (!fitted) length = capacity - 1;
    std::memcpy(to, from, length);
    to[length] = '\0';
    return fitted ? 1 : 0;
}

size_t DriveLength(const char* path, size_t length) {
    return length >= 2 && path[1] == ':' && !IsLeadByte(static_cast<unsigned char>(path[0])) ? 2 : 0;
}
