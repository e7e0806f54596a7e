// The JPEG row's preview (formats/jpeg/jpeg_preview.h) from any file, after the load, at a fit
// and with a stop chosen by the input's size (fuzz/preview_harness.h). Checked:
// - every call to the sink: one picture of the size PreviewSizeFor gives for the size as shown,
//   rows told within it and more each time, all of them when it is done;
// - never kPreviewFailed for the loaded file, kPreviewStopped only when the stop was asked for;
//   a file rewritten after the load (one byte shorter) answers kPreviewFailed before any picture;
// - what it refuses as damaged the run refuses too (its coefficients read by ReadJpegCoefficients
//   answer kTileSourceDamaged); a picture it shows of a file that the run refuses is one that
//   libjpeg, apart from the code under test, decodes without a warning (the run refuses more:
//   coefficients no tile can code);
// - no allocation larger than kPreviewMostBytes, except in a progressive file, whose
//   coefficients libjpeg holds whole;
// - no box, every page block given back.
#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

#include "formats/jpeg/jpeg_coefficients.h"
#include "formats/jpeg/jpeg_format.h"
#include "formats/source_load.h"
#include "fuzz/jpeg_checker.h"
#include "fuzz/preview_harness.h"
#include "image/split_plan.h"

namespace {

// True when libjpeg decodes the whole file, at 1/8, to its end without an error or a warning.
bool DecodesCleanly(const std::vector<uint8_t>& bytes) {
    jpeg_decompress_struct info;
    JpegChecker error;
    UseJpegChecker(reinterpret_cast<j_common_ptr>(&info), &error);
    if (setjmp(error.back)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) longjmp(error.back, 1);
    info.scale_num = 1;
    info.scale_denom = 8;
    jpeg_start_decompress(&info);
    std::vector<uint8_t> row(size_t(info.output_width) * size_t(info.output_components));
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&info, rows, 1);
    }
    jpeg_finish_decompress(&info);
    const bool clean = error.warnings == 0;
    jpeg_destroy_decompress(&info);
    return clean;
}

bool IsProgressive(const std::vector<uint8_t>& file) {
    for (size_t i = 0; i + 1 < file.size(); ++i)
        if (file[i] == 0xFF && (file[i + 1] == 0xC2 || file[i + 1] == 0xCA || file[i + 1] == 0xC6 || file[i + 1] == 0xCE))
            return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = FuzzPath("source.jpg");
    const std::vector<uint8_t> file(data, data + size);
    WriteWholeFile(path, file);
    SourceImage image;
    if (!LoadedAs(path, &kJpegFormat, &image)) return 0;
    const PreviewChoice choice = PreviewChoiceOf(size);
    if (size % 5 == 0) {
        WriteWholeFile(path, data, size - 1);
        CheckChangedFileFails(image, choice);
        FUZZ_CHECK(TakeMessageCount() == 0);
        return 0;
    }
    CheckedPreview checked;
    const int result =
        RunCheckedPreview(image, choice, false, IsProgressive(file) ? 0 : size_t(kPreviewMostBytes), &checked);
    FUZZ_CHECK_MSG(result != kPreviewNoMemory, "a small source found no memory");
    // The run holds the whole picture's coefficients: only for pictures of a few megapixels.
    if (result != kPreviewStopped && int64_t(image.width) * image.height <= (int64_t(1) << 22)) {
        PlanByBlocks(&image, std::min(image.width, 2), std::min(image.height, 2));
        if (image.planValid) {
            RunStart start;
            start.image = &image;
            JpegCoefficients coefficients;
            const int run = ReadJpegCoefficients(start, &coefficients);
            ReleaseJpegCoefficients(&coefficients);
            FUZZ_CHECK_MSG(run == kTileWritten || run == kTileSourceDamaged, "the run answered " + std::to_string(run));
            if (result == kPreviewDamaged) FUZZ_CHECK_MSG(run == kTileSourceDamaged, "the preview refused what the run cuts");
            if (result == kPreviewDone && run == kTileSourceDamaged)
                FUZZ_CHECK_MSG(DecodesCleanly(file), "a picture shown of a file that libjpeg warns about");
        }
    }
    FUZZ_CHECK(TakeMessageCount() == 0);
    FUZZ_CHECK(OutstandingPageBlocks() == 0);
    return 0;
}
