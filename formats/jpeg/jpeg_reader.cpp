/*
 * Serves a JPEG as bands of upright grey or RGB pixels, decoded on demand from coefficients that
 * are read once at opening. ReadJpegBand picks how many tile columns the budget allows, sizes the
 * shared band buffer, and has DecodeBand copy and decode just that region. Errors inside libjpeg
 * come back through the reader's trap as a jump to DecodeBand, and the region is released after
 * each band whatever the outcome. The first failure is stored in the reader and repeated by later
 * reads.
 */
#include "formats/jpeg/jpeg_reader.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include "formats/band_columns.h"
#include "formats/jpeg/jpeg_coefficients.h"
#include "formats/jpeg/jpeg_region.h"
#include "image/source_image.h"
#include "image/split_plan.h"

// Buffers and libjpeg objects used during a decode are fields here, not locals of DecodeBand, so
// that they can still be reached and freed after a jump out of libjpeg.
struct JpegReader {
    const SourceImage* image = nullptr;
    const std::atomic<int32_t>* stop = nullptr;
    uint64_t budget = kBandBudgetBytes;
    JpegCoefficients source;
    int failure = 0;  // what every readBand answers (a TileResult), or 0 while it serves
    J_COLOR_SPACE output = JCS_RGB;
    int components = 3;
    uint8_t* band = nullptr;  // malloc'd, `bandBytes` long
    size_t bandBytes = 0;
    JpegRegion region;
    JpegTrap trap;
};

namespace {

// The colour space a source is served in, or false for one whose pixels have no RGB here.
bool OutputOf(const jpeg_decompress_struct& decoder, J_COLOR_SPACE* output) {
    switch (decoder.jpeg_color_space) {
        case JCS_GRAYSCALE: *output = JCS_GRAYSCALE; return decoder.num_components == 1;
        case JCS_YCbCr:
        case JCS_RGB: *output = JCS_RGB; return decoder.num_components == 3;
        default: return false;  // CMYK, YCCK, a count of components with no colour space
    }
}

// The shown rectangle of tile row `row`'s tile columns [first, end).
PixelRect ShownColumns(const SourceImage* image, int32_t row, int32_t first, int32_t end) {
    PixelRect rect;
    rect.x = int32_t(TileLeftAt(image, first));
    rect.y = int32_t(TileTopAt(image, row));
    // `end` is exclusive, so the right edge is that of column end - 1; the range must hold at
    // least one column.
    rect.width = int32_t(TileLeftAt(image, end - 1) + TileWidthAt(image, end - 1)) - rect.x;
    rect.height = TileHeightAt(image, row);
    return rect;
}

// The band's pixels and the copy that its decode holds.
uint64_t BandBytes(const JpegReader* reader, const PixelRect& shown) {
    const JpegCoefficients& source = reader->source;
    const PixelRect stored = StoredRect(source.turn, shown, source.header.storedWidth, source.header.storedHeight);
    const PixelRect around = Surroundings(source, stored);
    // The last term is the one-row buffer that DecodeRegionShown allocates, as wide as the
    // surroundings rather than the shown rectangle.
    return uint64_t(shown.width) * uint64_t(shown.height) * uint64_t(reader->components) +
           RegionWorkingBytes(source, around) + uint64_t(around.width) * uint64_t(reader->components);
}

// Decodes `shown` into the reader's band, which holds it.
int DecodeBand(JpegReader* reader, const PixelRect& shown) {
    // Returns 0 when set and nonzero when libjpeg jumps back. It must precede StartRegion, whose
    // libjpeg calls can already fail. Nothing is freed here: ReadJpegBand releases the region on
    // this path too.
    if (setjmp(reader->trap.jump)) {
        if (reader->trap.stopped) return kTileStopped;
        // The copy is made of coefficients already read whole: nothing else of it can fail.
        return reader->trap.outOfMemory ? kTileMemoryFailed : kTileSourceFailed;
    }
    const JpegCoefficients& source = reader->source;
    const PixelRect stored = StoredRect(source.turn, shown, source.header.storedWidth, source.header.storedHeight);
    const PixelRect around = Surroundings(source, stored);
    StartRegion(source, around, &reader->trap, reader->stop, &reader->region);
    // This has to sit between the two calls: StartRegion sets the source's own colour space as
    // output, and DecodeRegionShown starts the decoder, which fixes the number of components per
    // pixel.
    reader->region.decoder.out_color_space = reader->output;
    const int64_t stride = int64_t(shown.width) * reader->components;
    return DecodeRegionShown(source, around, shown, &reader->region, reader->band, stride) ? kTileWritten
                                                                                           : kTileMemoryFailed;
}

}  // namespace

JpegReader* OpenJpegReader(const RunStart& start, const uint8_t** profile, size_t* profileBytes) {
    *profile = nullptr;
    *profileBytes = 0;
    JpegReader* reader = new JpegReader;
    reader->image = start.image;
    reader->stop = start.stop;
    reader->budget = start.bandBudget;
    // Setting the trap once is enough for all bands: libjpeg's create calls clear the object but
    // keep its error manager, and destroying the object leaves it in place.
    SetJpegTrap(reinterpret_cast<j_common_ptr>(&reader->region.copier), &reader->trap);
    SetJpegTrap(reinterpret_cast<j_common_ptr>(&reader->region.decoder), &reader->trap);
    const int read = ReadJpegCoefficients(start, &reader->source);
    if (read != kTileWritten) {
        // A failed opening still returns a reader, which the caller must close; ReadJpegBand then
        // answers this code.
        reader->failure = read;
        return reader;
    }
    if (!OutputOf(reader->source.decoder, &reader->output)) {
        reader->failure = kTileSourceFailed;
        return reader;
    }
    reader->components = reader->output == JCS_GRAYSCALE ? 1 : 3;
    // The profile is lent, not copied: the pointer leads into the reader's own vector and is good
    // until CloseJpegReader.
    const std::vector<uint8_t>& icc = reader->source.kept.icc;
    if (!icc.empty()) {
        *profile = icc.data();
        *profileBytes = icc.size();
    }
    return reader;
}

int ReadJpegBand(JpegReader* reader, int32_t row, int32_t firstColumn, PixelBand* band) {
    if (reader->failure != 0) return reader->failure;
    if (reader->stop != nullptr && reader->stop->load() != 0) return reader->failure = kTileStopped;
    const SourceImage* image = reader->image;
    if (row < 0 || row >= image->rows || firstColumn < 0 || firstColumn >= image->columns)
        return reader->failure = kTileSourceFailed;
    // The callback prices a candidate column range by its output pixels plus the working memory of
    // its decode, which depends on the turned and widened stored rectangle, not just on the shown
    // size.
    const int32_t end = BandEndColumn(firstColumn, image->columns, reader->budget, [&](int32_t first, int32_t last) {
        return BandBytes(reader, ShownColumns(image, row, first, last));
    });
    const PixelRect shown = ShownColumns(image, row, firstColumn, end);
    const size_t bytes = size_t(shown.width) * size_t(shown.height) * size_t(reader->components);
    // The buffer only grows. The old one is freed before the new one is allocated, so the two
    // never exist together, and its contents are not needed. On failure bandBytes drops to 0 to
    // match the null pointer.
    if (bytes > reader->bandBytes) {
        std::free(reader->band);
        reader->band = static_cast<uint8_t*>(std::malloc(bytes));
        reader->bandBytes = reader->band != nullptr ? bytes : 0;
        if (reader->band == nullptr) return reader->failure = kTileMemoryFailed;
    }
    const int decoded = DecodeBand(reader, shown);
    // Must run before the result is looked at, since a stopped or failed decode also leaves
    // objects and buffers behind, and the next band starts the same region afresh.
    ReleaseRegion(&reader->region);
    if (decoded != kTileWritten) return reader->failure = decoded;
    *band = PixelBand();
    band->layout = reader->components == 1 ? kPixelsGrey8 : kPixelsRgb8;
    band->left = shown.x;
    band->top = shown.y;
    band->width = shown.width;
    band->height = shown.height;
    // Rows are packed without padding: 100 RGB pixels give a stride of 300 bytes.
    band->stride = int64_t(shown.width) * reader->components;
    // Still owned by the reader: the next ReadJpegBand may overwrite or free these pixels.
    band->pixels = reader->band;
    return kTileWritten;
}

void CloseJpegReader(JpegReader* reader) {
    if (reader == nullptr) return;
    // Harmless after a band has already released the region, and needed for the band buffer's
    // siblings if none has.
    ReleaseRegion(&reader->region);
    ReleaseJpegCoefficients(&reader->source);
    std::free(reader->band);
    delete reader;
}
