// Files with a taken name that hold no format that is cut: what the error box tells of them.
// Kinds of image that a user may well have saved under such a name (a GIF, WebP, HEIC or TIFF
// image) are told by name, from their signatures; anything else is told that it is not an
// image the program takes.
#pragma once

#include <cstdint>

// What a file's first bytes show when no format of the table recognises them.
struct UncutContent {
    const char* refusal;  // the error box's text
    int knownKind;        // 1 for an image of a kind that is recognised and not cut
};

// Tells `head`, the first `length` bytes of a file (at most kSignatureBytes), that no format of
// the table recognises.
UncutContent JudgeUncutContent(const uint8_t* head, uint32_t length);
