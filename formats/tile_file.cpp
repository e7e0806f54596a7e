#include "formats/tile_file.h"

#include <algorithm>

#include "platform/files.h"

int WriteWholeFile(const char* path, const uint8_t* bytes, size_t count) {
    FileHandle file = CreateFileForWriting(path);
    if (file == nullptr) return 0;
    bool written = true;
    while (count > 0 && written) {
        uint32_t piece = uint32_t(std::min<size_t>(count, size_t(1) << 30));
        written = WriteToFile(file, bytes, piece) != 0;
        bytes += piece;
        count -= piece;
    }
    written = CloseFileHandle(file) && written;
    if (!written) RemoveFile(path);
    return written ? 1 : 0;
}
