// A row's entries made from a format's own typed functions. Each format keeps its run (and its
// reader) in a record of its own, which the table sees only behind the names FormatRun and
// PixelReader (formats/image_format.h); these turn a function of the record into the row's entry,
// so that no format writes the casts again:
//
//     OpenRunOf<OpenPngTileRun>, PrepareRowOf<PreparePngBand>, WriteTileOf<CutPngTile>, ...
#pragma once

#include <cstdint>

#include "formats/image_format.h"

namespace row_adapters {

// The record that a format's function takes first (const where it takes it so).
template <typename Function>
struct RecordOf;
template <typename Result, typename Record, typename... Rest>
struct RecordOf<Result (*)(Record*, Rest...)> {
    using type = Record;
};
template <auto function>
using Record = typename RecordOf<decltype(function)>::type;

}  // namespace row_adapters

template <auto open>
FormatRun* OpenRunOf(const RunStart& start) {
    return reinterpret_cast<FormatRun*>(open(start));
}

template <auto prepare>
int PrepareRowOf(FormatRun* run, int32_t row) {
    return prepare(reinterpret_cast<row_adapters::Record<prepare>*>(run), row);
}

template <auto write>
int WriteTileOf(FormatRun* run, int32_t column, int32_t row, const char* tilePath) {
    return write(reinterpret_cast<row_adapters::Record<write>*>(run), column, row, tilePath);
}

template <auto note>
const char* ClosingNoteOf(const FormatRun* run) {
    return note(reinterpret_cast<row_adapters::Record<note>*>(run));
}

template <auto close>
void CloseRunOf(FormatRun* run) {
    close(reinterpret_cast<row_adapters::Record<close>*>(run));
}

template <auto open>
PixelReader* OpenReaderOf(const RunStart& start, const uint8_t** profile, size_t* profileBytes) {
    return reinterpret_cast<PixelReader*>(open(start, profile, profileBytes));
}

template <auto read>
int ReadBandOf(PixelReader* reader, int32_t row, int32_t firstColumn, PixelBand* band) {
    return read(reinterpret_cast<row_adapters::Record<read>*>(reader), row, firstColumn, band);
}

template <auto verdict>
int VerdictOf(PixelReader* reader, bool wait) {
    return verdict(reinterpret_cast<row_adapters::Record<verdict>*>(reader), wait);
}

template <auto close>
void CloseReaderOf(PixelReader* reader) {
    close(reinterpret_cast<row_adapters::Record<close>*>(reader));
}
