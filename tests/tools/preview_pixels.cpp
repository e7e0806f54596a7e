// Makes the preview of sources through a preview job (formats/preview_job.h), as the window
// does at a load, from a list of jobs, so that another program can check the pictures with
// independent readers. Each line of the job file, fields separated by tabs:
//   "preview FITW FITH SOURCE OUTPUT": loads SOURCE, runs its preview job to its end reduced to
//     fit FITW × FITH, and writes the picture to OUTPUT as a binary PPM (P6, RGB). Answers
//     "refused" (the load refused it), "nojob", "done W H" (the PPM written), or the job's end
//     otherwise: "stopped", "failed", "nomemory", "damaged".
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "formats/preview_job.h"
#include "formats/source_load.h"
#include "image/source_image.h"
#include "tests/tools/job_lines.h"

namespace {

struct Ended {
    std::mutex lock;
    std::condition_variable changed;
    bool told = false;
};

void OnTold(void* context) {
    Ended* ended = static_cast<Ended*>(context);
    std::lock_guard<std::mutex> hold(ended->lock);
    ended->told = true;
    ended->changed.notify_all();
}

std::string Preview(char** fields) {
    SourceImage image;
    InitSourceImage(&image);
    if (!LoadSourceImage(&image, nullptr, fields[3], 0)) return "refused";
    Ended ended;
    PreviewJob* job = StartPreviewJob(image, std::atoi(fields[1]), std::atoi(fields[2]), OnTold, &ended);
    if (job == nullptr) return "nojob";
    PreviewState state;
    {
        std::unique_lock<std::mutex> hold(ended.lock);
        for (;;) {
            ended.changed.wait(hold, [&] { return ended.told; });
            ended.told = false;
            state = PreviewStateOf(job);
            if (state.ended) break;
        }
    }
    std::string answer;
    switch (state.result) {
        case kPreviewDone: {
            const PreviewPicture& picture = state.picture;
            FILE* out = std::fopen(fields[4], "wb");
            if (out == nullptr) {
                answer = "unwritten";
                break;
            }
            std::fprintf(out, "P6\n%d %d\n255\n", picture.width, picture.height);
            std::vector<uint8_t> row(size_t(picture.width) * 3);
            for (int32_t y = 0; y < picture.height; ++y) {
                const uint8_t* from = picture.pixels + y * picture.stride;
                for (int32_t x = 0; x < picture.width; ++x)
                    for (int c = 0; c < 3; ++c) row[size_t(x) * 3 + c] = from[x * 3 + 2 - c];
                std::fwrite(row.data(), 1, row.size(), out);
            }
            std::fclose(out);
            answer = "done " + std::to_string(picture.width) + " " + std::to_string(picture.height);
            break;
        }
        case kPreviewStopped: answer = "stopped"; break;
        case kPreviewFailed: answer = "failed"; break;
        case kPreviewNoMemory: answer = "nomemory"; break;
        default: answer = "damaged"; break;
    }
    StopPreviewJob(job);
    return answer;
}

}  // namespace

int main(int argc, char** argv) {
    return AnswerJobs<5>(argc, argv, "preview_pixels", [](char** fields, int count) -> std::string {
        if (count == 5 && std::strcmp(fields[0], "preview") == 0) return Preview(fields);
        return "unknown";
    });
}
