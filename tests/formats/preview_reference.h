// The reference a preview is held against in the tests: a whole decoded picture (RGB or grey),
// averaged down by the plain rule — a picture pixel is the mean of the source pixels whose
// x × width / sourceWidth and y × height / sourceHeight fall on it — and the distance between
// two pictures.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

inline std::vector<uint8_t> BoxReduced(const std::vector<uint8_t>& pixels, int32_t sourceWidth, int32_t sourceHeight,
                                       int components, int32_t width, int32_t height) {
    std::vector<uint64_t> sums(size_t(width) * height * 3, 0), counts(size_t(width) * height, 0);
    for (int32_t y = 0; y < sourceHeight; ++y)
        for (int32_t x = 0; x < sourceWidth; ++x) {
            const size_t at = size_t(int64_t(y) * height / sourceHeight) * width + size_t(int64_t(x) * width / sourceWidth);
            const uint8_t* p = pixels.data() + (size_t(y) * sourceWidth + x) * components;
            for (int c = 0; c < 3; ++c) sums[at * 3 + c] += p[components == 1 ? 0 : c];
            ++counts[at];
        }
    std::vector<uint8_t> out(sums.size());
    for (size_t i = 0; i < out.size(); ++i) out[i] = uint8_t((sums[i] + counts[i / 3] / 2) / counts[i / 3]);
    return out;
}

struct PictureDistance {
    double mean = 0;
    int most = 0;
};

inline PictureDistance DistanceOf(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    PictureDistance distance;
    if (a.size() != b.size() || a.empty()) {
        distance.mean = distance.most = 255;
        return distance;
    }
    uint64_t total = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const int d = std::abs(int(a[i]) - int(b[i]));
        total += uint64_t(d);
        if (d > distance.most) distance.most = d;
    }
    distance.mean = double(total) / double(a.size());
    return distance;
}
