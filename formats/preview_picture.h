// The picture as the window's pane shows it: the source reduced to fit, upright as shown (after a
// JPEG's EXIF turn), its proportions kept. Each format's reader makes it (the row's
// decodePreview, formats/image_format.h) without holding the whole source in memory, on a thread
// of its own (formats/preview_job.h).
#pragma once

#include <cstdint>

// A reduced picture never holds more than this.
const int64_t kPreviewMostBytes = 16ll << 20;

// 24-bit pixels, blue, green and red, rows from the top, each `stride` bytes (a multiple of 4):
// the bits of a top-down 24-bit DIB, drawn as they are.
struct PreviewPicture {
    int32_t width = 0;
    int32_t height = 0;
    int64_t stride = 0;
    uint8_t* pixels = nullptr;
};

// The size a `width` × `height` picture is reduced to so that it fits `fitWidth` × `fitHeight`,
// its proportions kept (each side at least 1 pixel); never larger than the picture itself.
void PreviewSizeFor(int32_t width, int32_t height, int32_t fitWidth, int32_t fitHeight, int32_t* previewWidth,
                    int32_t* previewHeight);

// Where a format's decode puts the reduced picture; every call comes on the decode's thread.
struct PreviewSink {
    void* context = nullptr;
    // The picture's size, as PreviewSizeFor gives it: the sink answers the rows to fill (`stride`
    // bytes apart), or null when it has no memory for them.
    uint8_t* (*begin)(void* context, int32_t width, int32_t height, int64_t stride) = nullptr;
    // Rows [0, rows) of the picture hold their pixels now and keep them: rows are filled from the
    // top, each once (an interlaced PNG tells all its rows at its end), since the window reads
    // them while later ones come.
    void (*progress)(void* context, int32_t rows) = nullptr;
    // Asked every few rows: true when the decode is to end at once.
    bool (*stopped)(void* context) = nullptr;
};

// What a format's decodePreview answers.
enum PreviewResult {
    kPreviewDone = 1,
    kPreviewStopped = 0,    // `stopped` said so
    kPreviewFailed = -1,    // the file can no longer be read, or is no longer the loaded one
    kPreviewNoMemory = -2,  // the sink or the decoder had no memory
    kPreviewDamaged = -3,   // the file turned out damaged: it is refused with the format's text
};
