// The loaded source image and its split plan.
#pragma once

#include <cstdint>

#include "image/block_grid.h"
#include "image/pixel_layout.h"
#include "platform/code_page.h"
#include "platform/files.h"
#include "platform/handles.h"

struct ImageFormat;

struct SourceImage {
    WindowHandle ownerWindow;  // owns the boxes raised while its tiles are cut
    char path[kPathBytes];     // the accepted file, as it was passed in
    int32_t loaded;            // 1 once an image has been accepted
    int32_t width;             // pixels of a row
    int32_t height;            // rows, without a sign
    int32_t bitsPerPixel;      // the depth its byte sizes are counted at (formats/image_format.h)
    // The split plan (image/split_plan.h): valid with at least two tiles, or all zero.
    int32_t planValid;
    int32_t columns;
    int32_t rows;
    int32_t tileWidth;       // every column but the last
    int32_t tileHeight;      // every row but the last
    int32_t lastTileWidth;   // the last column
    int32_t lastTileHeight;  // the last row
    // 1 when the file stores its rows top row first and its tiles keep that order (a bitmap with
    // a negative height); 0 otherwise.
    int32_t topDown;
    // The format of the accepted file (formats/image_format.h), the one that its first bytes
    // show whatever its name says, which cuts its tiles; null until an image is accepted.
    const ImageFormat* format;
    // The layout its format's reader serves its pixels in: what tiles of another format are
    // made from.
    PixelLayout layout;
    // The accepted file's size and last write as the load found them: a run cuts the file only
    // while they still hold, so that its tiles are of the picture that was loaded.
    FileStamp stamp;
    // The grid on which its tiles are cut without loss, as it is shown (a JPEG's iMCUs), or none.
    BlockGrid blockGrid;
};

// Empties the record: nothing loaded, plan cleared.
void InitSourceImage(SourceImage* image);
