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
};

enum FileKind {
    kFileOther = 0,
    kFileBitmap = 1,
    kFileJpeg = 2,
};

// Empties the record: nothing loaded, plan cleared.
void InitSourceImage(SourceImage* image);

// Tells bitmap and JPEG names apart by the extension alone; touches no file.
int ClassifyExtension(const char* path);

// Accepts the bitmap at `path` into the record. 1 when accepted; 0 otherwise, with the record
// unchanged. With `showMessages` 1 a JPEG or an unsupported bitmap is explained in an error box
// owned by `owner`. The plan is not recomputed: the caller does that next.
int LoadSourceImage(SourceImage* image, WindowHandle owner, const char* path, int showMessages);
