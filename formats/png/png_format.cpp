/*
 * Gathers the PNG code into kPngFormat, one record of names, messages and functions through which
 * PNG files are handled. The adapter templates wrap the functions that cut tiles and read bands,
 * while recognising a file, judging it and giving a tile's bit depth are done here. Judge fills in
 * the picture's facts through PngFacts.
 */
#include "formats/png/png_format.h"

#include <cstring>

#include "formats/png/png_preview.h"
#include "formats/png/png_reader.h"
#include "formats/png/png_source.h"
#include "formats/png/png_tiles.h"
#include "formats/png/png_writer.h"
#include "formats/row_adapters.h"

SourceFacts PngFacts(const PngHeader& header) {
    SourceFacts facts;
    facts.width = header.width;
    facts.height = header.height;
    facts.bitsPerPixel = header.bitsPerPixel;
    facts.topDown = 0;
    facts.layout = PngLayoutOf(header);
    return facts;
}

namespace {

// The null pointer ends the list.
const char* const kExtensions[] = {".png", nullptr};

int Recognise(const uint8_t* head, uint32_t length) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The length is tested first, so a shorter head is never read past its end.
    return length >= 8 && std::memcmp(head, kSignature, 8) == 0;
}

// An interlaced image is decoded whole before its first tile: one larger than
// kInterlacedMostBytes decoded is refused with this.
const char kInterlacedTooLarge[] = "このPNG画像は大きすぎて読み込めません";

int Judge(const char* path, SourceFacts* facts) {
    PngHeader header;
    int judgement = ReadPngHeaderOf(path, &header);
    if (judgement == kPngCannotOpen) return kSourceCannotOpen;
    if (judgement == kPngDamaged) return kSourceDamaged;
    // Only adds the specific message; the next test then refuses the file, as it does every other
    // unreadable judgement.
    if (judgement == kPngInterlacedTooLarge) facts->refusal = kInterlacedTooLarge;
    if (judgement != kPngReadable) return kSourceRefused;
    *facts = PngFacts(header);
    return kSourceAccepted;
}

// A PNG tile made from pixels keeps their layout: grey, RGB or RGBA, 8 or 16 bits a sample.
int32_t TileBitsPerPixel(PixelLayout layout) { return BytesPerPixel(layout) * 8; }

}  // namespace

// Filled by position, so the entries must keep the order of ImageFormat's fields.
const ImageFormat kPngFormat = {
    "PNG",
    kExtensions,
    ".png",
    Recognise,
    "PNGﾌｧｲﾙ (*.png)",
    "*.png",
    Judge,
    "この種類のPNG画像は対応していません",
    "このPNG画像は壊れているため読み込めません",
    "画像を分割しました",
    OpenRunOf<OpenPngTileRun>,
    PrepareRowOf<PreparePngBand>,
    WriteTileOf<CutPngTile>,
    nullptr,
    CloseRunOf<ClosePngTileRun>,
    OpenReaderOf<OpenPngReader>,
    ReadBandOf<ReadPngBand>,
    VerdictOf<PngReaderVerdict>,
    CloseReaderOf<ClosePngReader>,
    EncodePngTileFromPixels,
    TileBitsPerPixel,
    DecodePngPreview,
};
