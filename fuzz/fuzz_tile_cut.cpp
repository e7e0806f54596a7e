// Cutting tiles out of a source file that changed after it was loaded.
//
// Two records are loaded once from valid 13 × 7 bitmaps at one path, each with a fixed plan:
// 24 bits with the 40-byte header (size mode 5 × 3: tiles of 5, 5, 3 by 3, 3, 1) and 32 bits
// with a V5 header and masks (block mode 2 × 3: tiles of 6, 7 by 2, 2, 3). Each input then
// replaces the file at that path, so that it no longer matches the records, is shortened, or
// has another header. A file whose stamp is no longer the load's serves no tile at all
// (kTileSourceFailed); so that the header is what is fuzzed, the records then take the new
// file's stamp, and every tile of both plans is cut, through its name (MakeTilePath) or straight
// through CutBitmapTile, each with a buffer of its own and then all through one TileBuffer,
// largest first. Checked:
// - a tile is written exactly when the file's header is still supported and has the record's
//   width, height and depth (every stored row is then in the file); otherwise it answers
//   kTileSourceFailed;
// - a written tile is a BMP file whose header bytes are the source's with the tile's sizes, and
//   whose pixels are the source's bytes at the offsets the layout gives (worked out here), pad
//   bytes zero; the project's own header reader accepts it with the tile's size;
// - when no tile is written, no tile file exists;
// - MakeTilePath names the tile "source[row][column]" and refuses indices outside the plan without
//   touching the name;
// - the source file is left as it was, no box is shown, and every page block is given back.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "formats/bmp/bitmap_header.h"
#include "formats/bmp/bmp_tiles.h"
#include "formats/source_load.h"
#include "platform/files.h"
#include "fuzz/fuzz_support.h"
#include "image/source_image.h"
#include "image/split_plan.h"
#include "tests/support/bitmap_fixture.h"
#include "tests/support/one_tile_cut.h"
#include "tiles/tile_names.h"

namespace {

std::string gSourcePath;
std::string gTileFolder;
SourceImage gRecords[2];

void LoadRecord(SourceImage* record, const BitmapShape& shape) {
    WriteWholeFile(gSourcePath, MakeBitmap(shape));
    InitSourceImage(record);
    if (!LoadSourceImage(record, nullptr, gSourcePath.c_str(), 0)) FuzzFailure("fixture loaded", __FILE__, __LINE__, "");
}

std::string ExpectedName(const SourceImage& record, int32_t column, int32_t row) {
    // Both plans have fewer than 100 rows and columns: two digits each.
    std::string name = "source";
    char bracket[16];
    if (record.rows > 1) {
        std::snprintf(bracket, sizeof bracket, "[%02d]", row + 1);
        name += bracket;
    }
    if (record.columns > 1) {
        std::snprintf(bracket, sizeof bracket, "[%02d]", column + 1);
        name += bracket;
    }
    return name;
}

bool MatchesRecord(const SourceImage& record) {
    BitmapHeader header;
    return ReadBitmapHeaderOf(gSourcePath.c_str(), &header) && header.supported && header.width == record.width &&
           header.height == record.height && header.bitsPerPixel == record.bitsPerPixel;
}

void CheckWrittenTile(const std::vector<uint8_t>& source, const SourceImage& record, int32_t column, int32_t row,
                      const std::string& tilePath) {
    std::vector<uint8_t> tile;
    FUZZ_CHECK_MSG(ReadWholeFile(tilePath, &tile), tilePath);
    CheckTileFile(source, record, column, row, tile);
    BitmapHeader header;
    FUZZ_CHECK(ReadBitmapHeaderOf(tilePath.c_str(), &header) == 1);
    FUZZ_CHECK(header.supported == 1);
    FUZZ_CHECK(header.width == (column == record.columns - 1 ? record.lastTileWidth : record.tileWidth));
    FUZZ_CHECK(header.height == (row == record.rows - 1 ? record.lastTileHeight : record.tileHeight));
    FUZZ_CHECK(header.bitsPerPixel == record.bitsPerPixel);
}

// Cuts every tile of `record`'s plan, each either under its name in the tile folder or straight
// through CutBitmapTile, and checks what was written.
void CutEveryTile(const SourceImage& record, const std::vector<uint8_t>& source, bool expectWritten,
                  TileBuffer* buffer, bool largestFirst) {
    std::vector<std::pair<int64_t, int32_t>> order;  // (tile bytes, index)
    for (int32_t index = 0; index < record.columns * record.rows; ++index) {
        TileGeometry tile = ComputeTileGeometry(&record, index % record.columns, index / record.columns);
        order.emplace_back(largestFirst ? -tile.pixelBytes : 0, index);
    }
    std::stable_sort(order.begin(), order.end());
    for (const auto& step : order) {
        const int32_t row = step.second / record.columns, column = step.second % record.columns;
        std::string tilePath;
        int written = 0;
        if ((row + column) % 2 == 0) {
            const std::string name = ExpectedName(record, column, row);
            tilePath = gTileFolder + "/" + name + ".bmp";
            RemovePath(tilePath);
            char nameOut[kPathBytes];
            std::memset(nameOut, 'Z', sizeof nameOut);
            char namedPath[kPathBytes];
            FUZZ_CHECK(MakeTilePath(&record, column, row, gTileFolder.c_str(), nameOut, namedPath) == 1);
            written = CutBitmapTile(&record, column, row, namedPath, buffer);
            FUZZ_CHECK(std::memchr(nameOut, '\0', sizeof nameOut) != nullptr);
            FUZZ_CHECK_MSG(name == nameOut, nameOut);
        } else {
            tilePath = gTileFolder + "/direct.bmp";
            RemovePath(tilePath);
            written = CutBitmapTile(&record, column, row, tilePath.c_str(), buffer);
        }
        FUZZ_CHECK_MSG(written == (expectWritten ? kTileWritten : kTileSourceFailed), tilePath);
        if (written == kTileWritten) {
            CheckWrittenTile(source, record, column, row, tilePath);
            RemovePath(tilePath);
        } else {
            FUZZ_CHECK_MSG(!PathExists(tilePath), tilePath);
        }
        // Without a buffer each tile gives its blocks back; with one, at most one tile block and
        // one band block are held.
        const long held = buffer == nullptr ? 0 : (buffer->block != nullptr ? 1 : 0) + (buffer->band.block != nullptr ? 1 : 0);
        FUZZ_CHECK(OutstandingPageBlocks() == held);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    gSourcePath = FuzzPath("source.bmp");
    gTileFolder = FuzzPath("tiles");
    MakeFolderAt(gTileFolder);

    BitmapShape plain;
    plain.width = 13;
    plain.height = 7;
    plain.bitsPerPixel = 24;
    plain.kind = HeaderKind::kPlain;
    LoadRecord(&gRecords[0], plain);
    PlanBySize(&gRecords[0], 5, 3);

    BitmapShape v5 = plain;
    v5.bitsPerPixel = 32;
    v5.kind = HeaderKind::kV5;
    v5.seed = 3;
    LoadRecord(&gRecords[1], v5);
    PlanByBlocks(&gRecords[1], 2, 3);

    for (const SourceImage& record : gRecords)
        if (!record.planValid || record.columns * record.rows < 4) FuzzFailure("fixture plan", __FILE__, __LINE__, "");
    TakeMessageCount();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    WriteWholeFile(gSourcePath, data, size);
    const std::vector<uint8_t> source(data, data + size);

    FileStamp stamp{};
    {
        FileHandle file = OpenFileForReading(gSourcePath.c_str());
        FUZZ_CHECK(file != nullptr && GetOpenFileStamp(file, &stamp) == 1);
        CloseFileHandle(file);
    }
    for (const SourceImage& loaded : gRecords) {
        if (!(stamp == loaded.stamp)) {
            // Another version of the file than the one loaded: no tile, whatever its header says.
            const std::string tilePath = gTileFolder + "/direct.bmp";
            FUZZ_CHECK(CutBitmapTile(&loaded, 0, 0, tilePath.c_str()) == kTileSourceFailed);
            FUZZ_CHECK(!PathExists(tilePath));
        }
        SourceImage record = loaded;
        record.stamp = stamp;
        const bool expectWritten = MatchesRecord(record);
        // Each tile on its own, then all through one buffer kept from tile to tile as a run
        // keeps it, the largest tile first, so that every other tile goes into a buffer that
        // still holds a larger tile's bytes.
        CutEveryTile(record, source, expectWritten, nullptr, false);
        TileBuffer buffer;
        CutEveryTile(record, source, expectWritten, &buffer, true);
        FUZZ_CHECK(OutstandingPageBlocks() == (buffer.block != nullptr ? 1 : 0) + (buffer.band.block != nullptr ? 1 : 0));
        ReleaseTileBuffer(&buffer);
        FUZZ_CHECK(buffer.block == nullptr && buffer.bytes == 0 && buffer.band.block == nullptr);
        FUZZ_CHECK(OutstandingPageBlocks() == 0);

        // Indices outside the plan: nothing is named, nothing written.
        const int32_t outside[][2] = {{record.columns, 0}, {0, record.rows}, {-1, 0}, {0, -1}};
        for (const auto& at : outside) {
            char nameOut[kPathBytes];
            std::memset(nameOut, 'Z', sizeof nameOut);
            FUZZ_CHECK(CutOneTile(&record, at[0], at[1], gTileFolder.c_str(), nameOut) == 0);
            for (char c : nameOut) FUZZ_CHECK(c == 'Z');
        }
    }

    // No stray file among the tiles, no box (a 13 × 7 tile never runs short of memory), and
    // the source as the input left it.
    FUZZ_CHECK(std::filesystem::is_empty(gTileFolder));
    FUZZ_CHECK(TakeMessageCount() == 0);
    std::vector<uint8_t> after;
    FUZZ_CHECK(ReadWholeFile(gSourcePath, &after) && after == source);
    return 0;
}
