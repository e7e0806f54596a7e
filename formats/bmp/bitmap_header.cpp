#include "formats/bmp/bitmap_header.h"

#include <cstdint>
#include <cstdlib>

#include "formats/bmp/little_endian.h"
#include "image/source_image.h"
#include "platform/files.h"

namespace {

enum : uint32_t {
    kCompressionRgb = 0,
    kCompressionBitfields = 3,
    kCompressionAlphaBitfields = 6,
};

// Info header sizes whose width, height, bit count and compression stand where the
// 40-byte BITMAPINFOHEADER has them: the plain header, the V2 and V3 headers with masks
// inside, and the V4 and V5 headers.
bool IsKnownInfoHeaderSize(uint32_t size) {
    return size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
}

// V5 colour space types whose profile lies at bV5ProfileData from the start of the header.
enum : uint32_t {
    kProfileLinked = 0x4C494E4B,    // 'LINK'
    kProfileEmbedded = 0x4D424544,  // 'MBED'
};

// Bytes of colour masks that follow a 40-byte info header for `compression`.
uint32_t MaskBytesAfterPlainHeader(uint32_t compression) {
    if (compression == kCompressionBitfields) return 12;
    if (compression == kCompressionAlphaBitfields) return 16;
    return 0;
}

// What JudgeBitmapHeader finds.
enum BitmapJudgement { kBitmapCut, kBitmapKindNotCut, kBitmapDamaged };

// kBitmapCut when the layout is one that a tile can copy row by row: uncompressed 24- or 32-bit
// pixels (masks only with 32 bits), the pixels after everything the header says precedes them,
// any colour profile wholly before the pixels or wholly after them inside the file, and every
// stored row present in the file. The last stored row may lack its pad bytes: they are never
// read. Records where a profile after the pixels lies.
BitmapJudgement JudgeBitmapHeader(BitmapHeader& header) {
    const std::vector<uint8_t>& info = header.infoBlock;
    uint32_t infoSize = ReadU32(&info[0]);
    uint32_t compression = ReadU32(&info[kInfoCompression]);
    if (header.bitsPerPixel != 24 && header.bitsPerPixel != 32) return kBitmapKindNotCut;
    if (!IsKnownInfoHeaderSize(infoSize)) return kBitmapKindNotCut;
    if (compression != kCompressionRgb) {
        if (header.bitsPerPixel != 32) return kBitmapKindNotCut;
        if (compression != kCompressionBitfields &&
            !(compression == kCompressionAlphaBitfields && infoSize == 40))
            return kBitmapKindNotCut;
    }
    uint64_t headerEnd = kFileHeaderBytes + uint64_t(infoSize);
    if (infoSize == 40) headerEnd += MaskBytesAfterPlainHeader(compression);
    if (header.pixelOffset < headerEnd) return kBitmapDamaged;
    // A top-down bitmap of INT32_MIN rows has no positive height to plan with.
    if (header.height == INT32_MIN) return kBitmapDamaged;

    // Every stored row must be in the file, the last one at least up to its pixel bytes;
    // divide rather than multiply, so that no size a header can hold overflows. An image
    // without pixels has no rows to test (and no plan either).
    uint64_t pixelEnd = header.pixelOffset;  // past the last stored row, its pad bytes included
    if (header.width > 0 && header.height != 0) {
        if (header.fileBytes < int64_t(header.pixelOffset)) return kBitmapDamaged;
        uint64_t rows = uint64_t(std::llabs(int64_t(header.height)));
        uint64_t stride = uint64_t(RowStride(header.width, header.bitsPerPixel));
        uint64_t rowBytes = uint64_t(header.width) * uint64_t(header.bitsPerPixel / 8);
        uint64_t available = uint64_t(header.fileBytes) - header.pixelOffset;
        if (available < rowBytes) return kBitmapDamaged;
        if (rows > 1 && stride > (available - rowBytes) / (rows - 1)) return kBitmapDamaged;
        pixelEnd += stride * rows;
    }

    if (infoSize >= kV5HeaderBytes) {
        uint32_t csType = ReadU32(&info[kV5CsType]);
        if (csType == kProfileLinked || csType == kProfileEmbedded) {
            uint64_t profileStart = kFileHeaderBytes + uint64_t(ReadU32(&info[kV5ProfileData]));
            uint32_t profileBytes = ReadU32(&info[kV5ProfileSize]);
            uint64_t profileEnd = profileStart + profileBytes;
            if (profileEnd <= header.pixelOffset) return kBitmapCut;  // inside infoBlock, copied with it
            if (profileStart < pixelEnd || profileEnd > uint64_t(header.fileBytes))
                return kBitmapDamaged;  // overlaps the pixels or lies outside the file
            if (profileBytes > kMaxTrailingProfileBytes) return kBitmapKindNotCut;
            header.trailingProfileOffset = int64_t(profileStart);
            header.trailingProfileBytes = profileBytes;
        }
    }
    return kBitmapCut;
}

}  // namespace

bool HasBitmapSignature(const uint8_t* head, uint32_t length) {
    return length >= 2 && head[0] == 'B' && head[1] == 'M';
}

int64_t RowStride(int64_t width, int32_t bitsPerPixel) {
    int64_t rowBytes = width * (bitsPerPixel / 8);
    return (rowBytes + 3) / 4 * 4;
}

int ReadBitmapHeaderFrom(FileHandle file, BitmapHeader* header) {
    // The file header and the info header in one read: a tile reads them again every time.
    uint8_t start[kClassicPixelOffset];
    const uint8_t* fileHeader = start;
    uint32_t got = 0;
    if (!SetFilePosition(file, 0)) return 0;
    if (!ReadFromFile(file, start, kClassicPixelOffset, &got) || got != kClassicPixelOffset) return 0;
    std::vector<uint8_t>& info = header->infoBlock;
    info.assign(start + kFileHeaderBytes, start + kClassicPixelOffset);
    if (!GetOpenFileSize(file, &header->fileBytes)) return 0;

    header->width = int32_t(ReadU32(&info[kInfoWidth]));
    header->height = int32_t(ReadU32(&info[kInfoHeight]));
    header->bitsPerPixel = ReadU16(&info[kInfoBitCount]);
    header->pixelOffset = ReadU32(&fileHeader[10]);
    header->supported = 0;
    header->damaged = 1;
    header->trailingProfileOffset = 0;
    header->trailingProfileBytes = 0;
    // A file that has become another since it was judged by its signature.
    if (!HasBitmapSignature(fileHeader, kFileHeaderBytes)) return 1;

    // The rest of what precedes the pixels, when the header says there is more.
    if (header->pixelOffset > kClassicPixelOffset &&
        header->pixelOffset - kFileHeaderBytes <= kMaxInfoBlockBytes &&
        int64_t(header->pixelOffset) <= header->fileBytes) {
        uint32_t more = header->pixelOffset - kClassicPixelOffset;
        info.resize(kInfoHeaderBytes + more);
        if (!ReadFromFile(file, info.data() + kInfoHeaderBytes, more, &got) || got != more) return 1;
    } else if (header->pixelOffset != kClassicPixelOffset) {
        // Pixels inside the info header as it gives its own size, or beyond the file; otherwise
        // a kind that is not cut: a smaller header than the one read here (OS/2's), or more
        // before the pixels than any bitmap needs.
        header->damaged = header->pixelOffset < kFileHeaderBytes + uint64_t(ReadU32(&info[0])) ||
                          int64_t(header->pixelOffset) > header->fileBytes;
        return 1;
    }
    BitmapJudgement judgement = JudgeBitmapHeader(*header);
    header->supported = judgement == kBitmapCut;
    header->damaged = judgement == kBitmapDamaged;
    return 1;
}

int ReadBitmapHeaderOf(const char* path, BitmapHeader* header) {
    FileHandle file = OpenFileForReading(path);
    if (file == nullptr) return 0;
    int read = ReadBitmapHeaderFrom(file, header);
    CloseFileHandle(file);
    return read;
}

int ReadBitmapHeader(const char* path, int32_t* width, int32_t* height, int32_t* bitsPerPixel) {
    BitmapHeader header;
    if (!ReadBitmapHeaderOf(path, &header)) return 0;
    *width = header.width;
    *height = header.height;
    *bitsPerPixel = header.bitsPerPixel;
    return 1;
}
