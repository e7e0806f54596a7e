/*
 * Runs a format's preview decode on its own thread and lets another thread look at the picture
 * while it grows. Decode hands the format a sink: BeginPicture allocates the picture, TellRows
 * publishes finished rows, and Stopped passes on the request to end. No lock is used: data is
 * written first and then published by a release store to `rowsReady` or `ended`, which
 * PreviewStateOf reads with acquire. StopPreviewJob joins the thread before it frees anything.
 */
#include "formats/preview_job.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include "formats/image_format.h"
#include "platform/threads.h"

struct PreviewJob {
    SourceImage image;
    int32_t fitWidth = 0, fitHeight = 0;
    void (*told)(void* context) = nullptr;
    void* context = nullptr;
    ThreadHandle thread = nullptr;
    std::atomic<int32_t> stop{0};

    // Written by the job's thread before it tells the rows or the end; read by the window.
    PreviewPicture picture;
    std::atomic<int32_t> rowsReady{0};
    std::atomic<int32_t> ended{0};
    int result = kPreviewStopped;  // valid once `ended` is set
};

namespace {

uint8_t* BeginPicture(void* context, int32_t width, int32_t height, int64_t stride) {
    PreviewJob* job = static_cast<PreviewJob*>(context);
    // A second call is refused, since the pixels of the first may already be in a reader's hands.
    // The stride must hold three bytes a pixel, and the whole picture must stay within
    // kPreviewMostBytes.
    if (job->picture.pixels != nullptr || width <= 0 || height <= 0 || stride < int64_t(width) * 3 ||
        stride * height > kPreviewMostBytes)
        return nullptr;
    uint8_t* pixels = static_cast<uint8_t*>(std::calloc(size_t(stride * height), 1));
    if (pixels == nullptr) return nullptr;
    job->picture.width = width;
    job->picture.height = height;
    job->picture.stride = stride;
    job->picture.pixels = pixels;
    return pixels;
}

void TellRows(void* context, int32_t rows) {
    PreviewJob* job = static_cast<PreviewJob*>(context);
    // A reader trusts this count to stay inside the buffer, so it is cut to the height.
    if (rows > job->picture.height) rows = job->picture.height;
    job->rowsReady.store(rows, std::memory_order_release);
    job->told(job->context);
}

bool Stopped(void* context) { return static_cast<PreviewJob*>(context)->stop.load(std::memory_order_relaxed) != 0; }

int Decode(void* argument) {
    PreviewJob* job = static_cast<PreviewJob*>(argument);
    PreviewSink sink;
    sink.context = job;
    sink.begin = BeginPicture;
    sink.progress = TellRows;
    sink.stopped = Stopped;
    int result;
    try {
        result = job->image.format->decodePreview(job->image, job->fitWidth, job->fitHeight, sink);
    } catch (const std::bad_alloc&) {
        result = kPreviewNoMemory;
    }
    // A stop wins over whatever the decode answered, even a finished picture.
    if (Stopped(job)) result = kPreviewStopped;
    job->result = result;
    // Must come after `result` is written: whoever sees `ended` set reads `result` without a lock.
    job->ended.store(1, std::memory_order_release);
    job->told(job->context);
    return 1;
}

}  // namespace

// 4000 × 3000 into 800 × 800: the width meets its limit first, and the height is (3000 × 800 × 2 +
// 4000) / 8000 = 600.
void PreviewSizeFor(int32_t width, int32_t height, int32_t fitWidth, int32_t fitHeight, int32_t* previewWidth,
                    int32_t* previewHeight) {
    if (width <= 0 || height <= 0 || fitWidth <= 0 || fitHeight <= 0) {
        *previewWidth = *previewHeight = 0;
        return;
    }
    if (width <= fitWidth && height <= fitHeight) {
        *previewWidth = width;
        *previewHeight = height;
        return;
    }
    // The side that meets its limit first decides; the other is rounded to the nearest pixel.
    if (int64_t(width) * fitHeight >= int64_t(height) * fitWidth) {
        *previewWidth = fitWidth;
        *previewHeight = int32_t((int64_t(height) * fitWidth * 2 + width) / (int64_t(width) * 2));
    } else {
        *previewHeight = fitHeight;
        *previewWidth = int32_t((int64_t(width) * fitHeight * 2 + height) / (int64_t(height) * 2));
    }
    // A very thin picture can round to nothing: 10000 × 3 into 100 × 100 gives a height of 0,
    // raised to 1 here.
    if (*previewWidth < 1) *previewWidth = 1;
    if (*previewHeight < 1) *previewHeight = 1;
}

PreviewJob* StartPreviewJob(const SourceImage& image, int32_t fitWidth, int32_t fitHeight, void (*told)(void* context),
                            void* context) {
    if (!image.loaded || image.format == nullptr || image.format->decodePreview == nullptr || told == nullptr ||
        fitWidth <= 0 || fitHeight <= 0)
        return nullptr;
    PreviewJob* job = new (std::nothrow) PreviewJob;
    if (job == nullptr) return nullptr;
    job->image = image;
    job->fitWidth = fitWidth;
    job->fitHeight = fitHeight;
    job->told = told;
    job->context = context;
    // The thread reads the job at once, so every field it uses is set before this.
    job->thread = StartThread(Decode, job);
    if (job->thread == nullptr) {
        delete job;
        return nullptr;
    }
    return job;
}

PreviewState PreviewStateOf(const PreviewJob* job) {
    PreviewState state;
    if (job == nullptr) return state;
    // `ended` is read before `rowsReady`: once the end is seen, the count read next is the final
    // one. The other way round, an ended job could come with an older count.
    state.ended = job->ended.load(std::memory_order_acquire) != 0;
    state.rowsReady = job->rowsReady.load(std::memory_order_acquire);
    if (state.ended) state.result = job->result;
    // Before either sign BeginPicture may still be writing these fields. The copy shares the job's
    // pixels, so it must not be used after StopPreviewJob.
    if (state.rowsReady > 0 || state.ended) state.picture = job->picture;
    return state;
}

void StopPreviewJob(PreviewJob* job) {
    if (job == nullptr) return;
    job->stop.store(1, std::memory_order_relaxed);
    // Until the join returns, the decode may still write pixels and call `told`, so `context` must
    // stay valid up to here.
    JoinThread(job->thread);
    std::free(job->picture.pixels);
    delete job;
}
