// Writes a benchmark workload: an uncompressed BMP with a 40-byte header, stored bottom-up,
// whose pixel and pad bytes are pseudo-random (the same file for the same arguments).
//   bench_make_bmp PATH WIDTH HEIGHT BITS
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void Put32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = uint8_t(value >> (8 * i));
}

void Put16(uint8_t* at, uint16_t value) {
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}

// splitmix64: fast, and good enough that no two tiles look alike.
uint64_t Next(uint64_t* state) {
    uint64_t z = (*state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: bench_make_bmp PATH WIDTH HEIGHT BITS\n");
        return 2;
    }
    int64_t width = std::atoll(argv[2]), height = std::atoll(argv[3]);
    int bits = std::atoi(argv[4]);
    if (width <= 0 || height <= 0 || (bits != 24 && bits != 32)) return 2;
    int64_t stride = (width * (bits / 8) + 3) / 4 * 4;
    int64_t pixelBytes = stride * height;
    if (54 + pixelBytes > int64_t(UINT32_MAX)) return 2;

    uint8_t header[54] = {'B', 'M'};
    Put32(&header[2], uint32_t(54 + pixelBytes));
    Put32(&header[10], 54);
    Put32(&header[14], 40);
    Put32(&header[18], uint32_t(width));
    Put32(&header[22], uint32_t(height));
    Put16(&header[26], 1);
    Put16(&header[28], uint16_t(bits));
    Put32(&header[34], uint32_t(pixelBytes));
    Put32(&header[38], 2835);  // 72 dpi
    Put32(&header[42], 2835);

    FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) return 1;
    bool ok = std::fwrite(header, 1, sizeof header, out) == sizeof header;
    uint64_t state = uint64_t(width) * 1000003u + uint64_t(height) * 7919u + uint64_t(bits);
    std::vector<uint8_t> chunk(size_t(1) << 22);
    for (int64_t left = pixelBytes; ok && left > 0;) {
        size_t take = size_t(left < int64_t(chunk.size()) ? left : int64_t(chunk.size()));
        for (size_t i = 0; i < take; i += 8) {
            uint64_t word = Next(&state);
            std::memcpy(&chunk[i], &word, take - i < 8 ? take - i : 8);
        }
        ok = std::fwrite(chunk.data(), 1, take, out) == take;
        left -= int64_t(take);
    }
    if (std::fclose(out) != 0) ok = false;
    return ok ? 0 : 1;
}
