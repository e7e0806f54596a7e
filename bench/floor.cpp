// The floor: the least work that any cutter of this program's tiles must do. It maps the
// source, copies each tile's rows into one buffer behind the tile's headers and writes each
// tile file with one write(). Its tiles are the reference that every tolvek run is compared
// with byte for byte, so it writes exactly what tolvek writes (tile_layout.h).
//   bench_floor SOURCE.bmp OUTFOLDER size TILEWIDTH TILEHEIGHT
//   bench_floor SOURCE.bmp OUTFOLDER blocks COLUMNS ROWS
#include <cstdint>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bench/tile_layout.h"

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

    floor_layout::Layout layout;
    if (fileBytes < 54 || !layout.Plan(file, argv[1], argv[2], argv[3], argv[4], argv[5], '/')) return 2;
    std::vector<uint8_t> buffer(size_t(layout.LargestTileBytes()));

    for (int64_t row = 0; row < layout.rows.count; ++row) {
        const uint8_t* band = file + layout.BandOffset(row);
        for (int64_t column = 0; column < layout.columns.count; ++column) {
            int64_t bytes = layout.CutTile(row, column, band, buffer.data());
            std::string path = layout.TilePath(row, column);
            int out = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (out < 0 || write(out, buffer.data(), size_t(bytes)) != bytes || close(out) != 0) {
                std::perror(path.c_str());
                return 1;
            }
        }
    }
    return 0;
}
