// Reading a PNG source with libspng: the header that judges a file, the chunks a tile carries on,
// and a decoder that gives the image's rows from the top, in the file's own format (packed rows
// below 8 bits a sample, 16-bit samples big-endian, palette indices as they are).
#pragma once

#include <cstdint>
#include <vector>

#include <spng.h>

#include "platform/handles.h"

struct PngHeader {
    int32_t width;
    int32_t height;
    uint8_t bitDepth;      // 1, 2, 4, 8 or 16
    uint8_t colorType;     // 0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGBA
    uint8_t interlaced;    // 1 for Adam7: the whole image must be decoded at once
    int32_t bitsPerPixel;  // samples a pixel × bit depth
    int64_t rowBytes;      // one decoded row, packed
};

// What a tile of the source carries on: the palette and transparency, the colour information
// (gAMA, cHRM, sRGB, iCCP, sBIT) and the pixel size (pHYs). Text and time are not kept.
struct PngChunks {
    bool hasPlte = false, hasTrns = false, hasGama = false, hasChrm = false, hasSrgb = false;
    bool hasIccp = false, hasSbit = false, hasPhys = false;
    spng_plte plte{};
    spng_trns trns{};
    uint32_t gama = 0;
    spng_chrm_int chrm{};
    uint8_t srgb = 0;
    char iccpName[80] = {};
    std::vector<char> iccpProfile;
    spng_sbit sbit{};
    spng_phys phys{};
};

// The judgement of a file opened as a PNG.
enum PngJudgement {
    kPngCannotOpen = 0,  // missing, no access, held by another
    kPngReadable = 1,
    kPngDamaged = 2,  // not a PNG inside, a damaged header, or more pixels than the file can hold
};

// Opens `path` (exclusively), reads the chunks before the image data and closes it.
int ReadPngHeaderOf(const char* path, PngHeader* header);

// The most a decoded image can be per byte of the file that holds it: deflate packs at most
// 1032 bytes into one. A header that promises more (a decompression bomb, or a file cut short)
// is refused before any pixel memory is taken.
enum { kDeflateMostRatio = 1032 };

// A decoder over an open source file. Several decoders may share one file handle: each keeps its
// own position and reads ahead into a buffer of its own.
class PngDecoder {
public:
    PngDecoder(FileHandle file, int64_t fileBytes);
    ~PngDecoder();
    PngDecoder(const PngDecoder&) = delete;
    PngDecoder& operator=(const PngDecoder&) = delete;

    // Reads the header and the chunks before the image data. kPngReadable or kPngDamaged.
    int Open(PngHeader* header);
    // The chunks a tile carries on; after Open.
    bool ReadChunks(PngChunks* chunks);
    // Rows from the top: BeginRows once, then NextRow for each row into `row` (rowBytes), and
    // after the last one Finish, which reads the file to its end chunk. False when the file
    // turns out damaged or short.
    bool BeginRows();
    bool NextRow(uint8_t* row, int64_t rowBytes);
    bool Finish();
    // An interlaced image whole, into `image` (height × rowBytes), then Finish.
    bool DecodeWhole(uint8_t* image, uint64_t bytes);

private:
    static int Read(spng_ctx* ctx, void* user, void* to, size_t length);

    spng_ctx* ctx_;
    FileHandle file_;
    int64_t fileBytes_;
    int64_t position_ = 0;  // the file offset of the buffer's end
    std::vector<uint8_t> ahead_;
    size_t aheadStart_ = 0, aheadEnd_ = 0;
    int32_t rowsLeft_ = 0;
};
