/*
 * Writes a memory buffer to a file piece by piece, a failed close counting as a failed write.
 */
#include "formats/tile_file.h"

#include "platform/files.h"

int WriteWholeFile(const char* path, const uint8_t* bytes, size_t count) {
    FileHandle file = CreateFileForWriting(path);
    if (file == nullptr) return 0;
    bool written = ForEachFilePiece(count, [&](uint32_t piece) {
        bool whole = WriteToFile(file, bytes, piece) != 0;
        bytes += piece;
        return whole;
    });
    // The close stands first so that && cannot skip it after a failed piece.
    written = CloseFileHandle(file) && written;
    if (!written) RemoveFile(path);
    return written ? 1 : 0;
}
