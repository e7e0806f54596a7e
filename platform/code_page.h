// Text and path rules of the ANSI code page (932 on the systems this program is written for):
// which byte opens a two-byte character, where characters begin and end, how long a path may
// be, the bounded copy of a path and its closing backslash. Steps over the characters of a
// text and bounded copies of a path go through these, so that each rule is written once.
//
// A lead byte opens a two-byte character; the byte after it is its trail byte, whatever its
// value, and may be 0x5C (表 is 95 5C), which must not be taken for a backslash. A lead byte
// that ends its text has no trail byte and stands alone, as the platform's own character
// stepping counts it.
#pragma once

#include <cstddef>
#include <string_view>

enum {
    kPathBytes = 260,  // a path buffer (MAX_PATH): at most 259 bytes of text and the terminator
};

// 1 when `byte` opens a two-byte character. Each platform's side: the system's rule for its
// ANSI code page on Windows, code page 932's (0x81 to 0x9F, 0xE0 to 0xFC) elsewhere.
int IsLeadByte(unsigned char byte);

// Bytes taken by the character that starts at `at` (< text.size()): 2 for a lead byte with a
// byte after it, 1 otherwise.
inline size_t CharacterLength(std::string_view text, size_t at) {
    return IsLeadByte(static_cast<unsigned char>(text[at])) && at + 1 < text.size() ? 2 : 1;
}

// The length of the longest start of `text` that is at most `limit` bytes long and does not end
// inside a two-byte character: all of it when it is no longer than `limit`.
size_t CutAtCharacter(std::string_view text, size_t limit);

// Copies the text `from` into the path buffer `to` (kPathBytes bytes), terminated. 1 when the
// whole text fitted; 0 when it is longer than 259 bytes, and `to` then holds as much of it as
// fits, cut at a character boundary. Reads at most kPathBytes bytes of `from`.
int CopyPath(char* to, const char* from);

// Copies `length` bytes of `from` into the buffer `to` of `capacity` bytes, terminated, cut by
// bytes to capacity − 1 when they do not fit. 1 when all fitted, 0 when they were cut.
int CopyBytesCut(char* to, size_t capacity, const char* from, size_t length);

// 2 when `path` starts with a drive ("C:", its letter no lead byte), 0 otherwise.
size_t DriveLength(const char* path, size_t length);

// Appends a backslash to the path in `path` (a path buffer) unless its last character already
// is one; an empty path stays empty. 0, with the path unchanged, when it is 259 bytes long or
// longer: the result would not fit, or leave no room for a name after it. Each platform's side:
// the system's own on Windows.
int AppendBackslash(char* path);
