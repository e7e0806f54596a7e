// The decode of a loaded source's preview (formats/preview_picture.h) on a thread of its own: the
// window starts one at every load and drops it at once when another image is loaded or the window
// ends. The job owns its picture; the window reads the rows ready so far while later rows come.
#pragma once

#include <cstdint>

#include "formats/preview_picture.h"
#include "image/source_image.h"

struct PreviewJob;

// Starts decoding `image` (copied: the record may change while the job runs) reduced to fit
// `fitWidth` × `fitHeight`, with its format's decodePreview. `told(context)` is called on the
// job's thread whenever more rows are ready and once when the job ends (the window posts itself
// a message there). Null when no thread or memory could be had, or the format makes no preview.
PreviewJob* StartPreviewJob(const SourceImage& image, int32_t fitWidth, int32_t fitHeight, void (*told)(void* context),
                            void* context);

// What the job has made so far: its picture (null pixels before its size is known), how many of
// its rows from the top are ready, and its PreviewResult once it has ended (`ended` false while it
// runs). The rows counted ready keep their pixels until the job is stopped.
struct PreviewState {
    PreviewPicture picture;
    int32_t rowsReady = 0;
    bool ended = false;
    int result = kPreviewStopped;
};
PreviewState PreviewStateOf(const PreviewJob* job);

// Ends the job at once (its decode is told to stop, then joined) and frees it with its picture.
void StopPreviewJob(PreviewJob* job);
