#include "formats/bmp/bmp_tiles.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "formats/band_columns.h"
#include "formats/bmp/bitmap_file_header.h"
#include "formats/bmp/bitmap_header.h"
#include "formats/bmp/bitmap_masks.h"
#include "formats/bmp/little_endian.h"
#include "formats/source_record.h"
#include "formats/bmp/page_block.h"
#include "formats/tile_file.h"
#include "image/split_plan.h"
#include "platform/file_view.h"
#include "platform/files.h"
#include "platform/pages.h"
#include "platform/scoped_file.h"

namespace {

// The source's colour profile kept after its pixels, read into `profile`; nothing to read when
// it has none there. False when the read fails or comes up short.
bool ReadTrailingProfile(FileHandle source, const BitmapHeader& header, std::vector<uint8_t>* profile) {
    profile->assign(header.trailingProfileBytes, 0);
    if (header.trailingProfileBytes == 0) return true;
    uint32_t got = 0;
    return SetFilePosition(source, header.trailingProfileOffset) &&
           ReadFromFile(source, profile->data(), header.trailingProfileBytes, &got) &&
           got == header.trailingProfileBytes;
}

// The bytes of a tile's file: the file header, the source's info block, the pixels and the
// profile kept after them.
uint64_t TileFileBytes(const BitmapHeader& header, const TileGeometry& tile) {
    return kFileHeaderBytes + header.infoBlock.size() + uint64_t(tile.pixelBytes) + header.trailingProfileBytes;
}

// The tile columns that the band read for tile `column` of a tile row `height` rows high holds:
// the whole row when its stored rows fit in `budget`, else as many columns from `column` on as
// fit (at least one); only the tile's own when a tile of the row is larger than kBandTileBytes,
// so that a band and a tile beside it never take more than a band and that.
void ChooseBandColumns(const SourceImage* image, int32_t column, int64_t height, uint64_t budget, int32_t* first,
                       int32_t* end) {
    const uint64_t widest = uint64_t(WidestTileWidth(image));
    const uint64_t columnBytes = widest * uint64_t(image->bitsPerPixel / 8) * uint64_t(height);
    const uint64_t sourceStride = uint64_t(RowStride(image->width, image->bitsPerPixel));
    if (columnBytes <= kBandTileBytes && sourceStride * uint64_t(height) <= budget) {
        *first = 0;
        *end = image->columns;
        return;
    }
    *first = column;
    if (columnBytes > kBandTileBytes) {
        *end = column + 1;
        return;
    }
    *end = BandEndColumn(column, image->columns, budget,
                         [&](int32_t from, int32_t to) { return columnBytes * uint64_t(to - from); });
}

// Reads the band that holds tile (column, row) through `source`, just opened and still the file
// that was loaded: the header first, which must still match the record, then the rows and the
// profile. A band of one tile column is read straight into the tile's file bytes (the run's tile
// block), behind its headers. kTileWritten when the band was read; kTileSourceFailed when the
// header no longer matches or a read comes up short; kTileMemoryFailed when the tile is too
// large for a BMP file or a block cannot be had.
int ReadBand(FileHandle source, const SourceImage* image, const TileGeometry& tile, int32_t column, int32_t row,
             TileBuffer* run) {
    SourceBand& band = run->band;
    band.row = -1;
    BitmapHeader& header = band.header;
    if (!ReadBitmapHeaderFrom(source, &header) || !BitmapMatchesRecord(header, image)) return kTileSourceFailed;
    // No BMP file can hold a tile this large.
    if (TileFileBytes(header, tile) > UINT32_MAX) return kTileMemoryFailed;

    const int64_t bytesPerPixel = image->bitsPerPixel / 8;
    int32_t first, end;
    ChooseBandColumns(image, column, tile.height, run->bandBudget, &first, &end);
    const int64_t firstByte = TileLeftAt(image, first) * bytesPerPixel;
    const int64_t endByte = end == image->columns ? int64_t(image->width) * bytesPerPixel
                                                  : TileLeftAt(image, end) * bytesPerPixel;
    const int64_t rowBytes = endByte - firstByte;
    const int64_t offset = int64_t(header.pixelOffset) + tile.firstRow * tile.sourceStride + firstByte;
    uint8_t* rows;
    int64_t stride;
    if (end - first == 1) {
        // One tile: its rows go where the tile's file keeps them.
        uint8_t* file = TakePageBlock(&run->block, &run->bytes, TileFileBytes(header, tile));
        if (file == nullptr) return kTileMemoryFailed;
        rows = file + kFileHeaderBytes + header.infoBlock.size();
        stride = tile.stride;
    } else {
        // The whole row keeps the source's stride, so that its rows come in one read.
        stride = first == 0 && end == image->columns ? tile.sourceStride : rowBytes;
        rows = TakePageBlock(&band.block, &band.blockBytes, uint64_t(stride) * uint64_t(tile.height));
        if (rows == nullptr) return kTileMemoryFailed;
    }
    if (!ReadFileRows(source, offset, tile.sourceStride, rowBytes, tile.height, rows, stride)) return kTileSourceFailed;
    if (!ReadTrailingProfile(source, header, &band.profile)) return kTileSourceFailed;
    band.image = *image;
    band.row = row;
    band.firstColumn = first;
    band.endColumn = end;
    band.stride = stride;
    band.firstByte = firstByte;
    return kTileWritten;
}

// Puts the tile's headers, pixels (from the band, unless the band is the tile's own) with zero
// pad bytes, and profile into its file bytes at `file`.
void AssembleTileFile(const SourceImage* image, const SourceBand& band, const TileGeometry& tile, int32_t column,
                      uint8_t* file) {
    const BitmapHeader& header = band.header;
    const uint32_t infoBytes = uint32_t(header.infoBlock.size());
    uint8_t* pixels = file + kFileHeaderBytes + infoBytes;
    const bool ownBand = band.endColumn - band.firstColumn == 1;
    const int64_t from = TileLeftAt(image, column) * (image->bitsPerPixel / 8) - band.firstByte;
    const size_t padBytes = size_t(tile.stride - tile.rowBytes);
    for (int64_t i = 0; i < tile.height; ++i) {
        uint8_t* to = pixels + i * tile.stride;
        if (!ownBand) std::memcpy(to, band.block + i * band.stride + from, size_t(tile.rowBytes));
        if (padBytes != 0) std::memset(to + tile.rowBytes, 0, padBytes);  // never the source's pad bytes
    }

    const uint32_t pixelOffset = kFileHeaderBytes + infoBytes;
    const uint32_t fileBytes = uint32_t(TileFileBytes(header, tile));
    PutBitmapFileHeader(file, fileBytes, pixelOffset);
    uint8_t* info = file + kFileHeaderBytes;
    std::memcpy(info, header.infoBlock.data(), infoBytes);
    PutU32(&info[kInfoWidth], uint32_t(tile.width));
    // A negative height tells a reader that the rows are stored top row first.
    PutU32(&info[kInfoHeight], uint32_t(image->topDown ? -tile.height : tile.height));
    PutU32(&info[kInfoSizeImage], uint32_t(tile.pixelBytes));
    // bV5ProfileData counts from the start of the info header; the tile's profile follows its
    // pixels directly.
    if (header.trailingProfileOffset != 0)
        PutU32(&info[kV5ProfileData], uint32_t(infoBytes + uint64_t(tile.pixelBytes)));
    if (!band.profile.empty()) std::memcpy(pixels + tile.pixelBytes, band.profile.data(), band.profile.size());
}

// The band was read for this record's source and plan: a buffer kept for another record, or
// for this one planned anew, holds nothing for it.
bool SameCut(const SourceImage& a, const SourceImage* b) {
    return std::strcmp(a.path, b->path) == 0 && a.width == b->width && a.height == b->height &&
           a.bitsPerPixel == b->bitsPerPixel && a.topDown == b->topDown && a.columns == b->columns &&
           a.rows == b->rows && a.tileWidth == b->tileWidth && a.tileHeight == b->tileHeight &&
           a.lastTileWidth == b->lastTileWidth && a.lastTileHeight == b->lastTileHeight;
}

int CutTileWith(const SourceImage* image, int32_t column, int32_t row, const char* tilePath, TileBuffer* run) {
    SourceBand& band = run->band;
    if (band.row != row || column < band.firstColumn || column >= band.endColumn || !SameCut(band.image, image))
        band.row = -1;
    const TileGeometry tile = ComputeTileGeometry(image, column, row);
    {
        // Opened for every tile, so that a program holding the source makes the tile fail;
        // closed before the tile is written.
        ScopedFile source(OpenFileForReading(image->path));
        if (!source) return kTileNotWritten;
        // A source rewritten or replaced since the load serves no tile, whatever its band holds.
        if (!FileMatchesRecord(source.get(), image)) return kTileSourceFailed;
        if (band.row == -1) {
            int read = ReadBand(source.get(), image, tile, column, row, run);
            if (read != kTileWritten) return read;
        }
    }
    const bool ownBand = band.endColumn - band.firstColumn == 1;
    const uint64_t fileBytes = TileFileBytes(band.header, tile);
    uint8_t* file = fileBytes > UINT32_MAX ? nullptr : TakePageBlock(&run->block, &run->bytes, fileBytes);
    if (file == nullptr) return kTileMemoryFailed;
    AssembleTileFile(image, band, tile, column, file);
    if (ownBand) band.row = -1;  // the tile's block holds its rows only until the next tile
    return WriteWholeFile(tilePath, file, size_t(fileBytes)) ? kTileWritten : kTileNotWritten;
}

}  // namespace

SourceFacts BitmapFacts(const BitmapHeader& header) {
    // The plan, the displays and the tiles count rows; the order is kept apart.
    SourceFacts facts;
    facts.width = header.width;
    facts.height = header.height < 0 ? -header.height : header.height;
    facts.bitsPerPixel = header.bitsPerPixel;
    facts.topDown = header.height < 0 ? 1 : 0;
    // As Windows reads it: a fourth byte without an alpha mask is no alpha.
    facts.layout = LayoutOfBitmap(header);
    return facts;
}

bool BitmapMatchesRecord(const BitmapHeader& header, const SourceImage* image) {
    return header.supported && FactsMatchRecord(BitmapFacts(header), image);
}

TileGeometry ComputeTileGeometry(const SourceImage* image, int32_t column, int32_t row) {
    TileGeometry tile;
    int64_t bytesPerPixel = image->bitsPerPixel / 8;
    tile.width = TileWidthAt(image, column);
    tile.height = TileHeightAt(image, row);
    tile.rowBytes = int64_t(tile.width) * bytesPerPixel;
    tile.stride = RowStride(tile.width, image->bitsPerPixel);
    tile.pixelBytes = tile.stride * tile.height;
    tile.sourceStride = RowStride(image->width, image->bitsPerPixel);
    // Counted from the top, tile row `row` starts at image row row × tileHeight; in a bottom-up
    // source its bottom row is stored height − that − tile height rows after the first.
    int64_t topRow = TileTopAt(image, row);
    tile.firstRow = image->topDown ? topRow : int64_t(image->height) - topRow - tile.height;
    tile.firstOffset = tile.firstRow * tile.sourceStride + TileLeftAt(image, column) * bytesPerPixel;
    return tile;
}

void BeginTileRow(TileBuffer* buffer, int32_t row) {
    if (buffer->band.row != row) buffer->band.row = -1;
}

int CutBitmapTile(const SourceImage* image, int32_t column, int32_t row, const char* tilePath, TileBuffer* buffer) {
    if (buffer != nullptr) return CutTileWith(image, column, row, tilePath, buffer);
    TileBuffer own;
    int written = CutTileWith(image, column, row, tilePath, &own);
    ReleaseTileBuffer(&own);
    return written;
}

void ReleaseTileBuffer(TileBuffer* buffer) {
    ReleasePageBlock(&buffer->block, &buffer->bytes);
    ReleasePageBlock(&buffer->band.block, &buffer->band.blockBytes);
    buffer->band.row = -1;
    buffer->band.profile.clear();
}
