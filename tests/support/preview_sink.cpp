/*
 * Records what a decodePreview tells its sink, so that a test can check the picture, the progress
 * and the stops afterwards. The callbacks find their PreviewCatch through the sink's context
 * pointer, so it must stay in place while the sink is in use.
 */
#include "tests/support/preview_sink.h"

#include <cstdio>

#include "formats/image_format.h"
#include "formats/source_load.h"
#include "image/source_image.h"

namespace {

uint8_t* Begin(void* context, int32_t width, int32_t height, int64_t stride) {
    PreviewCatch* caught = static_cast<PreviewCatch*>(context);
    ++caught->begins;
    // A refusal is still counted in `begins`, but leaves the size and pixels as they were.
    if (caught->refuseMemory) return nullptr;
    caught->width = width;
    caught->height = height;
    caught->stride = stride;
    // The fill lets a test notice bytes that the decoder never wrote, row padding included.
    caught->pixels.assign(size_t(stride) * size_t(height), 0xCD);
    return caught->pixels.data();
}

void Progress(void* context, int32_t rows) { static_cast<PreviewCatch*>(context)->progress.push_back(rows); }

bool Stopped(void* context) {
    PreviewCatch* caught = static_cast<PreviewCatch*>(context);
    // With a limit of 2 the first two questions get false and the third true. With -1 questions
    // are not even counted.
    return caught->stopAfterQuestions >= 0 && caught->questions++ >= caught->stopAfterQuestions;
}

}  // namespace

PreviewSink PreviewCatch::Sink() {
    PreviewSink sink;
    sink.context = this;
    sink.begin = Begin;
    sink.progress = Progress;
    sink.stopped = Stopped;
    return sink;
}

std::vector<uint8_t> PreviewCatch::Rgb() const {
    std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) rgb[(size_t(y) * width + x) * 3 + c] = At(x, y)[2 - c];
    return rgb;
}

int DecodePreviewOf(const std::string& path, int32_t fitWidth, int32_t fitHeight, SourceImage* image,
                    PreviewCatch* caught) {
    InitSourceImage(image);
    if (LoadSourceImage(image, nullptr, path.c_str(), 0) != 1) return 0;
    return image->format->decodePreview(*image, fitWidth, fitHeight, caught->Sink());
}

void WritePpm(const std::string& path, int32_t width, int32_t height, const std::vector<uint8_t>& rgb) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return;
    std::fprintf(file, "P6\n%d %d\n255\n", width, height);
    std::fwrite(rgb.data(), 1, rgb.size(), file);
    std::fclose(file);
}
