// Replacing a file in one step, on the platform's own file operations: the copy and the
// caller's write are the same on every platform; the flush and the rename are each side's
// ReplaceFileWith.
#include "platform/files.h"

namespace {

// Copies the file at `path` byte for byte to `copy`, or makes `copy` an empty file when there
// is no file at `path`. False when the file cannot be read or the copy not wholly written.
bool CopyOrCreate(const char* path, const char* copy) {
    FileHandle source = OpenFileForReading(path);
    if (source == nullptr && PathExists(path)) return false;  // held by another program, or no access
    FileHandle target = CreateFileForWriting(copy);
    if (target == nullptr) {
        if (source != nullptr) CloseFileHandle(source);
        return false;
    }
    bool copied = true;
    char chunk[16384];
    for (uint32_t got = 0; copied && source != nullptr;) {
        copied = ReadFromFile(source, chunk, sizeof chunk, &got);
        if (!copied || got == 0) break;
        copied = WriteToFile(target, chunk, got);
    }
    if (source != nullptr) CloseFileHandle(source);
    return CloseFileHandle(target) && copied;
}

}  // namespace

int ReplaceFileInOneStep(const char* target, const char* temporary, TemporaryFileWriter write, void* context) {
    if (CopyOrCreate(target, temporary) && write(temporary, context) && ReplaceFileWith(temporary, target)) return 1;
    RemoveFile(temporary);
    return 0;
}
