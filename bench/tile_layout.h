// What the benchmark's floors write, shared by the native floor (floor.cpp) and the Windows one
// (wine_floor.cpp) so that both write exactly tolvek's tiles: the same grid, the same names,
// the source's 40-byte info header with the tile's width, height and image size put in, rows
// bottom-up, padded with zeros to a multiple of 4 bytes.
// Only the workloads of the benchmark (a 40-byte header, 24 or 32 bits, bottom-up) are taken.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace floor_layout {

inline uint32_t Get32(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

inline void Put32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = uint8_t(value >> (8 * i));
}

constexpr int64_t HeaderBytes = 54;

// One direction of the grid: how many tiles, the regular length, the last tile's length.
struct Axis {
    int64_t count, regular, last;
    int64_t Length(int64_t index) const { return index == count - 1 ? last : regular; }
};

inline Axis BySize(int64_t extent, int64_t requested) {
    if (requested >= extent) return {1, extent, extent};
    int64_t remainder = extent % requested;
    return {extent / requested + (remainder != 0), requested, remainder != 0 ? remainder : requested};
}

inline Axis ByBlocks(int64_t extent, int64_t count) { return {count, extent / count, extent / count + extent % count}; }

// "[07]": as many digits as the count has, at least two; two again from a million on.
inline std::string Bracket(int64_t count, int64_t number) {
    int digits = count >= 1000000 ? 2 : count >= 100000 ? 6 : count >= 10000 ? 5 : count >= 1000 ? 4 : count >= 100 ? 3 : 2;
    char text[32];
    std::snprintf(text, sizeof text, "[%0*lld]", digits, static_cast<long long>(number));
    return text;
}

// The source's layout (from its first 54 bytes) and the grid asked for on the command line:
//   SOURCE.bmp OUTFOLDER size TILEWIDTH TILEHEIGHT   or   SOURCE.bmp OUTFOLDER blocks COLUMNS ROWS
struct Layout {
    uint8_t infoHeader[40];
    int64_t width, height, bytesPerPixel, sourceStride, pixelOffset;
    Axis columns, rows;
    std::string folder;  // the output folder and the source's name without its extension
    char separator;

    // False when the source is not one of the benchmark's workloads.
    bool Plan(const uint8_t* header, const char* source, const char* out, const char* mode, const char* a,
              const char* b, char pathSeparator) {
        std::memcpy(infoHeader, header + 14, 40);
        width = int32_t(Get32(header + 18));
        height = int32_t(Get32(header + 22));
        bytesPerPixel = (header[28] | header[29] << 8) / 8;
        pixelOffset = Get32(header + 10);
        if (Get32(header + 14) != 40 || pixelOffset != HeaderBytes || width <= 0 || height <= 0) return false;
        sourceStride = (width * bytesPerPixel + 3) / 4 * 4;
        bool blocks = std::strcmp(mode, "blocks") == 0;
        columns = blocks ? ByBlocks(width, std::atoll(a)) : BySize(width, std::atoll(a));
        rows = blocks ? ByBlocks(height, std::atoll(b)) : BySize(height, std::atoll(b));
        separator = pathSeparator;
        std::string base(source);
        size_t slash = base.find_last_of("/\\");
        if (slash != std::string::npos) base = base.substr(slash + 1);
        base = base.substr(0, base.rfind('.'));
        folder = std::string(out) + separator + base;
        return true;
    }

    // The file and buffer bytes of the largest tile, headers included.
    int64_t LargestTileBytes() const {
        int64_t stride = (std::max(columns.regular, columns.last) * bytesPerPixel + 3) / 4 * 4;
        return HeaderBytes + stride * std::max(rows.regular, rows.last);
    }

    // The first stored row of a row of tiles: stored rows run bottom-up, so the image's last
    // row of tiles holds its bottom rows.
    int64_t BandBottom(int64_t row) const {
        return row == rows.count - 1 ? 0 : rows.last + (rows.count - row - 2) * rows.regular;
    }

    // The band of a row of tiles: where it starts in the file and how many bytes it holds.
    int64_t BandOffset(int64_t row) const { return pixelOffset + BandBottom(row) * sourceStride; }
    int64_t BandBytes(int64_t row) const { return rows.Length(row) * sourceStride; }

    std::string TilePath(int64_t row, int64_t column) const {
        return folder + (rows.count > 1 ? Bracket(rows.count, row + 1) : "") +
               (columns.count > 1 ? Bracket(columns.count, column + 1) : "") + ".bmp";
    }

    // Writes a tile's file bytes (headers, then its rows) to `to` out of `band`, the band of the
    // tile's row as the source stores it; returns how many bytes the tile's file holds.
    int64_t CutTile(int64_t row, int64_t column, const uint8_t* band, uint8_t* to) const {
        int64_t tileWidth = columns.Length(column), tileHeight = rows.Length(row);
        int64_t rowBytes = tileWidth * bytesPerPixel, stride = (rowBytes + 3) / 4 * 4;
        int64_t tileBytes = stride * tileHeight;
        uint8_t* pixels = to + HeaderBytes;
        const uint8_t* from = band + column * columns.regular * bytesPerPixel;
        for (int64_t i = 0; i < tileHeight; ++i) {
            std::memcpy(pixels + i * stride, from + i * sourceStride, size_t(rowBytes));
            std::memset(pixels + i * stride + rowBytes, 0, size_t(stride - rowBytes));
        }
        to[0] = 'B';
        to[1] = 'M';
        Put32(to + 2, uint32_t(HeaderBytes + tileBytes));
        Put32(to + 6, 0);
        Put32(to + 10, uint32_t(HeaderBytes));
        std::memcpy(to + 14, infoHeader, 40);
        Put32(to + 18, uint32_t(tileWidth));
        Put32(to + 22, uint32_t(tileHeight));
        Put32(to + 34, uint32_t(tileBytes));
        return HeaderBytes + tileBytes;
    }
};

}  // namespace floor_layout
