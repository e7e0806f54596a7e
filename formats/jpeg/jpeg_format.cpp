/*
 * Fills in the JPEG entry of the format table. Adapter templates fit the JPEG run and reader
 * functions to the entry's slots, while Judge turns a header's verdict into the results shared by
 * the formats.
 */
#include "formats/jpeg/jpeg_format.h"

#include "formats/jpeg/jpeg_preview.h"
#include "formats/jpeg/jpeg_reader.h"
#include "formats/jpeg/jpeg_source.h"
#include "formats/jpeg/jpeg_tiles.h"
#include "formats/jpeg/jpeg_writer.h"
#include "formats/row_adapters.h"

namespace {

// Lower case, as FormatForExtension folds only the name it is given, and ended by the null that
// stops its search.
const char* const kExtensions[] = {".jpeg", ".jpg", ".jpe", ".jfif", nullptr};
// SOI and the first byte of the next marker.
int Recognise(const uint8_t* head, uint32_t length) {
    // The length test comes first, so a shorter head is not read past its end.
    return length >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
}

int Judge(const char* path, SourceFacts* facts) {
    JpegHeader header;
    int judgement = ReadJpegHeaderOf(path, &header);
    if (judgement == kJpegCannotOpen) return kSourceCannotOpen;
    if (judgement == kJpegDamaged) return kSourceDamaged;
    // Any verdict not named above counts as a refusal; `facts` is written only on acceptance.
    if (judgement != kJpegReadable) return kSourceRefused;
    JpegFactsOf(header, facts);
    return kSourceAccepted;
}

// A JPEG tile made from pixels is grey where they are, else three components; alpha is dropped.
int32_t TileBitsPerPixel(PixelLayout layout) { return IsGrey(layout) ? 8 : 24; }

}  // namespace

// The initialisers go by position, so their order must follow ImageFormat's members.
const ImageFormat kJpegFormat = {
    "JPEG",
    kExtensions,
    ".jpg",
    Recognise,
    "JPEGﾌｧｲﾙ (*.jpg;*.jpeg;*.jpe;*.jfif)",
    "*.jpg;*.jpeg;*.jpe;*.jfif",
    Judge,
    "この種類のJPEG画像は対応していません",
    "このJPEG画像は壊れているため読み込めません",
    "画像を分割しました",
    OpenRunOf<OpenJpegTileRun>,
    PrepareRowOf<PrepareJpegRow>,
    WriteTileOf<CutJpegTile>,
    ClosingNoteOf<JpegClosingNote>,
    CloseRunOf<CloseJpegTileRun>,
    OpenReaderOf<OpenJpegReader>,
    ReadBandOf<ReadJpegBand>,
    nullptr,
    CloseReaderOf<CloseJpegReader>,
    EncodeJpegTile,
    TileBitsPerPixel,
    DecodeJpegPreview,
};
