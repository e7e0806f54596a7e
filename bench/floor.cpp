// The floor: the least work that any cutter of this program's tiles must do. It maps the
// source, copies each tile's rows into one buffer behind the tile's headers and writes each
// tile file with one write(). Its tiles are the reference that every tolvek run is compared
// with byte for byte, so it writes exactly what tolvek writes: the same grid, the same names,
// the source's 40-byte info header with the tile's width, height and image size put in, rows
// bottom-up, padded with zeros to a multiple of 4 bytes.
//   bench_floor SOURCE.bmp OUTFOLDER size TILEWIDTH TILEHEIGHT
//   bench_floor SOURCE.bmp OUTFOLDER blocks COLUMNS ROWS
// Only the workloads of the benchmark (a 40-byte header, 24 or 32 bits, bottom-up) are taken.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

uint32_t Get32(const uint8_t* at) { return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24; }

void Put32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = uint8_t(value >> (8 * i));
}

// One direction of the grid: how many tiles, the regular length, the last tile's length.
struct Axis {
    int64_t count, regular, last;
};

Axis BySize(int64_t extent, int64_t requested) {
    if (requested >= extent) return {1, extent, extent};
    int64_t remainder = extent % requested;
    return {extent / requested + (remainder != 0), requested, remainder != 0 ? remainder : requested};
}

Axis ByBlocks(int64_t extent, int64_t count) { return {count, extent / count, extent / count + extent % count}; }

// "[07]": as many digits as the count has, at least two; two again from a million on.
std::string Bracket(int64_t count, int64_t number) {
    int digits = count >= 1000000 ? 2 : count >= 100000 ? 6 : count >= 10000 ? 5 : count >= 1000 ? 4 : count >= 100 ? 3 : 2;
    char text[32];
    std::snprintf(text, sizeof text, "[%0*lld]", digits, static_cast<long long>(number));
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: bench_floor SOURCE OUTFOLDER size|blocks A B\n");
        return 2;
    }
    int fd = open(argv[1], O_RDONLY);
    struct stat info;
    if (fd < 0 || fstat(fd, &info) != 0) return 1;
    size_t fileBytes = size_t(info.st_size);
    const uint8_t* file = static_cast<const uint8_t*>(mmap(nullptr, fileBytes, PROT_READ, MAP_PRIVATE, fd, 0));
    if (file == MAP_FAILED) return 1;
    madvise(const_cast<uint8_t*>(file), fileBytes, MADV_SEQUENTIAL);

    int64_t width = int32_t(Get32(file + 18)), height = int32_t(Get32(file + 22));
    int64_t bytesPerPixel = (file[28] | file[29] << 8) / 8;
    uint32_t pixelOffset = Get32(file + 10);
    if (Get32(file + 14) != 40 || pixelOffset != 54 || width <= 0 || height <= 0) return 2;
    int64_t sourceStride = (width * bytesPerPixel + 3) / 4 * 4;

    bool blocks = std::strcmp(argv[3], "blocks") == 0;
    int64_t a = std::atoll(argv[4]), b = std::atoll(argv[5]);
    Axis columns = blocks ? ByBlocks(width, a) : BySize(width, a);
    Axis rows = blocks ? ByBlocks(height, b) : BySize(height, b);

    std::string base(argv[1]);
    base = base.substr(base.rfind('/') + 1);
    base = base.substr(0, base.rfind('.'));
    std::string folder = std::string(argv[2]) + "/" + base;

    int64_t largest = std::max(columns.regular, columns.last) * bytesPerPixel;
    largest = (largest + 3) / 4 * 4 * std::max(rows.regular, rows.last);
    std::vector<uint8_t> buffer(size_t(54 + largest));
    uint8_t* pixels = buffer.data() + 54;

    for (int64_t row = 0; row < rows.count; ++row) {
        int64_t tileHeight = row == rows.count - 1 ? rows.last : rows.regular;
        // Stored rows run bottom-up; the image's last row of tiles holds its bottom rows.
        int64_t bottom = row == rows.count - 1 ? 0 : rows.last + (rows.count - row - 2) * rows.regular;
        std::string rowName = folder + (rows.count > 1 ? Bracket(rows.count, row + 1) : "");
        for (int64_t column = 0; column < columns.count; ++column) {
            int64_t tileWidth = column == columns.count - 1 ? columns.last : columns.regular;
            int64_t rowBytes = tileWidth * bytesPerPixel, stride = (rowBytes + 3) / 4 * 4;
            int64_t tileBytes = stride * tileHeight;
            const uint8_t* from = file + pixelOffset + bottom * sourceStride + column * columns.regular * bytesPerPixel;
            for (int64_t i = 0; i < tileHeight; ++i) {
                std::memcpy(pixels + i * stride, from + i * sourceStride, size_t(rowBytes));
                std::memset(pixels + i * stride + rowBytes, 0, size_t(stride - rowBytes));
            }
            uint8_t* header = buffer.data();
            header[0] = 'B';
            header[1] = 'M';
            Put32(header + 2, uint32_t(54 + tileBytes));
            Put32(header + 6, 0);
            Put32(header + 10, 54);
            std::memcpy(header + 14, file + 14, 40);
            Put32(header + 18, uint32_t(tileWidth));
            Put32(header + 22, uint32_t(tileHeight));
            Put32(header + 34, uint32_t(tileBytes));

            std::string path = rowName + (columns.count > 1 ? Bracket(columns.count, column + 1) : "") + ".bmp";
            int out = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (out < 0 || write(out, buffer.data(), size_t(54 + tileBytes)) != 54 + tileBytes || close(out) != 0) {
                std::perror(path.c_str());
                return 1;
            }
        }
    }
    return 0;
}
