// Reading and judging the header of a BMP file.
//
// File layout (little-endian): a 14-byte file header (bfOffBits at offset 10), then the info
// header, whose first 4 bytes give its own size. Width, height and bit count stand at file
// offsets 18, 22 and 28 in every info header this program reads. Colour masks follow a 40-byte
// header when the compression says so; the pixel rows start at bfOffBits.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/handles.h"

struct SourceImage;

enum {
    kFileHeaderBytes = 14,
    kInfoHeaderBytes = 40,
    kClassicPixelOffset = kFileHeaderBytes + kInfoHeaderBytes,  // 54
    kMaxInfoBlockBytes = 64 * 1024,  // info header, masks and anything else before the pixels
    kMaxTrailingProfileBytes = 4 * 1024 * 1024,  // a colour profile kept after the pixels
};

// Offsets inside the info header (not the file).
enum {
    kInfoWidth = 4,
    kInfoHeight = 8,
    kInfoBitCount = 14,
    kInfoCompression = 16,
    kInfoSizeImage = 20,
    // The colour masks of BI_BITFIELDS: red, green, blue, alpha, after a 40-byte header or at
    // the same place inside a larger one.
    kInfoMasks = 40,
    // BITMAPV5HEADER: the colour space type, and where its profile lies, counted in bytes from
    // the start of the info header.
    kV5CsType = 56,
    kV5ProfileData = 112,
    kV5ProfileSize = 116,
    kV5HeaderBytes = 124,
};

struct BitmapHeader {
    int32_t width;          // biWidth as stored
    int32_t height;         // biHeight as stored, sign included: negative for top-down rows
    int32_t bitsPerPixel;   // biBitCount
    int supported;          // 1 when the file can be cut correctly; see JudgeBitmapHeader
    // With `supported` 0: 1 when the file is cut short or its header contradicts itself or the
    // file, 0 when it is a kind of bitmap that is not cut (another depth, header or compression).
    int damaged;
    uint32_t pixelOffset;   // bfOffBits: where the first stored row starts
    int64_t fileBytes;      // size of the whole file
    // File bytes 14 up to the pixels: the info header and whatever the file keeps between it
    // and the pixels (colour masks, a colour table, an embedded colour profile). A tile
    // carries these bytes on, with its own sizes put in.
    std::vector<uint8_t> infoBlock;
    // A V5 colour profile stored after the pixels (ImageMagick puts every profile there): its
    // file offset and size. Both 0 when the profile, if any, is inside `infoBlock`. A tile
    // carries these bytes on after its own pixels.
    int64_t trailingProfileOffset;
    uint32_t trailingProfileBytes;
};

// 1 when `head`, the first `length` bytes of a file, begins with the "BM" of a bitmap file.
bool HasBitmapSignature(const uint8_t* head, uint32_t length);

// Reads the header from an open file positioned anywhere. 0 when the file is shorter than a
// 14-byte file header and a 40-byte info header, or a read fails; 1 otherwise, with `supported`
// telling whether this program can cut the file.
int ReadBitmapHeaderFrom(FileHandle file, BitmapHeader* header);

// Opens `path` (exclusively), reads its header and closes it. 0 when the file cannot be opened
// or is too short to hold a header.
int ReadBitmapHeaderOf(const char* path, BitmapHeader* header);

// Width, height and bit count of the bitmap at `path`. 1 when the file was opened and its
// header read; 0 when it cannot be opened (or is too short), outputs then left alone.
int ReadBitmapHeader(const char* path, int32_t* width, int32_t* height, int32_t* bitsPerPixel);


// Bytes of one stored pixel row of `width` pixels at `bitsPerPixel`, padded to a multiple of 4.
int64_t RowStride(int64_t width, int32_t bitsPerPixel);
