// What the preview harnesses share: a sink that checks every call a format's decodePreview makes
// (one picture of the size PreviewSizeFor gives, rows told within it and never fewer than before,
// the stop asked), the choices a harness takes from its input's size, the largest single
// allocation made while the decode runs, and the reference picture a decode that ends is held
// against.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <sanitizer/allocator_interface.h>

#include "formats/image_format.h"
#include "formats/preview_reduce.h"
#include "formats/source_load.h"
#include "fuzz/fuzz_support.h"
#include "image/source_image.h"
#include "tests/formats/preview_reference.h"

// The fit and the stop, from the input's size (so that mutations of its bytes keep them): a fit
// of 1 to 61 by 1 to 47 pixels, and for one input in seven the stop at the n-th question.
struct PreviewChoice {
    int32_t fitWidth, fitHeight;
    int64_t stopAt;  // -1: never
};
inline PreviewChoice PreviewChoiceOf(size_t size) {
    PreviewChoice choice;
    choice.fitWidth = int32_t(1 + size % 61);
    choice.fitHeight = int32_t(1 + (size / 61) % 47);
    choice.stopAt = size % 7 == 0 ? int64_t((size / 7) % 16) : -1;
    return choice;
}

struct CheckedPreview {
    int32_t expectedWidth = 0, expectedHeight = 0;
    bool interlaced = false;  // rows may be told whole more than once
    int64_t stopAt = -1, questions = 0;
    int begins = 0;
    int32_t width = 0, height = 0;
    int64_t stride = 0;
    std::vector<uint8_t> pixels;
    std::vector<int32_t> progress;
};

inline uint8_t* CheckedBegin(void* context, int32_t width, int32_t height, int64_t stride) {
    CheckedPreview* checked = static_cast<CheckedPreview*>(context);
    FUZZ_CHECK_MSG(checked->begins++ == 0, "the picture was begun twice");
    FUZZ_CHECK_MSG(width == checked->expectedWidth && height == checked->expectedHeight,
                   "a picture of " + std::to_string(width) + " x " + std::to_string(height) + ", not " +
                       std::to_string(checked->expectedWidth) + " x " + std::to_string(checked->expectedHeight));
    FUZZ_CHECK(stride % 4 == 0 && stride >= int64_t(width) * 3 && stride * height <= kPreviewMostBytes);
    checked->width = width;
    checked->height = height;
    checked->stride = stride;
    checked->pixels.assign(size_t(stride) * size_t(height), 0);
    return checked->pixels.data();
}

inline void CheckedProgress(void* context, int32_t rows) {
    CheckedPreview* checked = static_cast<CheckedPreview*>(context);
    FUZZ_CHECK_MSG(checked->begins == 1, "rows told before the picture was begun");
    FUZZ_CHECK_MSG(rows > 0 && rows <= checked->height, "rows told: " + std::to_string(rows));
    if (!checked->progress.empty()) {
        const int32_t last = checked->progress.back();
        FUZZ_CHECK_MSG(rows > last || (checked->interlaced && rows == last && rows == checked->height),
                       "rows told " + std::to_string(rows) + " after " + std::to_string(last));
    }
    checked->progress.push_back(rows);
}

inline bool CheckedStopped(void* context) {
    CheckedPreview* checked = static_cast<CheckedPreview*>(context);
    return checked->stopAt >= 0 && checked->questions++ >= checked->stopAt;
}

// The largest single allocation while `watching` is on.
struct AllocationWatch {
    bool watching = false;
    size_t largest = 0;
};
inline AllocationWatch& TheAllocationWatch() {
    static AllocationWatch watch;  // a process-wide record, read by the allocator's hook
    return watch;
}
inline void OnAllocation(const volatile void*, size_t size) {
    AllocationWatch& watch = TheAllocationWatch();
    if (watch.watching && size > watch.largest) watch.largest = size;
}
inline void OnFree(const volatile void*) {}
inline void WatchAllocations() {
    static bool installed = __sanitizer_install_malloc_and_free_hooks(OnAllocation, OnFree) != 0;
    (void)installed;
}

// Loads the file at `path` into `image`: true when it is accepted as one of `format`'s (no box
// shown either way).
inline bool LoadedAs(const std::string& path, const ImageFormat* format, SourceImage* image) {
    InitSourceImage(image);
    const bool loaded = LoadSourceImage(image, nullptr, path.c_str(), 0) && image->format == format;
    if (!loaded) FUZZ_CHECK(TakeMessageCount() == 0);
    return loaded;
}

// The checked sink over `checked`.
inline PreviewSink CheckedSink(CheckedPreview* checked) {
    PreviewSink sink;
    sink.context = checked;
    sink.begin = CheckedBegin;
    sink.progress = CheckedProgress;
    sink.stopped = CheckedStopped;
    return sink;
}

// Checks that the preview of `image`, whose file no longer is the loaded one, fails without a
// picture begun.
inline void CheckChangedFileFails(const SourceImage& image, const PreviewChoice& choice) {
    CheckedPreview changed;
    PreviewSizeFor(image.width, image.height, choice.fitWidth, choice.fitHeight, &changed.expectedWidth,
                   &changed.expectedHeight);
    FUZZ_CHECK(image.format->decodePreview(image, choice.fitWidth, choice.fitHeight, CheckedSink(&changed)) ==
               kPreviewFailed);
    FUZZ_CHECK(changed.begins == 0);
}

// Runs the loaded image's decodePreview with the checked sink; checks what holds for every
// format: a result PreviewResult has, never kPreviewFailed (the file is the loaded one), the stop
// only when it was asked for, a picture begun and all its rows told when it is done, and no
// single allocation larger than `mostAllocation` (0: not checked).
inline int RunCheckedPreview(const SourceImage& image, const PreviewChoice& choice, bool interlaced,
                             size_t mostAllocation, CheckedPreview* checked) {
    PreviewSizeFor(image.width, image.height, choice.fitWidth, choice.fitHeight, &checked->expectedWidth,
                   &checked->expectedHeight);
    checked->interlaced = interlaced;
    checked->stopAt = choice.stopAt;
    const PreviewSink sink = CheckedSink(checked);
    WatchAllocations();
    TheAllocationWatch().largest = 0;
    TheAllocationWatch().watching = true;
    const int result = image.format->decodePreview(image, choice.fitWidth, choice.fitHeight, sink);
    TheAllocationWatch().watching = false;
    if (mostAllocation > 0)
        FUZZ_CHECK_MSG(TheAllocationWatch().largest <= mostAllocation,
                       "an allocation of " + std::to_string(TheAllocationWatch().largest) + " bytes");
    FUZZ_CHECK_MSG(result >= kPreviewDamaged && result <= kPreviewDone, "result " + std::to_string(result));
    FUZZ_CHECK_MSG(result != kPreviewFailed, "the loaded file failed");
    if (result == kPreviewStopped) FUZZ_CHECK_MSG(choice.stopAt >= 0, "stopped without being told");
    if (result == kPreviewDone && checked->expectedWidth == 0) FUZZ_CHECK(checked->begins == 0);  // no pixels
    if (result == kPreviewDone && checked->expectedWidth > 0) {
        FUZZ_CHECK(checked->begins == 1 && !checked->progress.empty());
        FUZZ_CHECK(checked->progress.back() == checked->height);
    }
    return result;
}

// The picture as top-down RGB.
inline std::vector<uint8_t> PictureRgb(const CheckedPreview& checked) {
    std::vector<uint8_t> rgb;
    rgb.reserve(size_t(checked.width) * size_t(checked.height) * 3);
    for (int32_t y = 0; y < checked.height; ++y)
        for (int32_t x = 0; x < checked.width; ++x)
            for (int c = 2; c >= 0; --c) rgb.push_back(checked.pixels[size_t(y * checked.stride + x * 3 + c)]);
    return rgb;
}

// True when the reduction sums every pixel (no sampling): the reference's plain average applies.
inline bool SumsEveryPixel(int32_t width, int32_t height, int32_t previewWidth, int32_t previewHeight) {
    return (width + previewWidth - 1) / previewWidth <= 256 && (height + previewHeight - 1) / previewHeight <= 256;
}

// Checks a done picture against `rgb` (the whole picture as shown, RGB, alpha already over
// white), averaged down: equal within the rounding of a mean.
inline void CheckAgainstReference(const CheckedPreview& checked, const std::vector<uint8_t>& rgb, int32_t width,
                                  int32_t height) {
    if (!SumsEveryPixel(width, height, checked.width, checked.height)) return;
    const PictureDistance distance =
        DistanceOf(PictureRgb(checked), BoxReduced(rgb, width, height, 3, checked.width, checked.height));
    FUZZ_CHECK_MSG(distance.most <= 1, "the picture differs from the reference by " + std::to_string(distance.most));
}

inline uint32_t OverWhiteOf(uint32_t colour, uint32_t alpha) { return (colour * alpha + 255 * (255 - alpha) + 127) / 255; }
