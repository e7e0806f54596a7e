// Text rules of the ANSI code page (932 on the systems this program is written for).
#pragma once

#include <cstddef>

// 1 when `byte` opens a two-byte character; the byte after it is then its trail byte,
// which may be 0x5C and must not be taken for a backslash.
int IsLeadByte(unsigned char byte);

// Appends a backslash to the path in `path` (a buffer of 260 bytes) unless its last
// character already is one. 0 when the result would not fit.
int AppendBackslash(char* path);
