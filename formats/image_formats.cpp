/*
 * Holds the table of picture formats and picks an entry by file extension, by leading bytes or by
 * tile type. The two searches walk the null-ended table in order and return the first match, so an
 * earlier entry wins where two would match. They give null when no entry does.
 */
#include "formats/image_format.h"

#include "formats/bmp/bmp_format.h"
#include "formats/jpeg/jpeg_format.h"
#include "formats/png/png_format.h"

const ImageFormat* const kImageFormats[] = {&kBitmapFormat, &kPngFormat, &kJpegFormat, nullptr};

namespace {

// Case-insensitive (ASCII letters only) test that `text` begins with `pattern`.
bool StartsWithFolded(const char* text, const char* pattern) {
    for (; *pattern != '\0'; ++text, ++pattern) {
        char a = *text, b = *pattern;
        // Only `text` is folded, so the patterns must be written in lower case.
        if (a >= 'A' && a <= 'Z') a = char(a - 'A' + 'a');
        if (a != b) return false;  // also at the end of `text`
    }
    return true;
}

}  // namespace

const ImageFormat* FormatForExtension(const char* extension) {
    for (const ImageFormat* const* format = kImageFormats; *format != nullptr; ++format)
        for (const char* const* known = (*format)->extensions; *known != nullptr; ++known)
            if (StartsWithFolded(extension, *known)) return *format;
    return nullptr;
}

const ImageFormat* TileFormatFor(const ImageFormat* source, int32_t type) {
    const ImageFormat* chosen = nullptr;
    switch (type) {
        case kTileTypeBmp: chosen = &kBitmapFormat; break;
        case kTileTypePng: chosen = &kPngFormat; break;
        case kTileTypeJpeg: chosen = &kJpegFormat; break;
        default: return source;
    }
    // A null source stays null for the three known types too; any other type has already returned
    // the source itself.
    return source == nullptr ? nullptr : chosen;
}

const ImageFormat* FormatOfSignature(const uint8_t* head, uint32_t length) {
    for (const ImageFormat* const* format = kImageFormats; *format != nullptr; ++format)
        if ((*format)->recognise(head, length)) return *format;
    return nullptr;
}
