// A BMP source read as decoded pixels, and tiles written from them. The input is the source
// file; its last bytes choose the plan, the band budget and whether the file is changed after
// the load. Every band of an accepted file, read in the walk's order, must be served while the
// file is unchanged, lie on whole tile columns within the budget (one column at least), and
// hold the pixels worked out here from the file's bytes; the embedded profile must be the
// file's. Each tile of a band is written as a BMP file, which must load again and read back to
// the same pixels and profile. A file changed after the load serves no band.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "formats/bmp/bmp_format.h"
#include "formats/image_format.h"
#include "formats/source_load.h"
#include "fuzz/fuzz_support.h"
#include "image/source_image.h"
#include "image/split_plan.h"

namespace {

// The pixel (x, y) of the picture as shown, worked out from the file's bytes: rows bottom-up
// unless the height is negative, blue-green-red, 32-bit ones through BI_BITFIELDS' masks.
struct Decoded {
    std::vector<uint8_t> file;
    int32_t width = 0, height = 0, bits = 0;
    bool topDown = false;
    uint32_t masks[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0};
    uint32_t pixelOffset = 0;
    uint64_t stride = 0;
};

Decoded DecodeLayout(const std::vector<uint8_t>& file) {
    Decoded d;
    d.file = file;
    const uint32_t infoSize = FieldU32(file, 14);
    const uint32_t compression = FieldU32(file, 30);
    d.width = int32_t(FieldU32(file, 18));
    const int32_t stored = int32_t(FieldU32(file, 22));
    d.topDown = stored < 0;
    d.height = stored < 0 ? -stored : stored;
    d.bits = FieldU16(file, 28);
    d.pixelOffset = FieldU32(file, 10);
    d.stride = (uint64_t(d.width) * (d.bits / 8) + 3) / 4 * 4;
    const bool fields = compression == 3 || compression == 6;
    if (d.bits == 32) {
        if (fields)
            for (int i = 0; i < 3; ++i) d.masks[i] = FieldU32(file, 54 + 4 * i);
        if (infoSize >= 108 || (infoSize >= 56 && fields) || compression == 6) d.masks[3] = FieldU32(file, 66);
    }
    return d;
}

uint8_t ThroughMask(uint32_t pixel, uint32_t mask) {
    if (mask == 0) return 0;
    const uint32_t low = mask & (~mask + 1);
    const uint64_t top = mask / low;
    return uint8_t((uint64_t((pixel & mask) / low) * 255 + top / 2) / top);
}

void ExpectedPixel(const Decoded& d, int32_t x, int32_t y, uint8_t* rgba) {
    const int64_t storedRow = d.topDown ? y : d.height - 1 - y;
    const size_t at = size_t(d.pixelOffset + uint64_t(storedRow) * d.stride + uint64_t(x) * (d.bits / 8));
    if (d.bits == 24) {
        rgba[0] = d.file[at + 2];
        rgba[1] = d.file[at + 1];
        rgba[2] = d.file[at];
        rgba[3] = 255;
        return;
    }
    const uint32_t pixel = FieldU32(d.file, at);
    for (int i = 0; i < 4; ++i) rgba[i] = ThroughMask(pixel, d.masks[i]);
}

// The V5 embedded profile of the file, empty without one.
std::vector<uint8_t> EmbeddedProfile(const std::vector<uint8_t>& file) {
    if (FieldU32(file, 14) < 124 || FieldU32(file, 14 + 56) != 0x4D424544) return {};
    const uint64_t start = 14 + uint64_t(FieldU32(file, 14 + 112));
    const uint64_t bytes = FieldU32(file, 14 + 116);
    FUZZ_CHECK(start + bytes <= file.size());  // the judge took only a profile inside the file
    return std::vector<uint8_t>(file.begin() + ptrdiff_t(start), file.begin() + ptrdiff_t(start + bytes));
}

// Every band of `image` in the walk's order, each handed to `seen` with its tile columns.
template <typename Seen>
void ReadEveryBand(const SourceImage& image, uint64_t budget, const std::vector<uint8_t>& profile, Seen seen) {
    RunStart start;
    start.image = &image;
    start.bandBudget = budget;
    const uint8_t* found = nullptr;
    size_t foundBytes = 0;
    PixelReader* reader = kBitmapFormat.openReader(start, &found, &foundBytes);
    FUZZ_CHECK(reader != nullptr);
    FUZZ_CHECK(std::vector<uint8_t>(found, found + foundBytes) == profile);
    for (int32_t row = 0; row < image.rows; ++row) {
        for (int32_t first = 0; first < image.columns;) {
            PixelBand band;
            FUZZ_CHECK(kBitmapFormat.readBand(reader, row, first, &band) == kTileWritten);
            FUZZ_CHECK(band.layout == image.layout && band.top == TileTopAt(&image, row) &&
                       band.height == TileHeightAt(&image, row) && band.left == TileLeftAt(&image, first));
            int32_t end = first;
            int64_t right = band.left;
            while (end < image.columns && right < int64_t(band.left) + band.width) right += TileWidthAt(&image, end++);
            FUZZ_CHECK(end > first && right == int64_t(band.left) + band.width);
            FUZZ_CHECK(end == first + 1 || uint64_t(band.stride) * uint64_t(band.height) <= budget);
            FUZZ_CHECK(band.stride >= int64_t(band.width) * BytesPerPixel(band.layout));
            seen(band, first, end, found, foundBytes);
            first = end;
        }
    }
    kBitmapFormat.closeReader(reader);
}

void CheckBandPixels(const Decoded& d, const PixelBand& band) {
    const int32_t bytes = BytesPerPixel(band.layout);
    for (int32_t y = 0; y < band.height; ++y)
        for (int32_t x = 0; x < band.width; ++x) {
            uint8_t want[4];
            ExpectedPixel(d, band.left + x, band.top + y, want);
            const uint8_t* got = band.pixels + int64_t(y) * band.stride + int64_t(x) * bytes;
            FUZZ_CHECK_MSG(std::memcmp(got, want, size_t(bytes)) == 0,
                           "pixel " + std::to_string(band.left + x) + "," + std::to_string(band.top + y));
        }
}

// A tile written from `pixels` loads as a BMP of its size and layout and reads back the same.
void CheckWrittenTile(const PixelBand& pixels, const uint8_t* profile, size_t profileBytes) {
    TileEncoding encoding;
    encoding.profile = profile;
    encoding.profileBytes = profileBytes;
    EncodedTile tile;
    FUZZ_CHECK(kBitmapFormat.encodeTile(pixels, encoding, &tile) == kTileWritten);
    const std::string path = FuzzPath("tile.bmp");
    WriteWholeFile(path, static_cast<const uint8_t*>(tile.bytes), tile.count);
    std::free(tile.bytes);
    SourceImage again;
    InitSourceImage(&again);
    FUZZ_CHECK(LoadSourceImage(&again, nullptr, path.c_str(), 0) == 1);
    FUZZ_CHECK(again.width == pixels.width && again.height == pixels.height && again.layout == pixels.layout);
    // One tile of the whole: a plan of two, read as one band of both columns where it can be.
    PlanByBlocks(&again, again.width >= 2 ? 2 : 1, again.width >= 2 ? 1 : 2);
    if (!again.planValid) return;  // a single pixel
    std::vector<uint8_t> wantProfile(profile, profile + profileBytes);
    ReadEveryBand(again, uint64_t(1) << 40, wantProfile, [&](const PixelBand& band, int32_t, int32_t, const uint8_t*, size_t) {
        const int32_t bytes = BytesPerPixel(band.layout);
        for (int32_t y = 0; y < band.height; ++y)
            FUZZ_CHECK(std::memcmp(band.pixels + int64_t(y) * band.stride,
                                   pixels.pixels + int64_t(band.top + y) * pixels.stride + int64_t(band.left) * bytes,
                                   size_t(band.width) * size_t(bytes)) == 0);
    });
    RemovePath(path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const uint8_t choice = data[size - 1], columnsAsked = data[size - 2], rowsAsked = data[size - 3];
    static const std::string path = FuzzPath("source.bmp");
    WriteWholeFile(path, data, size);
    const std::vector<uint8_t> file(data, data + size);
    SourceImage image;
    InitSourceImage(&image);
    if (!LoadSourceImage(&image, nullptr, path.c_str(), 0) || image.format != &kBitmapFormat) return 0;
    FUZZ_CHECK(TakeMessageCount() == 0);
    const Decoded decoded = DecodeLayout(file);
    FUZZ_CHECK(image.layout == (decoded.bits == 32 && decoded.masks[3] != 0 ? kPixelsRgba8 : kPixelsRgb8));
    // Large pictures cost time and say nothing more.
    if (uint64_t(image.width) * uint64_t(image.height) > (1u << 16)) return 0;
    PlanByBlocks(&image, std::min(image.width, 1 + columnsAsked % 4), std::min(image.height, 1 + rowsAsked % 3));
    if (!image.planValid) return 0;
    // A budget of a few pixels makes a band of one column; a large one takes the whole row.
    const uint64_t budgets[] = {1, 48, 300, uint64_t(1) << 40};
    const uint64_t budget = budgets[choice % 4];
    const std::vector<uint8_t> profile = EmbeddedProfile(file);

    if (choice & 0x80) {
        // Rewritten after the load, one byte shorter: no band comes from it.
        WriteWholeFile(path, data, size - 1);
        RunStart start;
        start.image = &image;
        start.bandBudget = budget;
        const uint8_t* found = nullptr;
        size_t foundBytes = 0;
        PixelReader* reader = kBitmapFormat.openReader(start, &found, &foundBytes);
        PixelBand band;
        FUZZ_CHECK(kBitmapFormat.readBand(reader, 0, 0, &band) == kTileSourceFailed);
        kBitmapFormat.closeReader(reader);
        FUZZ_CHECK(OutstandingPageBlocks() == 0);
        return 0;
    }
    ReadEveryBand(image, budget, profile, [&](const PixelBand& band, int32_t first, int32_t end, const uint8_t* found, size_t foundBytes) {
        CheckBandPixels(decoded, band);
        for (int32_t column = first; column < end; ++column) {
            const PixelBand tile = PartOfBand(band, int32_t(TileLeftAt(&image, column)), band.top,
                                              TileWidthAt(&image, column), band.height);
            CheckWrittenTile(tile, found, foundBytes);
        }
    });
    FUZZ_CHECK(TakeMessageCount() == 0);
    FUZZ_CHECK(OutstandingPageBlocks() == 0);
    return 0;
}
