// Small PNG files for the tests, written by libspng from pixels that tell every byte apart.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PngShape {
    int32_t width = 4;
    int32_t height = 3;
    int bitDepth = 8;
    int colorType = 2;  // 0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGBA
    bool interlaced = false;
    uint32_t seed = 1;
    int level = 0;  // zlib level: 0 stores the rows, so that the file's size follows its pixels
    uint32_t iccpBytes = 0;   // a colour profile (iCCP) of this many pseudo-random bytes, or none
    bool background = false;  // a background colour (bKGD)
};

// The profile that MakePng writes for `shape`.
std::vector<uint8_t> PngProfile(const PngShape& shape);

// The decoded rows of a shape's image, packed as the file stores them, top row first.
std::vector<uint8_t> PngPixels(const PngShape& shape);

std::vector<uint8_t> MakePng(const PngShape& shape);

// The decoded rows (packed, top row first) and the header of a PNG file; empty when it cannot be
// decoded whole, up to its end chunk.
struct DecodedPng {
    int32_t width = 0, height = 0, bitDepth = 0, colorType = 0, interlaced = 0;
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> iccp;  // the colour profile, when there is one
    bool hasBackground = false;
};
DecodedPng DecodePng(const std::vector<uint8_t>& file);

// The region of packed rows `pixels` (`width` wide), repacked from its left edge.
std::vector<uint8_t> PackedRegion(const std::vector<uint8_t>& pixels, int32_t width, int bitsPerPixel,
                                  int32_t left, int32_t top, int32_t regionWidth, int32_t regionHeight);

// A chunk of a PNG file: where it starts (its length field) and its type.
struct PngChunkAt {
    size_t offset = 0;
    uint32_t length = 0;
    std::string type;
};
std::vector<PngChunkAt> ListPngChunks(const std::vector<uint8_t>& file);

// Whether `file` ends with its end chunk, whole: a PNG whose end chunk is cut short, or which
// has anything after it, is refused by the verification as damaged.
bool EndsWithWholeEndChunk(const std::vector<uint8_t>& file);

// Writes the right CRC of `chunk` into `file`.
void MendPngCrc(std::vector<uint8_t>* file, const PngChunkAt& chunk);

// `file` with a chunk of `type` holding `data` (with its right CRC) right after IHDR.
std::vector<uint8_t> WithPngChunk(const std::vector<uint8_t>& file, const char* type, const std::vector<uint8_t>& data);

// A source large enough that its tiles are written before its verification has ended: stored
// rows, 8.7 MB.
extern const PngShape kLargePngShape;

// The damaged files that a run must refuse before any tile (`kind` one of kDamagedPngKinds): the
// first band decodes, and only a check further on gives the damage away. Stored rows of `shape`.
std::vector<uint8_t> DamagedPng(const std::string& kind, const PngShape& shape);
extern const char* const kDamagedPngKinds[6];
