/*
 * Feeds a PNG file to libspng through a read-ahead buffer and gives back its header, its ancillary
 * chunks and its rows, one at a time. A decoder goes one way down the file: Open reads the header
 * and the chunks before the image data, ReadChunks copies out what those held, BeginRowsAs starts
 * the decode, and NextRow (or NextPassRow with DecodeRow when interlaced) takes rows until the
 * last. Finish then reads what follows the image data. Whenever libspng wants bytes during these
 * calls it calls back into Read.
 */
#include "formats/png/png_source.h"

#include <algorithm>
#include <cstring>

#include <zlib.h>

#include "platform/files.h"
#include "platform/scoped_file.h"

namespace {

enum {
    kSignatureAndHeaderBytes = 8 + 8 + 13 + 4,
    kReadAheadBytes = 256 * 1024,
    // A chunk the decoder keeps (a colour profile, a text) and all of them together.
    kChunkMostBytes = 16 * 1024 * 1024,
    kChunkCacheMostBytes = 64 * 1024 * 1024,
};

int SamplesPerPixel(uint8_t colorType) {
    switch (colorType) {
        case SPNG_COLOR_TYPE_TRUECOLOR: return 3;
        case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA: return 2;
        case SPNG_COLOR_TYPE_TRUECOLOR_ALPHA: return 4;
        default: return 1;  // grey, palette
    }
}

}  // namespace

// The decoder borrows the handle and is destroyed before it; nothing else reads this handle, so no
// lock is passed.
int ReadPngHeaderOf(const char* path, PngHeader* header) {
    ScopedFile file(OpenFileForReading(path));
    int64_t fileBytes = 0;
    if (!file || !GetOpenFileSize(file.get(), &fileBytes)) return kPngCannotOpen;
    PngDecoder decoder(file.get(), fileBytes);
    return decoder.Open(header);
}

PngDecoder::PngDecoder(FileHandle file, int64_t fileBytes, LockHandle fileLock)
    : ctx_(spng_ctx_new(0)),
      file_(file),
      fileBytes_(fileBytes),
      fileLock_(fileLock),
      aheadBuffer_(kReadAheadBytes),
      ahead_(file, fileBytes, fileLock, aheadBuffer_.data(), kReadAheadBytes) {
    // Without a context the object still exists, and Open answers kPngDamaged; the row and chunk
    // calls rely on Open having succeeded.
    if (ctx_ == nullptr) return;
    spng_set_chunk_limits(ctx_, kChunkMostBytes, kChunkCacheMostBytes);
    // libspng keeps this pointer for its callbacks, so the decoder must stay at its address.
    spng_set_png_stream(ctx_, &PngDecoder::Read, this);
}

PngDecoder::~PngDecoder() {
    if (ctx_ != nullptr) spng_ctx_free(ctx_);
}

// Answers libspng's request in full or with an error, however many pieces it takes: 600,000 bytes
// need at least three turns, as one asks for at most 262,144.
int PngDecoder::Read(spng_ctx*, void* user, void* to, size_t length) {
    PngDecoder* self = static_cast<PngDecoder*>(user);
    uint8_t* out = static_cast<uint8_t*>(to);
    while (length > 0) {
        const uint8_t* bytes;
        uint32_t count;
        const uint32_t most = uint32_t(std::min<size_t>(length, kReadAheadBytes));
        int next = self->ahead_.Next(most, &bytes, &count);
        if (next == ReadAhead::kFailed) return SPNG_IO_ERROR;
        if (next == ReadAhead::kEnded) {
            self->reachedEnd_ = true;
            return SPNG_IO_EOF;
        }
        std::memcpy(out, bytes, count);
        self->ahead_.Take(count);
        out += count;
        length -= count;
    }
    return 0;
}

// Applies to critical and ancillary chunks alike.
bool PngDecoder::RequireEveryCrc() {
    return ctx_ != nullptr && spng_set_crc_action(ctx_, SPNG_CRC_ERROR, SPNG_CRC_ERROR) == 0;
}

bool PngDecoder::TrustChecksums() {
    // libspng then neither computes the CRCs nor has zlib compute the Adler-32.
    return ctx_ != nullptr && spng_set_crc_action(ctx_, SPNG_CRC_USE, SPNG_CRC_USE) == 0;
}

bool PngDecoder::HeaderCrcHolds() {
    // The signature, the header chunk's length and type, its 13 bytes and its CRC.
    uint8_t start[kSignatureAndHeaderBytes];
    uint32_t got = 0;
    // The seek and the read share one hold of the lock: another decoder on the same handle could
    // otherwise move the position between them.
    if (fileLock_ != nullptr) EnterLock(fileLock_);
    bool read = SetFilePosition(file_, 0) && ReadFromFile(file_, start, sizeof start, &got) && got == sizeof start;
    if (fileLock_ != nullptr) LeaveLock(fileLock_);
    if (!read) return false;
    const uint8_t* stored = start + 29;
    // The CRC covers the chunk's type and data but not its length: 4 + 13 = 17 bytes from offset
    // 12 (8 of signature, 4 of length). The stored CRC follows at 12 + 17 = 29, high byte first.
    uint32_t crc = uint32_t(crc32(crc32(0, nullptr, 0), start + 12, 17));
    return crc == (uint32_t(stored[0]) << 24 | uint32_t(stored[1]) << 16 | uint32_t(stored[2]) << 8 | stored[3]);
}

int PngDecoder::JudgeHeaderError(int error) {
    switch (error) {
        // Checked before the header's CRC: a value PNG does not define is a kind of its own only
        // when the header holds it as written.
        case SPNG_EBIT_DEPTH:
        case SPNG_ECOLOR_TYPE:
        case SPNG_ECOMPRESSION_METHOD:
        case SPNG_EFILTER_METHOD:
        case SPNG_EINTERLACE_METHOD: return HeaderCrcHolds() ? kPngKindNotCut : kPngDamaged;
        case SPNG_ECHUNK_UNKNOWN_CRITICAL:
        case SPNG_ECHUNK_LIMITS: return kPngKindNotCut;
        default: return kPngDamaged;
    }
}

int PngDecoder::Open(PngHeader* header) {
    spng_ihdr ihdr;
    if (ctx_ == nullptr) return kPngDamaged;
    int error = spng_get_ihdr(ctx_, &ihdr);
    if (error == 0) error = spng_decode_chunks(ctx_);
    if (error != 0) return JudgeHeaderError(error);
    // The sizes are narrowed to int32_t below.
    if (ihdr.width > INT32_MAX || ihdr.height > INT32_MAX) return kPngDamaged;
    PngHeader read;
    read.width = int32_t(ihdr.width);
    read.height = int32_t(ihdr.height);
    read.bitDepth = ihdr.bit_depth;
    read.colorType = ihdr.color_type;
    read.interlaced = ihdr.interlace_method != 0;
    read.bitsPerPixel = SamplesPerPixel(ihdr.color_type) * ihdr.bit_depth;
    // Rounded up to whole bytes: 10 pixels of 1 bit take (10 + 7) / 8 = 2.
    read.rowBytes = (int64_t(read.width) * read.bitsPerPixel + 7) / 8;
    spng_trns trns;
    read.transparent = spng_get_trns(ctx_, &trns) == 0;  // read with the chunks above
    // Each row is stored behind a filter byte. Compared in doubles: the product can exceed 64 bits.
    double stored = double(read.rowBytes + 1) * double(read.height);
    // More than deflate could unpack from a file of this size, so the header's dimensions cannot
    // be true.
    if (stored > double(kDeflateMostRatio) * double(fileBytes_)) return kPngDamaged;
    *header = read;
    // The header is already filled in here, so the caller can still tell the image's size.
    if (read.interlaced && DecodedImageBytes(read.height, read.rowBytes) > kInterlacedMostBytes)
        return kPngInterlacedTooLarge;
    rowsLeft_ = read.height;
    return kPngReadable;
}

// A chunk the file lacks only clears its flag, and its value is then left as it was; the answer is
// true either way.
bool PngDecoder::ReadChunks(PngChunks* chunks) {
    chunks->hasPlte = spng_get_plte(ctx_, &chunks->plte) == 0;
    chunks->hasTrns = spng_get_trns(ctx_, &chunks->trns) == 0;
    chunks->hasGama = spng_get_gama_int(ctx_, &chunks->gama) == 0;
    chunks->hasChrm = spng_get_chrm_int(ctx_, &chunks->chrm) == 0;
    chunks->hasSrgb = spng_get_srgb(ctx_, &chunks->srgb) == 0;
    spng_iccp iccp;
    chunks->hasIccp = spng_get_iccp(ctx_, &iccp) == 0;
    if (chunks->hasIccp) {
        std::memcpy(chunks->iccpName, iccp.profile_name, sizeof chunks->iccpName);
        // Copied, as libspng owns the bytes it points to and frees them with the context.
        chunks->iccpProfile.assign(iccp.profile, iccp.profile + iccp.profile_len);
    }
    chunks->hasSbit = spng_get_sbit(ctx_, &chunks->sbit) == 0;
    chunks->hasPhys = spng_get_phys(ctx_, &chunks->phys) == 0;
    chunks->hasBkgd = spng_get_bkgd(ctx_, &chunks->bkgd) == 0;
    return true;
}

bool PngDecoder::BeginRows() { return BeginRowsAs(SPNG_FMT_RAW, 0); }

// Progressive decoding takes no image buffer here: the rows come later, each into the buffer given
// to DecodeRow.
bool PngDecoder::BeginRowsAs(int format, int flags) {
    return spng_decode_image(ctx_, nullptr, 0, format, flags | SPNG_DECODE_PROGRESSIVE) == 0;
}

int PngDecoder::NextPassRow(uint32_t* imageRow, int* pass, uint8_t* row, int64_t rowBytes) {
    spng_row_info info;
    // No row to describe means the end or an error, and the decode call tells which. An interlaced
    // image's row can come again in a later pass, which adds pixels to it, so the caller must give
    // it the same buffer each time.
    if (spng_get_row_info(ctx_, &info) != 0) return DecodeRow(row, rowBytes) == kRowLast ? kRowLast : kRowFailed;
    *imageRow = info.row_num;
    *pass = info.pass;
    return kRowMore;
}

int PngDecoder::DecodeRow(uint8_t* row, int64_t rowBytes) {
    int result = spng_decode_row(ctx_, row, size_t(rowBytes));
    // SPNG_EOI comes with the last row itself, whose pixels are valid, not after it.
    return result == SPNG_EOI ? kRowLast : result == 0 ? kRowMore : kRowFailed;
}

// For images that are not interlaced, as it counts each image row once. Of three rows, the first
// two must answer kRowMore and the third kRowLast; a fourth call fails without decoding.
bool PngDecoder::NextRow(uint8_t* row, int64_t rowBytes) {
    if (rowsLeft_ <= 0) return false;
    int result = DecodeRow(row, rowBytes);
    --rowsLeft_;
    // The last row answers "end of image"; any row before it must answer "more".
    return rowsLeft_ == 0 ? result == kRowLast : result == kRowMore;
}

// To be called after the last row: it reads on through the remaining chunks to the end chunk, so
// damage or a cut there fails it.
bool PngDecoder::Finish() { return spng_decode_chunks(ctx_) == 0; }
