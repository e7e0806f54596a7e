// Win32 side of the file operations: the ANSI file API, exclusive opens.
#include "platform/files.h"

#include <windows.h>

namespace {

// CreateFileA reports failure as INVALID_HANDLE_VALUE, not null; turning it into null here lets
// portable callers such as CopyOrCreate test a handle against nullptr.
FileHandle FromHandle(HANDLE handle) {
    return handle == INVALID_HANDLE_VALUE ? nullptr : reinterpret_cast<FileHandle>(handle);
}

HANDLE ToHandle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

}  // namespace

FileHandle OpenFileForReading(const char* path) {
    // Share mode 0 makes the open fail while another handle to the file is open, and keeps others
    // out until this one is closed. CopyOrCreate tells a held file from a missing one by asking
    // PathExists after a null.
    return FromHandle(CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
}

FileHandle CreateFileForWriting(const char* path) {
    // CREATE_ALWAYS empties a file that already exists.
    return FromHandle(CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
}

FileHandle CreateNewFileForWriting(const char* path) {
    // CREATE_NEW fails when the path exists, so the check and the creation are one step.
    return FromHandle(CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
}

int CloseFileHandle(FileHandle file) { return CloseHandle(ToHandle(file)) ? 1 : 0; }

int SetFilePosition(FileHandle file, int64_t offset) {
    LARGE_INTEGER position;
    position.QuadPart = offset;
    return SetFilePointerEx(ToHandle(file), position, nullptr, FILE_BEGIN) ? 1 : 0;
}

int ReadFromFile(FileHandle file, void* buffer, uint32_t bytes, uint32_t* bytesRead) {
    DWORD got = 0;
    // At the end of the file ReadFile succeeds with 0 bytes, so callers must look at the count as
    // well as the result.
    BOOL ok = ReadFile(ToHandle(file), buffer, bytes, &got, nullptr);
    *bytesRead = got;
    return ok ? 1 : 0;
}

int WriteToFile(FileHandle file, const void* buffer, uint32_t bytes) {
    DWORD written = 0;
    BOOL ok = WriteFile(ToHandle(file), buffer, bytes, &written, nullptr);
    return ok && written == bytes ? 1 : 0;
}

int GetOpenFileSize(FileHandle file, int64_t* size) {
    LARGE_INTEGER value;
    if (!GetFileSizeEx(ToHandle(file), &value)) return 0;
    *size = value.QuadPart;
    return 1;
}

int GetOpenFileStamp(FileHandle file, FileStamp* stamp) {
    LARGE_INTEGER size;
    FILETIME written;
    if (!GetFileSizeEx(ToHandle(file), &size) || !GetFileTime(ToHandle(file), nullptr, nullptr, &written)) return 0;
    stamp->bytes = size.QuadPart;
    // The two 32-bit halves join into one number that can be compared: high 1 and low 5 give
    // 4294967301.
    stamp->written = (uint64_t(written.dwHighDateTime) << 32) | written.dwLowDateTime;
    return 1;
}

int RemoveFile(const char* path) { return DeleteFileA(path) ? 1 : 0; }

int FolderExists(const char* path) {
    DWORD attributes = GetFileAttributesA(path);
    // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing path would
    // pass for a folder.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
}

int CreateOneFolder(const char* path) { return CreateDirectoryA(path, nullptr) ? 1 : 0; }

int PathExists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES ? 1 : 0; }

int RenameFileOver(const char* from, const char* to) {
    // Windows refuses to move over a read-only file; Wine does not ask, so ask here.
    DWORD attributes = GetFileAttributesA(to);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) return 0;
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) ? 1 : 0;
}

int ReplaceFileWith(const char* replacement, const char* target) {
    // Windows refuses to move over a read-only file; Wine does not ask, so ask here.
    DWORD attributes = GetFileAttributesA(target);
    // A missing target must get past this test, or a first-time replacement would be refused.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) return 0;
    // Write-through holds the return until the move has reached the disk.
    return MoveFileExA(replacement, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ? 1 : 0;
}
