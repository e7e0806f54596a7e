// Win32 side of the code page rules: the system's own ANSI code page.
#include "platform/code_page.h"

#include <cstring>

#include <windows.h>
#include <shlwapi.h>

static_assert(kPathBytes == MAX_PATH, "a path buffer is the system's MAX_PATH");

int IsLeadByte(unsigned char byte) { return IsDBCSLeadByte(byte) ? 1 : 0; }

int AppendBackslash(char* path) {
    // PathAddBackslashA trusts the buffer to hold one byte more than a 259-byte text;
    // such a folder leaves no room for a file name anyway.
    if (std::strlen(path) >= kPathBytes - 1) return 0;
    return PathAddBackslashA(path) != nullptr ? 1 : 0;
}
