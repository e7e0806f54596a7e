// JPEG files for the tests, written by libjpeg from smooth pictures with some texture, and read
// back by it; EXIF blocks made with libexif.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct JpegShape {
    int32_t width = 64;
    int32_t height = 48;
    int components = 3;     // 1 grey, 3 YCbCr (from RGB), 4 CMYK (or YCCK)
    bool ycck = false;      // 4 components stored as YCCK
    int h = 2, v = 2;       // the first component's sampling; the others 1 × 1
    bool progressive = false;
    bool arithmetic = false;
    int restartRows = 0;
    int quality = 90;
    bool jfif = true;
    int densityUnit = 1, xDensity = 300, yDensity = 150;
    std::vector<uint8_t> icc;   // written when not empty
    std::vector<uint8_t> exif;  // an APP1 payload, written when not empty
    uint32_t seed = 1;
};

// The picture a shape encodes: `components` samples a pixel (RGB, grey or CMYK), top row first.
std::vector<uint8_t> JpegPixels(const JpegShape& shape);

std::vector<uint8_t> MakeJpeg(const JpegShape& shape);

// A 17 × 17 arithmetic-coded JPEG that a fuzzer made, its components sampled 2 × 2, 1 × 1 and
// 1 × 3: 2 does not divide the largest vertical factor, 3, and libjpeg cannot decompress it
// ("Fractional sampling not implemented yet").
std::vector<uint8_t> FractionalSamplingJpeg();

// `file` with its frame's sampling factors replaced, one byte a component (h << 4 | v), in order.
std::vector<uint8_t> WithSampling(const std::vector<uint8_t>& file, const std::vector<uint8_t>& factors);

// A decoded JPEG (RGB for YCbCr and RGB files, grey, CMYK for CMYK and YCCK); empty pixels when
// libjpeg fails or warns.
struct DecodedJpeg {
    int32_t width = 0, height = 0, components = 0;
    bool progressive = false, arithmetic = false;
    int colorSpace = 0;  // the file's J_COLOR_SPACE
    int h[4] = {0, 0, 0, 0}, v[4] = {0, 0, 0, 0};
    std::vector<uint16_t> quant[4];  // the components' quantisation tables, natural order
    std::vector<uint8_t> icc;
    std::vector<uint8_t> exif;  // the first APP1 "Exif" payload
    bool jfif = false, adobe = false;
    int densityUnit = 0, xDensity = 0, yDensity = 0;
    std::vector<uint8_t> pixels;
};
DecodedJpeg DecodeJpeg(const std::vector<uint8_t>& file, bool fancyUpsampling);

// The picture turned upright as EXIF orientation `orientation` says.
std::vector<uint8_t> Upright(const std::vector<uint8_t>& pixels, int32_t width, int32_t height, int components,
                             int orientation, int32_t* shownWidth, int32_t* shownHeight);

// A region of a picture.
std::vector<uint8_t> Region(const std::vector<uint8_t>& pixels, int32_t width, int components, int32_t left,
                            int32_t top, int32_t regionWidth, int32_t regionHeight);

// An EXIF block ("Exif\0\0" first) with orientation `orientation` in IFD0, PixelXDimension and
// PixelYDimension, and with `thumbnail` an IFD1 holding a small JPEG thumbnail.
std::vector<uint8_t> MakeExif(int orientation, int32_t width, int32_t height, bool thumbnail);

// What libexif reads of a block: orientation (0 for none), pixel dimensions (0 for none), and
// whether IFD1 or a thumbnail is present.
struct ExifFacts {
    int orientation = 0;
    int32_t pixelX = 0, pixelY = 0;
    bool ifd1 = false;
};
ExifFacts ReadExif(const std::vector<uint8_t>& exif);
