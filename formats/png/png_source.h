// Reading a PNG source with libspng: the header that judges a file, the chunks a tile carries on,
// and a decoder that gives the image's rows in the file's order (from the top, or pass by pass
// for an interlaced image), in the file's own format (packed rows below 8 bits a sample, 16-bit
// samples big-endian, palette indices as they are).
#pragma once

#include <cstdint>
#include <vector>

#include <spng.h>

#include "formats/read_ahead.h"
#include "platform/handles.h"
#include "platform/lock.h"

struct PngHeader {
    int32_t width;
    int32_t height;
    uint8_t bitDepth;      // 1, 2, 4, 8 or 16
    uint8_t colorType;     // 0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGBA
    uint8_t interlaced;    // 1 for Adam7: the whole image is decoded before its first tile
    int32_t bitsPerPixel;  // samples a pixel × bit depth
    int64_t rowBytes;      // one decoded row, packed
    uint8_t transparent = 0;  // 1 with a tRNS chunk before the image data
};

// What a tile of the source carries on: the palette and transparency, the colour information
// (gAMA, cHRM, sRGB, iCCP, sBIT), the background colour (bKGD) and the pixel size (pHYs). Text
// and time are not kept.
struct PngChunks {
    bool hasPlte = false, hasTrns = false, hasGama = false, hasChrm = false, hasSrgb = false;
    bool hasIccp = false, hasSbit = false, hasPhys = false, hasBkgd = false;
    spng_plte plte{};
    spng_trns trns{};
    uint32_t gama = 0;
    spng_chrm_int chrm{};
    uint8_t srgb = 0;
    char iccpName[80] = {};
    std::vector<char> iccpProfile;
    spng_sbit sbit{};
    spng_phys phys{};
    spng_bkgd bkgd{};
};

// The judgement of a file opened as a PNG.
enum PngJudgement {
    kPngCannotOpen = 0,  // missing, no access, held by another
    kPngReadable = 1,
    kPngDamaged = 2,  // not a PNG inside, a damaged header, or more pixels than the file can hold
    kPngInterlacedTooLarge = 3,  // interlaced, and decoded whole larger than kInterlacedMostBytes
    // A whole header of a kind that is not cut: a depth, colour type or method that PNG does not
    // define, a critical chunk that no PNG reader knows (Apple's CgBI), or chunks before the
    // image data larger than the decoder keeps.
    kPngKindNotCut = 4,
};

// The most bytes an interlaced image may take decoded: it is decoded whole before its first tile,
// into memory of its own beside the run's band and tiles. 4 GiB takes every interlaced image
// that a 64-bit machine with 8 GiB cut before (20000 × 20000 16-bit RGB is 2.4 GB) and refuses
// what would take more than half of such a machine; a 32-bit build cannot map that much at all.
const uint64_t kInterlacedMostBytes = 4ull << 30;

// The bytes of the image decoded whole: rows × packed row bytes.
inline uint64_t DecodedImageBytes(int32_t height, int64_t rowBytes) { return uint64_t(height) * uint64_t(rowBytes); }

// Opens `path` (exclusively), reads the chunks before the image data and closes it.
int ReadPngHeaderOf(const char* path, PngHeader* header);

// The most a decoded image can be per byte of the file that holds it: deflate packs at most
// 1032 bytes into one. A header that promises more (a decompression bomb, or a file cut short)
// is refused before any pixel memory is taken.
enum { kDeflateMostRatio = 1032 };

// A decoder over an open source file. Several decoders may share one file handle: each keeps its
// own position and reads ahead into a buffer of its own; decoders on several threads share
// `fileLock` as well, which each holds while it moves the handle and reads.
class PngDecoder {
public:
    PngDecoder(FileHandle file, int64_t fileBytes, LockHandle fileLock = nullptr);
    ~PngDecoder();
    PngDecoder(const PngDecoder&) = delete;
    PngDecoder& operator=(const PngDecoder&) = delete;

    // Makes a wrong CRC in any chunk, ancillary ones too, an error; before Open. (By default
    // libspng drops an ancillary chunk whose CRC is wrong and reads on.) False when libspng
    // refuses.
    bool RequireEveryCrc();
    // Checks no chunk's CRC and not the image data's Adler-32, for a decoder beside a pass that
    // checks them all (formats/png/png_verify.h); before BeginRows. False when libspng refuses.
    bool TrustChecksums();
    // Reads the header and the chunks before the image data: kPngReadable, kPngDamaged,
    // kPngKindNotCut or kPngInterlacedTooLarge.
    int Open(PngHeader* header);
    // The chunks a tile carries on; after Open.
    bool ReadChunks(PngChunks* chunks);
    // Rows in the file's order: BeginRows once, then for each row of an interlaced image
    // NextPassRow (the image row it lands in and its pass) and DecodeRow into that row (rowBytes;
    // a pass fills only its own pixels of it, which must start zero), and after the last one
    // Finish, which reads the file to its end chunk. NextRow is both for an image that is not
    // interlaced, from the top. False (kRowFailed) when the file turns out damaged or short.
    bool BeginRows();
    // BeginRows with the rows decoded by libspng into `format` (an spng_format) under `flags`
    // (spng_decode_flags) instead of the file's own; rows then are that format's bytes.
    bool BeginRowsAs(int format, int flags);
    enum { kRowFailed = -1, kRowLast = 0, kRowMore = 1 };
    // For an interlaced image, pass by pass: kRowMore with the image row that the next DecodeRow
    // fills and its Adam7 pass (0 to 6), kRowLast once every row has come, kRowFailed. libspng
    // tells the end of an image whose last passes hold no rows (one a row or a few rows high)
    // only when a row after its last one is asked for: that asking decodes into `row` (rowBytes),
    // which it leaves as it was at the end.
    int NextPassRow(uint32_t* imageRow, int* pass, uint8_t* row, int64_t rowBytes);
    int DecodeRow(uint8_t* row, int64_t rowBytes);
    bool NextRow(uint8_t* row, int64_t rowBytes);
    bool Finish();
    // True once libspng asked for bytes past the file's end. libspng takes an end chunk whose CRC
    // the file cuts short for whole (it asks for the CRC and lets the end of the file pass);
    // the verification does not.
    bool ReachedFileEnd() const { return reachedEnd_; }

private:
    static int Read(spng_ctx* ctx, void* user, void* to, size_t length);
    // What libspng's `error` on the header or the chunks before the image data says of the file.
    int JudgeHeaderError(int error);
    // 1 when the header chunk's CRC matches its bytes, read afresh from the file's start.
    bool HeaderCrcHolds();

    spng_ctx* ctx_;
    FileHandle file_;
    int64_t fileBytes_;
    LockHandle fileLock_;
    std::vector<uint8_t> aheadBuffer_;
    ReadAhead ahead_;
    int32_t rowsLeft_ = 0;  // rows NextRow has still to give
    bool reachedEnd_ = false;
};
