// The header reader, the load and the two plans on any file.
//
// The input is written as a .bmp file in the process's folder and loaded without messages.
// Checked:
// - the file's first bytes choose its format whatever its name: one that no format's signature
//   begins is refused as no image or as a kind not cut (never as damaged, never accepted), a
//   bitmap that is refused is damaged or a kind not cut, and an accepted one begins with "BM";
//   another format's file is left to its own harness;
// - ReadBitmapHeader opens every file of 54 bytes or more and gives its stored fields;
// - a refused file leaves the record as it was, and no plan (so no tile) can be made on it; an
//   accepted one has what the file says, a depth of 24 or 32, an info header of at least 40
//   bytes, the pixels after it, a V5 profile before the pixels and every stored row in the file
//   (which header sizes and compressions are accepted is the unit tests' table, not repeated
//   here: every accepted file's tiles are cut and checked byte for byte instead);
// - the same file changed in the fields the judgement does not read, and in one pixel byte, is
//   accepted or refused alike, with the same picture;
// - PlanBySize and PlanByBlocks, with requests taken from the input's last bytes and a few edge
//   requests, on the loaded record and on a record with the stored width and height whatever
//   they are: a plan is valid exactly when it should be; a valid one has every count and length
//   at least 1, at least two tiles and at most INT32_MAX, regular and last lengths that add up
//   to the width and height and agree with the mode; an invalid one is all zero;
// - the tile geometry of the corner tiles: sizes from the plan, rows padded, tiles side by side
//   in the same stored rows, the rows of tiles reaching both ends of the stored rows, every
//   byte read inside them;
// - for an accepted file with a valid plan, two tiles are cut (each alone, then both through one
//   TileBuffer) and checked byte for byte.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "formats/bmp/bitmap_header.h"
#include "formats/bmp/bmp_format.h"
#include "formats/bmp/bmp_tiles.h"
#include "formats/image_format.h"
#include "formats/source_load.h"
#include "formats/uncut_images.h"
#include "fuzz/fuzz_support.h"
#include "image/source_image.h"
#include "image/split_plan.h"

namespace {

bool PlanFieldsZero(const SourceImage& image) {
    return image.planValid == 0 && image.columns == 0 && image.rows == 0 && image.tileWidth == 0 &&
           image.tileHeight == 0 && image.lastTileWidth == 0 && image.lastTileHeight == 0;
}

// The record outside the plan must not change when a plan is made.
bool SameOutsidePlan(const SourceImage& a, const SourceImage& b) {
    return a.ownerWindow == b.ownerWindow && std::memcmp(a.path, b.path, sizeof a.path) == 0 && a.loaded == b.loaded &&
           a.width == b.width && a.height == b.height && a.bitsPerPixel == b.bitsPerPixel;
}

std::string PlanText(const char* mode, int64_t a, int64_t b, const SourceImage& image) {
    char text[256];
    std::snprintf(text, sizeof text, "%s(%lld, %lld) on %d x %d: valid %d, %d x %d tiles of %d x %d, last %d x %d",
                  mode, (long long)a, (long long)b, image.width, image.height, image.planValid, image.columns,
                  image.rows, image.tileWidth, image.tileHeight, image.lastTileWidth, image.lastTileHeight);
    return text;
}

void CheckValidPlanShape(const SourceImage& image, const std::string& what) {
    const int64_t columns = image.columns, rows = image.rows;
    FUZZ_CHECK_MSG(columns >= 1 && rows >= 1, what);
    FUZZ_CHECK_MSG(image.tileWidth >= 1 && image.tileHeight >= 1, what);
    FUZZ_CHECK_MSG(image.lastTileWidth >= 1 && image.lastTileHeight >= 1, what);
    FUZZ_CHECK_MSG(columns * rows >= 2 && columns * rows <= INT32_MAX, what);
    FUZZ_CHECK_MSG((columns - 1) * image.tileWidth + image.lastTileWidth == image.width, what);
    FUZZ_CHECK_MSG((rows - 1) * image.tileHeight + image.lastTileHeight == image.height, what);
}

// Size mode: tiles of min(request, extent); the count rounds up.
void CheckPlanBySize(SourceImage image, int32_t requestedWidth, int32_t requestedHeight) {
    const SourceImage before = image;
    PlanBySize(&image, requestedWidth, requestedHeight);
    const std::string what = PlanText("PlanBySize", requestedWidth, requestedHeight, image);
    FUZZ_CHECK_MSG(SameOutsidePlan(image, before), what);

    bool expectValid = false;
    int64_t columns = 0, rows = 0, tileWidth = 0, tileHeight = 0;
    if (requestedWidth >= 1 && requestedHeight >= 1 && image.width >= 1 && image.height >= 1) {
        tileWidth = requestedWidth < image.width ? requestedWidth : image.width;
        tileHeight = requestedHeight < image.height ? requestedHeight : image.height;
        columns = (int64_t(image.width) + tileWidth - 1) / tileWidth;
        rows = (int64_t(image.height) + tileHeight - 1) / tileHeight;
        expectValid = columns * rows >= 2 && columns * rows <= INT32_MAX;
    }
    FUZZ_CHECK_MSG(image.planValid == (expectValid ? 1 : 0), what);
    if (!expectValid) {
        FUZZ_CHECK_MSG(PlanFieldsZero(image), what);
        return;
    }
    CheckValidPlanShape(image, what);
    FUZZ_CHECK_MSG(image.columns == columns && image.rows == rows, what);
    FUZZ_CHECK_MSG(image.tileWidth == tileWidth && image.tileHeight == tileHeight, what);
    FUZZ_CHECK_MSG(image.lastTileWidth <= image.tileWidth && image.lastTileHeight <= image.tileHeight, what);
}

// Block mode: the requested counts; the last column and row take the remainder.
void CheckPlanByBlocks(SourceImage image, int32_t requestedColumns, int32_t requestedRows) {
    const SourceImage before = image;
    PlanByBlocks(&image, requestedColumns, requestedRows);
    const std::string what = PlanText("PlanByBlocks", requestedColumns, requestedRows, image);
    FUZZ_CHECK_MSG(SameOutsidePlan(image, before), what);

    const int64_t tiles = int64_t(requestedColumns) * requestedRows;
    const bool expectValid = requestedColumns >= 1 && requestedColumns <= image.width && requestedRows >= 1 &&
                             requestedRows <= image.height && tiles >= 2 && tiles <= INT32_MAX;
    FUZZ_CHECK_MSG(image.planValid == (expectValid ? 1 : 0), what);
    if (!expectValid) {
        FUZZ_CHECK_MSG(PlanFieldsZero(image), what);
        return;
    }
    CheckValidPlanShape(image, what);
    FUZZ_CHECK_MSG(image.columns == requestedColumns && image.rows == requestedRows, what);
    FUZZ_CHECK_MSG(image.tileWidth == image.width / requestedColumns, what);
    FUZZ_CHECK_MSG(image.tileHeight == image.height / requestedRows, what);
    FUZZ_CHECK_MSG(image.lastTileWidth - image.tileWidth == image.width % requestedColumns, what);
    FUZZ_CHECK_MSG(image.lastTileHeight - image.tileHeight == image.height % requestedRows, what);
}

// The geometry of the four corner tiles, checked by how the tiles fit together and into the
// stored rows rather than by computing each field again: a tile is as large as the plan says
// for its column and row, its rows are padded as any bitmap row, the tiles of a row start one
// regular tile apart in the same stored rows, the top and bottom rows of tiles reach the ends
// of the stored rows (the first stored row is the bottom of a bottom-up image, the top of a
// top-down one), and every byte that the cutter reads lies within the stored rows.
void CheckCornerGeometry(const SourceImage& image) {
    const int32_t lastColumn = image.columns - 1, lastRow = image.rows - 1;
    const int64_t bytesPerPixel = image.bitsPerPixel / 8;
    const int64_t storedBytes = int64_t(image.height) * ComputeTileGeometry(&image, 0, 0).sourceStride;
    for (int32_t row : {0, lastRow}) {
        const TileGeometry first = ComputeTileGeometry(&image, 0, row);
        for (int32_t column : {0, lastColumn}) {
            const TileGeometry tile = ComputeTileGeometry(&image, column, row);
            FUZZ_CHECK(tile.width == (column == lastColumn ? image.lastTileWidth : image.tileWidth));
            FUZZ_CHECK(tile.height == (row == lastRow ? image.lastTileHeight : image.tileHeight));
            FUZZ_CHECK(tile.rowBytes == tile.width * bytesPerPixel);
            FUZZ_CHECK(tile.stride % 4 == 0 && tile.stride >= tile.rowBytes && tile.stride < tile.rowBytes + 4);
            FUZZ_CHECK(tile.pixelBytes == tile.stride * tile.height);
            FUZZ_CHECK(tile.sourceStride == first.sourceStride);
            FUZZ_CHECK(tile.sourceStride % 4 == 0 && tile.sourceStride >= image.width * bytesPerPixel &&
                       tile.sourceStride < image.width * bytesPerPixel + 4);
            FUZZ_CHECK(tile.firstRow == first.firstRow);
            FUZZ_CHECK(tile.firstOffset - first.firstOffset == TileLeftAt(&image, column) * bytesPerPixel);
            FUZZ_CHECK(tile.firstRow >= 0 && tile.firstRow + tile.height <= image.height);
            FUZZ_CHECK(tile.firstOffset >= 0 &&
                       tile.firstOffset + (tile.height - 1) * tile.sourceStride + tile.rowBytes <= storedBytes);
        }
        FUZZ_CHECK(first.firstOffset == first.firstRow * first.sourceStride);
    }
    const TileGeometry top = ComputeTileGeometry(&image, 0, 0), bottom = ComputeTileGeometry(&image, 0, lastRow);
    const TileGeometry& firstStored = image.topDown ? top : bottom;
    const TileGeometry& lastStored = image.topDown ? bottom : top;
    FUZZ_CHECK(firstStored.firstRow == 0);
    FUZZ_CHECK(lastStored.firstRow + lastStored.height == image.height);
}

void CheckPlans(const SourceImage& image, const uint8_t* data, size_t size, bool cut,
                const std::vector<uint8_t>& file) {
    uint8_t tail[8] = {0};
    for (size_t i = 0; i < 8 && i < size; ++i) tail[i] = data[size - 1 - i];
    int32_t rawA = 0, rawB = 0;
    std::memcpy(&rawA, tail, 4);
    std::memcpy(&rawB, tail + 4, 4);
    const int32_t smallA = 1 + tail[0] % 16, smallB = 1 + tail[1] % 16;
    // Around the picture's own size: one less, the same, one more (kept within 32 bits).
    auto around = [](int32_t extent, uint8_t choice) {
        int64_t value = int64_t(extent) + choice % 3 - 1;
        return int32_t(value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : value);
    };
    const int32_t widthish = around(image.width, tail[2]);
    const int32_t heightish = around(image.height, tail[3]);
    const int32_t requests[][2] = {
        {rawA, rawB}, {smallA, smallB}, {widthish, heightish}, {int32_t(tail[4]), int32_t(tail[5])},
        {1, 1},       {1, 2},           {INT32_MAX, INT32_MAX}, {0, 1}, {-1, INT32_MIN},
    };
    bool tilesCut = false;
    for (const auto& request : requests) {
        for (int mode = 0; mode < 2; ++mode) {
            if (mode == 0)
                CheckPlanBySize(image, request[0], request[1]);
            else
                CheckPlanByBlocks(image, request[0], request[1]);
            SourceImage planned = image;
            if (mode == 0)
                PlanBySize(&planned, request[0], request[1]);
            else
                PlanByBlocks(&planned, request[0], request[1]);
            if (!planned.planValid) continue;
            // Geometry is only asked of records that a file could hold: the stored rows fit in
            // an int64_t file size (the loader has checked that they are all in the file).
            const int64_t stride = (int64_t(planned.width) * (planned.bitsPerPixel / 8) + 3) / 4 * 4;
            if (planned.bitsPerPixel != 24 && planned.bitsPerPixel != 32) continue;
            if (stride > (INT64_MAX >> 1) / planned.height) continue;
            const int32_t lastColumn = planned.columns - 1, lastRow = planned.rows - 1;
            CheckCornerGeometry(planned);

            // One pair of tiles per input is cut: enough to follow the cutter through any
            // accepted layout.
            // (An accepted file holds all its rows, so no tile is larger than the input.)
            if (!cut || tilesCut) continue;
            tilesCut = true;
            const std::string tilePath = FuzzPath("tile.bmp");
            // Each tile with a block of its own, then both through one kept buffer, as a run
            // cuts them.
            const int32_t tiles[][2] = {{0, 0}, {lastColumn, lastRow}};
            TileBuffer buffer;
            for (int pass = 0; pass < 2; ++pass) {
                for (const auto& at : tiles) {
                    RemovePath(tilePath);
                    const int written = CutBitmapTile(&planned, at[0], at[1], tilePath.c_str(), pass == 0 ? nullptr : &buffer);
                    FUZZ_CHECK(TakeMessageCount() == 0);
                    // The loaded file has not changed: its tiles must be cut.
                    FUZZ_CHECK(written == 1);
                    std::vector<uint8_t> tile;
                    FUZZ_CHECK(ReadWholeFile(tilePath, &tile));
                    CheckTileFile(file, planned, at[0], at[1], tile);
                    RemovePath(tilePath);
                }
            }
            ReleaseTileBuffer(&buffer);
            FUZZ_CHECK(OutstandingPageBlocks() == 0);
        }
    }
}

// What an accepted file must be, read from its bytes here. Which header kinds and compressions
// are accepted is left to the unit tests' table; here every accepted file must be one that the
// cutter can copy (its tiles are checked byte for byte below).
void CheckAcceptedLayout(const std::vector<uint8_t>& file, const SourceImage& image) {
    const uint32_t pixelOffset = FieldU32(file, 10);
    const uint32_t infoSize = FieldU32(file, 14);
    const int32_t width = int32_t(FieldU32(file, 18));
    const int32_t height = int32_t(FieldU32(file, 22));
    const uint16_t bitCount = FieldU16(file, 28);

    FUZZ_CHECK(image.loaded == 1);
    FUZZ_CHECK(image.ownerWindow == nullptr);
    // A top-down file's rows are counted without the sign; the order is kept in topDown.
    FUZZ_CHECK(height != INT32_MIN);
    FUZZ_CHECK(image.width == width && image.height == (height < 0 ? -height : height) &&
               image.topDown == (height < 0 ? 1 : 0) && image.bitsPerPixel == bitCount);
    FUZZ_CHECK(bitCount == 24 || bitCount == 32);
    // The fields read stand where the 40-byte header has them, so the header is at least that.
    const uint64_t headerEnd = 14 + uint64_t(infoSize);
    FUZZ_CHECK(infoSize >= 40);
    FUZZ_CHECK(pixelOffset >= headerEnd);
    FUZZ_CHECK(pixelOffset <= file.size());
    FUZZ_CHECK(pixelOffset - 14 <= 64 * 1024);
    uint64_t pixelEnd = pixelOffset;
    if (width > 0 && height != 0) {
        const uint64_t rows = uint64_t(std::llabs(int64_t(height)));
        const uint64_t rowBytes = uint64_t(width) * (bitCount / 8);
        const uint64_t stride = (rowBytes + 3) / 4 * 4;
        // Every stored row is in the file, the last one at least up to its pixel bytes (stride ×
        // rows cannot overflow: both are below 2^34).
        FUZZ_CHECK((unsigned __int128)stride * (rows - 1) + rowBytes <= file.size() - pixelOffset);
        pixelEnd += stride * rows;
    }
    if (infoSize == 124) {
        const uint32_t csType = FieldU32(file, 14 + 56);
        const uint64_t profileStart = 14 + uint64_t(FieldU32(file, 14 + 112));
        const uint64_t profileEnd = profileStart + FieldU32(file, 14 + 116);
        // A profile lies wholly before the pixels, or wholly after them and inside the file.
        if (csType == 0x4C494E4B || csType == 0x4D424544)
            FUZZ_CHECK(profileEnd <= pixelOffset || (profileStart >= pixelEnd && profileEnd <= file.size()));
    }
}

// Fields that nothing in the judgement reads: bfSize, the reserved words, the planes, biSizeImage, the resolution and the two colour counts (a 24- or 32-bit file has no
// palette to count). A file that differs only there, and in one pixel byte, is judged the same
// and loads as the same picture.
void CheckEquivalentFileJudgedAlike(const std::vector<uint8_t>& file, uint8_t noise, int accepted,
                                    const SourceImage& image) {
    static const size_t kIgnoredFields[][2] = {{2, 4},  {6, 4},  {26, 2}, {34, 4}, {38, 4},
                                               {42, 4}, {46, 4}, {50, 4}};
    std::vector<uint8_t> changed = file;
    const uint8_t flip = uint8_t(noise | 1);
    for (const auto& field : kIgnoredFields)
        for (size_t i = field[0]; i < field[0] + field[1]; ++i) changed[i] ^= flip;
    // One byte of the last stored row's pixels (never a profile byte, never beyond the file).
    const uint32_t pixelOffset = FieldU32(file, 10);
    if (accepted && image.width > 0 && image.height > 0) {
        const int64_t stride = (int64_t(image.width) * (image.bitsPerPixel / 8) + 3) / 4 * 4;
        const int64_t at = int64_t(pixelOffset) + (int64_t(image.height) - 1) * stride;
        if (at < int64_t(changed.size())) changed[size_t(at)] ^= flip;
    }
    static const std::string path = FuzzPath("equivalent.bmp");
    WriteWholeFile(path, changed.data(), changed.size());
    SourceImage again;
    InitSourceImage(&again);
    const int acceptedAgain = LoadSourceImage(&again, nullptr, path.c_str(), 0);
    FUZZ_CHECK(TakeMessageCount() == 0);
    FUZZ_CHECK_MSG(acceptedAgain == accepted, "a file changed only in ignored fields: " +
                                                  std::to_string(acceptedAgain) + ", the original " +
                                                  std::to_string(accepted));
    if (accepted)
        FUZZ_CHECK(again.width == image.width && again.height == image.height && again.topDown == image.topDown &&
                   again.bitsPerPixel == image.bitsPerPixel);
    RemovePath(path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = FuzzPath("input.bmp");
    WriteWholeFile(path, data, size);
    const std::vector<uint8_t> file(data, data + size);

    int32_t width = -7, height = -7, bitsPerPixel = -7;
    const int read = ReadBitmapHeader(path.c_str(), &width, &height, &bitsPerPixel);
    FUZZ_CHECK(read == (size >= 54 ? 1 : 0));
    if (read) {
        FUZZ_CHECK(width == int32_t(FieldU32(file, 18)));
        FUZZ_CHECK(height == int32_t(FieldU32(file, 22)));
        FUZZ_CHECK(bitsPerPixel == FieldU16(file, 28));
    } else {
        FUZZ_CHECK(width == -7 && height == -7 && bitsPerPixel == -7);
    }

    SourceImage image;
    InitSourceImage(&image);
    const SourceImage empty = image;
    LoadRefusal why = kLoadAccepted;
    const int accepted = LoadSourceImage(&image, nullptr, path.c_str(), 0, &why);
    FUZZ_CHECK(TakeMessageCount() == 0);  // messages were off
    // The first bytes choose the format, whatever the name says; a file without a format's
    // signature is told by what it is, never as damaged.
    const ImageFormat* holds = FormatOfSignature(data, uint32_t(std::min<size_t>(size, kSignatureBytes)));
    if (holds == nullptr) {
        FUZZ_CHECK(!accepted);
        const UncutContent content = JudgeUncutContent(data, uint32_t(std::min<size_t>(size, kSignatureBytes)));
        FUZZ_CHECK(why == (content.knownKind ? kLoadKindNotTaken : kLoadNotAnImage));
    } else if (!accepted) {
        FUZZ_CHECK_MSG(why == kLoadDamaged || why == kLoadKindNotTaken, "refused as " + std::to_string(why));
    }
    if (accepted) FUZZ_CHECK(image.format == holds);
    // Another format's file: its own harness reads it.
    if (holds != nullptr && holds != &kBitmapFormat) return 0;
    if (accepted) FUZZ_CHECK(why == kLoadAccepted);
    if (accepted) {
        FUZZ_CHECK(data[0] == 'B' && data[1] == 'M');
        FUZZ_CHECK(accepted == 1);
        FUZZ_CHECK(std::strcmp(image.path, path.c_str()) == 0);
        CheckAcceptedLayout(file, image);
        FUZZ_CHECK(PlanFieldsZero(image));  // the load leaves the plan to the caller
        CheckPlans(image, data, size, true, file);
    } else {
        // A refused file leaves the record empty: no plan can be made on it, so no tile.
        FUZZ_CHECK(std::memcmp(&image, &empty, sizeof image) == 0);
        SourceImage planned = image;
        PlanBySize(&planned, 1, 1);
        FUZZ_CHECK(planned.planValid == 0);
        PlanByBlocks(&planned, 1, 2);
        FUZZ_CHECK(planned.planValid == 0);
    }
    if (size >= 54 && holds == &kBitmapFormat) CheckEquivalentFileJudgedAlike(file, data[size / 2], accepted, image);

    // The plans on whatever width and height the file stores, loaded or not.
    if (read) {
        SourceImage any;
        InitSourceImage(&any);
        any.loaded = 1;
        any.width = width;
        any.height = height;
        any.bitsPerPixel = bitsPerPixel == 32 ? 32 : 24;
        CheckPlans(any, data, size, false, file);
    }
    FUZZ_CHECK(OutstandingPageBlocks() == 0);
    return 0;
}
