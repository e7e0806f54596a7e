// A sink for a format's decodePreview in the tests: keeps the picture, every progress told, and
// stops after a number of questions when told to.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/preview_picture.h"

struct SourceImage;

struct PreviewCatch {
    int32_t width = 0, height = 0;
    int64_t stride = 0;
    int begins = 0;
    std::vector<uint8_t> pixels;        // as the sink gave them, `stride` a row
    std::vector<int32_t> progress;      // every count of rows told, in order
    int64_t stopAfterQuestions = -1;    // answer `stopped` true from this question on (-1 never)
    int64_t questions = 0;
    bool refuseMemory = false;          // `begin` answers null

    PreviewSink Sink();
    // Pixel (x, y) as blue, green, red.
    const uint8_t* At(int32_t x, int32_t y) const { return pixels.data() + y * stride + int64_t(x) * 3; }
    // The picture as top-down RGB, 3 bytes a pixel and no padding.
    std::vector<uint8_t> Rgb() const;
};

// Loads `path` into `image` (0 when refused) and runs its format's decodePreview into `caught`.
int DecodePreviewOf(const std::string& path, int32_t fitWidth, int32_t fitHeight, SourceImage* image,
                    PreviewCatch* caught);

// Writes an RGB picture as a binary PPM, for an independent reader to compare.
void WritePpm(const std::string& path, int32_t width, int32_t height, const std::vector<uint8_t>& rgb);
