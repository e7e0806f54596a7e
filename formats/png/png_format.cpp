#include "formats/png/png_format.h"

#include "formats/png/png_source.h"
#include "formats/png/png_tiles.h"

namespace {

const char* const kExtensions[] = {".png", nullptr};

// An interlaced image is decoded whole before its first tile: one larger than
// kInterlacedMostBytes decoded is refused with this.
const char kInterlacedTooLarge[] = "このPNG画像は大きすぎて読み込めません";

int Judge(const char* path, SourceFacts* facts) {
    PngHeader header;
    int judgement = ReadPngHeaderOf(path, &header);
    if (judgement == kPngCannotOpen) return kSourceCannotOpen;
    if (judgement == kPngInterlacedTooLarge) facts->refusal = kInterlacedTooLarge;
    if (judgement != kPngReadable) return kSourceRefused;
    facts->width = header.width;
    facts->height = header.height;
    facts->bitsPerPixel = header.bitsPerPixel;
    facts->topDown = 0;
    return kSourceAccepted;
}

PngTileRun* Of(FormatRun* run) { return reinterpret_cast<PngTileRun*>(run); }

FormatRun* OpenRun(const RunStart& start) { return reinterpret_cast<FormatRun*>(OpenPngTileRun(start)); }

int PrepareRow(FormatRun* run, int32_t row) { return PreparePngBand(Of(run), row); }

int WriteTile(FormatRun* run, int32_t column, int32_t row, const char* tilePath) {
    return CutPngTile(Of(run), column, row, tilePath);
}

void CloseRun(FormatRun* run) { ClosePngTileRun(Of(run)); }

}  // namespace

const ImageFormat kPngFormat = {
    kExtensions,
    "PNGﾌｧｲﾙ (*.png)",
    "*.png",
    Judge,
    "このPNG画像は読み込めません",
    "このPNG画像は読み込めません",
    "画像を分割しました",
    nullptr,
    OpenRun,
    PrepareRow,
    WriteTile,
    nullptr,
    CloseRun,
};
