// The JPEG row's reader and writer, from any file: the load (image/source_image.h), then the row's
// openReader/readBand/closeReader over a block plan of at most 4 × 3 and tiles of 13 × 11, with the
// whole band budget and with a budget of one byte (a band a tile column), and encodeTile on the
// first tile of every band. Checked:
// - the reader serves every band or none: a first band that fails answers kTileSourceDamaged or
//   kTileSourceFailed (never memory, for these small sources), and every later call the same;
// - a source that it serves is one that libjpeg, apart from the code under test, decodes to its
//   end without a warning, and every band is the plan's rectangle of that decode turned upright
//   by the orientation the load judged, pixel for pixel, grey for one component and RGB for
//   three; the one exception is a progressive file whose scans leave the first AC coefficients
//   unfinished, which libjpeg smooths across blocks as it shows it (there only the band's place
//   and size are checked);
// - each encoded tile decodes cleanly at its size, one component where the band is grey;
// - no box is shown and every page block is given back.
#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

// The checker's own decoder: libjpeg, apart from whatever the code under test uses.
#include <jpeglib.h>
#include <jerror.h>

#include "formats/jpeg/jpeg_format.h"
#include "formats/jpeg/jpeg_source.h"
#include "formats/source_load.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/jpeg_checker.h"
#include "image/source_image.h"
#include "image/split_plan.h"

namespace {

std::string gSourcePath;

struct Decoded {
    bool clean = false;
    bool smoothed = false;  // progressive, shown smoothed across blocks
    int32_t width = 0, height = 0, components = 0;
    std::vector<uint8_t> pixels;
};

// The whole file as libjpeg decodes it with its defaults.
Decoded DecodeWhole(const std::vector<uint8_t>& bytes) {
    Decoded decoded;
    jpeg_decompress_struct info;
    JpegChecker error;
    UseJpegChecker(reinterpret_cast<j_common_ptr>(&info), &error);
    if (setjmp(error.back)) {
        jpeg_destroy_decompress(&info);
        return Decoded();
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) longjmp(error.back, 1);
    jpeg_start_decompress(&info);
    // A progressive file is read whole by the start; libjpeg smooths where the first AC
    // coefficients of a component are not all final.
    if (info.progressive_mode && info.coef_bits != nullptr)
        for (int c = 0; c < info.num_components; ++c)
            for (int k = 1; k < 10; ++k) decoded.smoothed |= info.coef_bits[c][k] != 0;
    decoded.width = int32_t(info.output_width);
    decoded.height = int32_t(info.output_height);
    decoded.components = info.output_components;
    const size_t stride = size_t(decoded.width) * size_t(decoded.components);
    decoded.pixels.resize(stride * size_t(decoded.height));
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[1] = {decoded.pixels.data() + stride * info.output_scanline};
        jpeg_read_scanlines(&info, rows, 1);
    }
    jpeg_finish_decompress(&info);
    decoded.clean = error.warnings == 0;
    jpeg_destroy_decompress(&info);
    return decoded;
}

// Pixel (x, y) of the picture as shown, in a stored picture decoded as `decoded`.
const uint8_t* ShownPixel(const Decoded& decoded, int orientation, int32_t x, int32_t y) {
    const bool transpose = orientation >= 5;
    const int32_t shownWidth = transpose ? decoded.height : decoded.width;
    const int32_t shownHeight = transpose ? decoded.width : decoded.height;
    const bool flipX = orientation == 2 || orientation == 3 || orientation == 6 || orientation == 7;
    const bool flipY = orientation == 3 || orientation == 4 || orientation == 7 || orientation == 8;
    const int32_t mx = flipX ? shownWidth - 1 - x : x, my = flipY ? shownHeight - 1 - y : y;
    const int32_t sx = transpose ? my : mx, sy = transpose ? mx : my;
    return decoded.pixels.data() + (size_t(sy) * size_t(decoded.width) + size_t(sx)) * size_t(decoded.components);
}

// The tile encoded from the band's first tile decodes cleanly at its size.
void CheckWriter(const PixelBand& band, int32_t width) {
    PixelBand tile = PartOfBand(band, band.left, band.top, width, band.height);
    TileEncoding encoding;
    encoding.quality = 75;
    EncodedTile out;
    FUZZ_CHECK(kJpegFormat.encodeTile(tile, encoding, &out) == kTileWritten);
    const std::vector<uint8_t> bytes(static_cast<uint8_t*>(out.bytes), static_cast<uint8_t*>(out.bytes) + out.count);
    std::free(out.bytes);
    const Decoded decoded = DecodeWhole(bytes);
    FUZZ_CHECK_MSG(decoded.clean, "an encoded tile does not decode cleanly");
    FUZZ_CHECK(decoded.width == width && decoded.height == band.height);
    FUZZ_CHECK(decoded.components == (band.layout == kPixelsGrey8 ? 1 : 3));
}

void ReadAndCheck(const SourceImage& image, const Decoded& decoded, int orientation, uint64_t budget) {
    RunStart start;
    start.image = &image;
    start.bandBudget = budget;
    const uint8_t* profile = nullptr;
    size_t profileBytes = 0;
    PixelReader* reader = kJpegFormat.openReader(start, &profile, &profileBytes);
    FUZZ_CHECK(reader != nullptr);
    int failure = 0;
    for (int32_t row = 0; row < image.rows && failure == 0; ++row)
        for (int32_t column = 0; column < image.columns && failure == 0;) {
            PixelBand band;
            const int result = kJpegFormat.readBand(reader, row, column, &band);
            if (result != kTileWritten) {
                FUZZ_CHECK_MSG(row == 0 && column == 0, "a band failed after others were served");
                FUZZ_CHECK_MSG(result == kTileSourceDamaged || result == kTileSourceFailed,
                               "a small source's first band failed for memory or a stop");
                failure = result;
                FUZZ_CHECK(kJpegFormat.readBand(reader, row, column, &band) == result);
                break;
            }
            FUZZ_CHECK_MSG(decoded.clean, "bands were served from a file that libjpeg does not decode cleanly");
            FUZZ_CHECK(band.layout == (decoded.components == 1 ? kPixelsGrey8 : kPixelsRgb8));
            FUZZ_CHECK(band.left == TileLeftAt(&image, column) && band.top == TileTopAt(&image, row));
            FUZZ_CHECK(band.height == TileHeightAt(&image, row));
            int32_t end = column, width = 0;
            while (end < image.columns && width < band.width) width += TileWidthAt(&image, end++);
            FUZZ_CHECK_MSG(end > column && width == band.width, "a band is not whole tile columns");
            if (!decoded.smoothed)
                for (int32_t y = 0; y < band.height; ++y)
                    for (int32_t x = 0; x < band.width; ++x) {
                        const uint8_t* got = band.pixels + int64_t(y) * band.stride + int64_t(x) * decoded.components;
                        const uint8_t* want = ShownPixel(decoded, orientation, band.left + x, band.top + y);
                        FUZZ_CHECK_MSG(std::equal(got, got + decoded.components, want),
                                       "a band's pixel differs from the whole file's decode");
                    }
            CheckWriter(band, TileWidthAt(&image, column));
            column = end;
        }
    kJpegFormat.closeReader(reader);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    gSourcePath = FuzzPath("source.jpg");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    WriteWholeFile(gSourcePath, data, size);
    SourceImage image;
    InitSourceImage(&image);
    if (LoadSourceImage(&image, nullptr, gSourcePath.c_str(), 0) && image.format == &kJpegFormat &&
        uint64_t(image.width) * uint64_t(image.height) <= (uint64_t(1) << 20)) {
        JpegHeader header;
        FUZZ_CHECK(ReadJpegHeaderOf(gSourcePath.c_str(), &header) == kJpegReadable);
        const Decoded decoded = DecodeWhole(std::vector<uint8_t>(data, data + size));
        FUZZ_CHECK(!decoded.clean || (decoded.width == header.storedWidth && decoded.height == header.storedHeight));
        PlanByBlocks(&image, std::min(image.width, 4), std::min(image.height, 3));
        if (image.planValid) {
            ReadAndCheck(image, decoded, header.orientation, kBandBudgetBytes);
            ReadAndCheck(image, decoded, header.orientation, 1);
        }
        PlanBySize(&image, 13, 11);
        if (image.planValid && image.columns * image.rows <= 64) ReadAndCheck(image, decoded, header.orientation, 1);
    }
    FUZZ_CHECK(TakeMessageCount() == 0);
    FUZZ_CHECK(OutstandingPageBlocks() == 0);
    return 0;
}
