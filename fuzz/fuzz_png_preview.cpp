// The PNG row's preview (formats/png/png_preview.h) from any file, mended as its last byte says
// (as for fuzz_png_run), after the load, at a fit and with a stop chosen by the input's size
// (fuzz/preview_harness.h). Checked:
// - every call to the sink: one picture of the size PreviewSizeFor gives, rows told within it and
//   more each time (an interlaced image's whole picture after each pass), all when it is done;
// - never kPreviewFailed for the loaded file, kPreviewStopped only when the stop was asked for,
//   kPreviewNoMemory only for a row wider than the preview's memory;
// - what it refuses as damaged the run's verification refuses too; a picture it shows of a file
//   that the verification refuses is one whose image data's Adler-32 is wrong or whose zlib
//   stream does not end within it (which libspng does not read);
// - a picture it shows equals a one-shot libspng decode of the file to 8-bit RGBA, alpha laid
//   over white, averaged down;
// - no allocation larger than kPreviewMostBytes; no box, every page block given back.
#include <cstdint>
#include <string>
#include <vector>

#include <spng.h>

#include "formats/png/png_format.h"
#include "formats/png/png_source.h"
#include "formats/png/png_verify.h"
#include "formats/source_load.h"
#include "fuzz/preview_harness.h"
#include "platform/files.h"
#include "platform/scoped_file.h"

namespace {

bool NeverStopped(void*) { return false; }

// The file decoded in one go to 8-bit RGBA, every chunk to the end chunk, as RGB over white;
// empty when it does not decode so.
std::vector<uint8_t> ReferenceRgb(const std::vector<uint8_t>& file) {
    std::vector<uint8_t> rgb;
    spng_ctx* ctx = spng_ctx_new(0);
    if (ctx == nullptr) return rgb;
    spng_set_png_buffer(ctx, file.data(), file.size());
    size_t bytes = 0;
    if (spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &bytes) == 0 && bytes <= (64u << 20)) {
        std::vector<uint8_t> rgba(bytes);
        if (spng_decode_image(ctx, rgba.data(), bytes, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) == 0 &&
            spng_decode_chunks(ctx) == 0) {
            rgb.reserve(bytes / 4 * 3);
            for (size_t i = 0; i < bytes; i += 4)
                for (int c = 0; c < 3; ++c) rgb.push_back(uint8_t(OverWhiteOf(rgba[i + c], rgba[i + 3])));
        }
    }
    spng_ctx_free(ctx);
    return rgb;
}

int Verdict(const std::string& path) {
    PngHeader header;
    if (ReadPngHeaderOf(path.c_str(), &header) != kPngReadable) return kPngUnreadable;
    ScopedFile file(OpenFileForReading(path.c_str()));
    int64_t fileBytes = 0;
    if (!file || !GetOpenFileSize(file.get(), &fileBytes)) return kPngUnreadable;
    return VerifyPngSource(file.get(), fileBytes, nullptr, header, NeverStopped, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = FuzzPath("source.png");
    std::vector<uint8_t> file(data, data + size);
    MendPngAsItsLastByteSays(&file);
    WriteWholeFile(path, file);
    SourceImage image;
    if (!LoadedAs(path, &kPngFormat, &image)) return 0;
    FUZZ_CHECK(file.size() > 28);
    const bool interlaced = file[28] != 0;
    const PreviewChoice choice = PreviewChoiceOf(size);
    CheckedPreview checked;
    const int result = RunCheckedPreview(image, choice, interlaced, size_t(kPreviewMostBytes), &checked);
    if (result == kPreviewNoMemory)
        FUZZ_CHECK_MSG(int64_t(image.width) * 4 > kPreviewMostBytes - PreviewReductionBytes(checked.expectedWidth,
                                                                                               checked.expectedHeight),
                       "no memory for a picture of " + std::to_string(image.width) + " x " + std::to_string(image.height));
    if (result == kPreviewDamaged || result == kPreviewDone) {
        const int verdict = Verdict(path);
        FUZZ_CHECK(verdict == kPngVerified || verdict == kPngFoundDamaged);
        if (result == kPreviewDamaged)
            FUZZ_CHECK_MSG(verdict == kPngFoundDamaged, "the preview refused what the verification takes");
        if (result == kPreviewDone && verdict == kPngFoundDamaged) {
            std::vector<uint8_t> mended = file;
            FUZZ_CHECK_MSG(!MendPngAdler(&mended) || mended != file,
                           "a picture shown of a file that the verification refuses, its Adler-32 right");
        }
    }
    if (result == kPreviewDone) {
        const std::vector<uint8_t> reference = ReferenceRgb(file);
        FUZZ_CHECK_MSG(!reference.empty(), "a picture shown of a file that libspng does not decode whole");
        CheckAgainstReference(checked, reference, image.width, image.height);
    }
    FUZZ_CHECK(TakeMessageCount() == 0);
    FUZZ_CHECK(OutstandingPageBlocks() == 0);
    return 0;
}
