/*
 * Writes bytes to a file in pieces and removes it again on failure; the two entry points differ
 * only in how they create it.
 */
#include "formats/tile_file.h"

#include "platform/files.h"

namespace {

int WriteOpened(FileHandle file, const char* path, const uint8_t* bytes, size_t count) {
    if (file == nullptr) return 0;
    bool written = ForEachFilePiece(count, [&](uint32_t piece) {
        bool whole = WriteToFile(file, bytes, piece) != 0;
        bytes += piece;
        return whole;
    });
    // Closing stands first, so the handle is closed even after a failed piece.
    written = CloseFileHandle(file) && written;
    if (!written) RemoveFile(path);
    return written ? 1 : 0;
}

}  // namespace

int WriteWholeFile(const char* path, const uint8_t* bytes, size_t count) {
    return WriteOpened(CreateFileForWriting(path), path, bytes, count);
}

int WriteNewWholeFile(const char* path, const uint8_t* bytes, size_t count) {
    return WriteOpened(CreateNewFileForWriting(path), path, bytes, count);
}
