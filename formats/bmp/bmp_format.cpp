#include "formats/bmp/bmp_format.h"

#include "formats/bmp/bitmap_header.h"
#include "formats/bmp/bitmap_masks.h"
#include "formats/bmp/bmp_preview.h"
#include "formats/bmp/bmp_reader.h"
#include "formats/bmp/bmp_tiles.h"
#include "formats/row_adapters.h"
#include "formats/bmp/bmp_writer.h"
#include "platform/files.h"
#include "platform/scoped_file.h"

namespace {

const char* const kExtensions[] = {".bmp", nullptr};

int Recognise(const uint8_t* head, uint32_t length) { return HasBitmapSignature(head, length) ? 1 : 0; }

int Judge(const char* path, SourceFacts* facts) {
    BitmapHeader header;
    ScopedFile file(OpenFileForReading(path));
    if (!file) return kSourceCannotOpen;
    // Shorter than its headers: cut short.
    if (!ReadBitmapHeaderFrom(file.get(), &header)) return kSourceDamaged;
    // Another depth, another header kind, compression, or fewer pixel rows in the file than its
    // header promises: cutting it would write wrong tiles.
    if (!header.supported) return header.damaged ? kSourceDamaged : kSourceRefused;
    *facts = BitmapFacts(header);
    return kSourceAccepted;
}

// A bitmap's run keeps the band of the tile row and one tile's file bytes from tile to tile.
struct BitmapRun {
    const SourceImage* image;
    TileBuffer buffer;
};

BitmapRun* OpenRun(const RunStart& start) {
    BitmapRun* run = new BitmapRun;
    run->image = start.image;
    run->buffer.bandBudget = start.bandBudget;
    return run;
}

// The band is read by the first tile of the row that opens the source.
int PrepareRow(BitmapRun* run, int32_t row) {
    BeginTileRow(&run->buffer, row);
    return kTileWritten;
}

// Each tile opens the source by itself: one that cannot be opened is unsaved and the run goes
// on; a source that is no longer the one loaded, or memory that cannot be had, ends it.
int WriteTile(BitmapRun* run, int32_t column, int32_t row, const char* tilePath) {
    if (tilePath == nullptr) return kTileNotWritten;
    return CutBitmapTile(run->image, column, row, tilePath, &run->buffer);
}

void CloseRun(BitmapRun* run) {
    ReleaseTileBuffer(&run->buffer);
    delete run;
}

// A bitmap tile made from pixels is 24-bit, or 32-bit with an alpha mask where they have alpha.
int32_t TileBitsPerPixel(PixelLayout layout) { return HasAlpha(layout) ? 32 : 24; }

}  // namespace

const ImageFormat kBitmapFormat = {
    "BMP",
    kExtensions,
    ".bmp",
    Recognise,
    "BMPﾌｧｲﾙ (*.bmp)",
    "*.bmp",
    Judge,
    "このビットマップは対応していません",
    "このビットマップは対応していません",
    "ビットマップを分割しました",
    OpenRunOf<OpenRun>,
    PrepareRowOf<PrepareRow>,
    WriteTileOf<WriteTile>,
    nullptr,
    CloseRunOf<CloseRun>,
    OpenBitmapReader,
    ReadBitmapBand,
    nullptr,
    CloseBitmapReader,
    EncodeBitmapTile,
    TileBitsPerPixel,
    DecodeBitmapPreview,
};
