// The BMP row's preview (formats/bmp/bmp_preview.h) from any file, after the load, at a fit and
// with a stop chosen by the input's size (fuzz/preview_harness.h). Checked:
// - every call to the sink: one picture of the size PreviewSizeFor gives, rows told within it and
//   more each time, all of them when it is done;
// - never kPreviewFailed nor kPreviewDamaged for the loaded file (a bitmap that loads has every
//   row), kPreviewStopped only when the stop was asked for; a file rewritten after the load (one
//   byte shorter) answers kPreviewFailed before any picture;
// - the picture equals the BMP reader's pixels of the whole picture (its bands of a plan of at
//   most 2 × 2 tiles), alpha laid over white, averaged down;
// - no allocation larger than kPreviewMostBytes; no box, every page block given back.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/bmp/bmp_format.h"
#include "formats/source_load.h"
#include "fuzz/preview_harness.h"
#include "image/split_plan.h"

namespace {

// The whole picture as the reader serves it (the bands of a plan of at most 2 × 2 tiles), as RGB
// over white; empty when the picture has no plan (1 × 1) or the reader serves no band.
std::vector<uint8_t> ReaderRgb(SourceImage* image) {
    PlanByBlocks(image, std::min(image->width, 2), std::min(image->height, 2));
    if (!image->planValid) return std::vector<uint8_t>();
    std::vector<uint8_t> rgb(size_t(image->width) * size_t(image->height) * 3);
    RunStart start;
    start.image = image;
    const uint8_t* profile = nullptr;
    size_t profileBytes = 0;
    PixelReader* reader = kBitmapFormat.openReader(start, &profile, &profileBytes);
    for (int32_t row = 0; row < image->rows && !rgb.empty(); ++row)
        for (int32_t column = 0; column < image->columns;) {
            PixelBand band;
            if (kBitmapFormat.readBand(reader, row, column, &band) != kTileWritten) {
                FUZZ_CHECK_MSG(row == 0 && column == 0, "the reader failed after serving bands");
                rgb.clear();
                break;
            }
            const int bytes = BytesPerPixel(band.layout);
            for (int32_t y = 0; y < band.height; ++y)
                for (int32_t x = 0; x < band.width; ++x) {
                    const uint8_t* p = band.pixels + y * band.stride + int64_t(x) * bytes;
                    uint8_t* to = &rgb[(size_t(band.top + y) * size_t(image->width) + size_t(band.left + x)) * 3];
                    for (int c = 0; c < 3; ++c) to[c] = uint8_t(bytes == 4 ? OverWhiteOf(p[c], p[3]) : p[c]);
                }
            while (column < image->columns && TileLeftAt(image, column) < band.left + int64_t(band.width)) ++column;
        }
    kBitmapFormat.closeReader(reader);
    return rgb;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = FuzzPath("source.bmp");
    WriteWholeFile(path, data, size);
    SourceImage image;
    if (!LoadedAs(path, &kBitmapFormat, &image)) return 0;
    const PreviewChoice choice = PreviewChoiceOf(size);
    if (size % 5 == 0) {
        WriteWholeFile(path, data, size - 1);
        CheckChangedFileFails(image, choice);
        return 0;
    }
    CheckedPreview checked;
    const int result = RunCheckedPreview(image, choice, false, size_t(kPreviewMostBytes), &checked);
    FUZZ_CHECK_MSG(result == kPreviewDone || result == kPreviewStopped, "result " + std::to_string(result));
    // Large pictures cost time and say nothing more.
    if (result == kPreviewDone && checked.width > 0 && uint64_t(image.width) * uint64_t(image.height) <= (1u << 18)) {
        const std::vector<uint8_t> reference = ReaderRgb(&image);
        FUZZ_CHECK_MSG(!reference.empty() || !image.planValid, "the reader serves no band of a bitmap the preview shows");
        if (!reference.empty()) CheckAgainstReference(checked, reference, image.width, image.height);
    }
    FUZZ_CHECK(TakeMessageCount() == 0);
    FUZZ_CHECK(OutstandingPageBlocks() == 0);
    return 0;
}
