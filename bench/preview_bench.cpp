// Times the preview as the window makes it: LoadSourceImage, then a preview job (formats/
// preview_job.h) to its end. For each repetition, one line: the milliseconds from the start of
// the load to the first rows told and to the end, and the picture's size.
//   bench_preview SOURCE FITW FITH [REPS]
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "formats/preview_job.h"
#include "formats/source_load.h"
#include "image/source_image.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Watch {
    std::mutex lock;
    std::condition_variable changed;
    int calls = 0;
    Clock::time_point firstRows{};
    bool sawRows = false;
    PreviewJob* job = nullptr;
};

void OnTold(void* context) {
    Watch* watch = static_cast<Watch*>(context);
    std::lock_guard<std::mutex> hold(watch->lock);
    ++watch->calls;
    watch->changed.notify_all();
}

double Milliseconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_preview SOURCE FITW FITH [REPS]\n");
        return 2;
    }
    const int fitWidth = std::atoi(argv[2]), fitHeight = std::atoi(argv[3]);
    const int reps = argc > 4 ? std::atoi(argv[4]) : 5;
    for (int rep = 0; rep < reps; ++rep) {
        const Clock::time_point start = Clock::now();
        SourceImage image;
        InitSourceImage(&image);
        if (!LoadSourceImage(&image, nullptr, argv[1], 0)) {
            std::printf("refused\n");
            return 1;
        }
        Watch watch;
        PreviewJob* job = StartPreviewJob(image, fitWidth, fitHeight, OnTold, &watch);
        if (job == nullptr) {
            std::printf("nojob\n");
            return 1;
        }
        PreviewState state;
        Clock::time_point firstRows = start;
        {
            std::unique_lock<std::mutex> hold(watch.lock);
            int read = 0;
            for (;;) {
                watch.changed.wait(hold, [&] { return watch.calls > read; });
                read = watch.calls;
                state = PreviewStateOf(job);
                if (state.rowsReady > 0 && firstRows == start) firstRows = Clock::now();
                if (state.ended) break;
            }
        }
        const Clock::time_point end = Clock::now();
        std::printf("first_rows_ms %.1f end_ms %.1f result %d picture %dx%d\n", Milliseconds(start, firstRows),
                    Milliseconds(start, end), state.result, state.picture.width, state.picture.height);
        std::fflush(stdout);
        StopPreviewJob(job);
    }
    return 0;
}
