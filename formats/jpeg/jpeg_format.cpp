#include "formats/jpeg/jpeg_format.h"

#include "formats/jpeg/jpeg_reader.h"
#include "formats/jpeg/jpeg_source.h"
#include "formats/jpeg/jpeg_tiles.h"
#include "formats/jpeg/jpeg_writer.h"

namespace {

const char* const kExtensions[] = {".jpeg", ".jpg", ".jpe", ".jfif", nullptr};
// SOI and the first byte of the next marker.
int Recognise(const uint8_t* head, uint32_t length) {
    return length >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
}

int Judge(const char* path, SourceFacts* facts) {
    JpegHeader header;
    int judgement = ReadJpegHeaderOf(path, &header);
    if (judgement == kJpegCannotOpen) return kSourceCannotOpen;
    if (judgement == kJpegDamaged) return kSourceDamaged;
    if (judgement != kJpegReadable) return kSourceRefused;
    JpegFactsOf(header, facts);
    return kSourceAccepted;
}

JpegTileRun* Of(FormatRun* run) { return reinterpret_cast<JpegTileRun*>(run); }

FormatRun* OpenRun(const RunStart& start) { return reinterpret_cast<FormatRun*>(OpenJpegTileRun(start)); }

int PrepareRow(FormatRun* run, int32_t row) { return PrepareJpegRow(Of(run), row); }

int WriteTile(FormatRun* run, int32_t column, int32_t row, const char* tilePath) {
    return CutJpegTile(Of(run), column, row, tilePath);
}

const char* ClosingNote(const FormatRun* run) {
    return JpegClosingNote(reinterpret_cast<const JpegTileRun*>(run));
}

void CloseRun(FormatRun* run) { CloseJpegTileRun(Of(run)); }

// A JPEG tile made from pixels is grey where they are, else three components; alpha is dropped.
int32_t TileBitsPerPixel(PixelLayout layout) { return IsGrey(layout) ? 8 : 24; }

}  // namespace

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
    OpenRun,
    PrepareRow,
    WriteTile,
    ClosingNote,
    CloseRun,
    OpenJpegReader,
    ReadJpegBand,
    CloseJpegReader,
    EncodeJpegTile,
    TileBitsPerPixel,
};
