// The loaded source image and its split plan.
#pragma once

#include <cstdint>

#include "formats/pixel_band.h"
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
};

// Empties the record: nothing loaded, plan cleared.
void InitSourceImage(SourceImage* image);

// The format that the name of `path` asks for, by its extension alone (null for none); touches
// no file. A path longer than 259 bytes is judged by as much of it as fits.
const ImageFormat* FormatOfName(const char* path);

// Why LoadSourceImage did not accept a file.
enum LoadRefusal {
    kLoadAccepted = 0,      // not refused
    kLoadNotFound = 1,      // cannot be opened: missing, no access, held by another
    kLoadNotAnImage = 2,    // holds no image that the program takes (or a name of no format)
    kLoadKindNotTaken = 3,  // an image of a kind that is not cut (a 16-bit bitmap, a GIF, ...)
    kLoadDamaged = 4,       // cut short or spoiled
    kLoadPathTooLong = 5,   // longer than 259 bytes, or empty
};

// Accepts the image at `path` into the record. Its name must have one of the formats' extensions;
// then its first bytes choose the format (whichever extension the name has), which judges the
// file and becomes the record's `format`. 1 when accepted; 0 otherwise, with the record
// unchanged and, when `why` is given, the reason in it. With `showMessages` 1 a refusal is
// explained in an error box owned by `owner`: a file that holds none of the formats that are cut
// in its own box (formats/uncut_images.h), one that its format refuses in the format's; a file
// that cannot be opened, or a name of no format, is refused without one. The plan is not
// recomputed: the caller does that next.
int LoadSourceImage(SourceImage* image, WindowHandle owner, const char* path, int showMessages,
                    LoadRefusal* why = nullptr);
