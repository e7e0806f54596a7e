// The two ways of ReadFileRows (platform/file_view.h) that every platform has: rows that lie end
// to end read in one go, and rows apart read one seek and one read each. For the platform
// sides only.
#pragma once

#include <cstdint>

#include "platform/files.h"

// Reads `bytes` bytes of `file` from `offset` into `to`, in pieces. True when all came.
inline bool ReadStretch(FileHandle file, int64_t offset, int64_t bytes, uint8_t* to) {
    if (offset < 0 || bytes < 0 || !SetFilePosition(file, offset)) return false;
    return ForEachFilePiece(uint64_t(bytes), [&](uint32_t piece) {
        uint32_t got = 0;
        bool whole = ReadFromFile(file, to, piece, &got) && got == piece;
        to += piece;
        return whole;
    });
}

// Rows end to end (equal strides) in one read, the gaps between them included; else one seek and
// one read per row. True when every row came whole.
inline bool ReadRowsByReads(FileHandle file, int64_t offset, int64_t fileStride, int64_t rowBytes, int64_t rows,
                            uint8_t* to, int64_t toStride) {
    if (rows <= 0) return true;
    if (fileStride == toStride) return ReadStretch(file, offset, (rows - 1) * fileStride + rowBytes, to);
    for (int64_t i = 0; i < rows; ++i)
        if (!ReadStretch(file, offset + i * fileStride, rowBytes, to + i * toStride)) return false;
    return true;
}
