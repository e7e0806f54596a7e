// The loaded source image and its split plan.
#pragma once

#include <cstdint>

#include "platform/code_page.h"
#include "platform/handles.h"

struct SourceImage {
    WindowHandle ownerWindow;  // owns the boxes raised while its tiles are cut
    char path[kPathBytes];     // the accepted file, as it was passed in
    int32_t loaded;            // 1 once a bitmap has been accepted
    int32_t width;             // biWidth as stored
    int32_t height;            // rows of the image: biHeight without its sign
    int32_t bitsPerPixel;      // 24 or 32 once loaded
    // The split plan (image/split_plan.h): valid with at least two tiles, or all zero.
    int32_t planValid;
    int32_t columns;
    int32_t rows;
    int32_t tileWidth;       // every column but the last
    int32_t tileHeight;      // every row but the last
    int32_t lastTileWidth;   // the last column
    int32_t lastTileHeight;  // the last row
    // 1 when the file stores its rows top row first (a negative biHeight); its tiles keep
    // that order. 0 for the usual bottom-up rows.
    int32_t topDown;
    // The kind of the accepted file (FileKind): kFilePng for a PNG, whose tiles are PNG files;
    // anything else is a bitmap.
    int32_t fileKind;
};

enum FileKind {
    kFileOther = 0,
    kFileBitmap = 1,
    kFileJpeg = 2,
    kFilePng = 3,
};

// Empties the record: nothing loaded, plan cleared.
void InitSourceImage(SourceImage* image);

// Tells bitmap, JPEG and PNG names apart by the extension alone; touches no file.
int ClassifyExtension(const char* path);

// Accepts the bitmap or PNG image at `path` into the record. 1 when accepted; 0 otherwise, with the record
// unchanged. With `showMessages` 1 a JPEG, an unsupported bitmap or a file with a PNG name that
// is not a PNG inside or is damaged is explained in an error box
// owned by `owner`. The plan is not recomputed: the caller does that next.
int LoadSourceImage(SourceImage* image, WindowHandle owner, const char* path, int showMessages);
