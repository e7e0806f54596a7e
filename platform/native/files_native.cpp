// Native side of the file operations: POSIX files, made exclusive with flock so that two
// opens of one file (in this process or another) exclude each other as on Windows.
#include "platform/files.h"

#include <cerrno>
#include <cstdint>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/code_page.h"

namespace {

// Descriptor 0 is a valid file, so handles carry the descriptor plus one.
FileHandle FromDescriptor(int fd) { return reinterpret_cast<FileHandle>(static_cast<intptr_t>(fd) + 1); }
int ToDescriptor(FileHandle file) { return static_cast<int>(reinterpret_cast<intptr_t>(file) - 1); }

// Paths are written the Windows way; a backslash (not a trail byte) separates folders here too.
std::string NativePath(const char* path) {
    std::string native(path);
    for (size_t i = 0; i < native.size(); ++i) {
        if (IsLeadByte(static_cast<unsigned char>(native[i]))) {
            ++i;
        } else if (native[i] == '\\') {
            native[i] = '/';
        }
    }
    return native;
}

int OpenExclusive(const char* path, int flags) {
    int fd = open(NativePath(path).c_str(), flags | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

FileHandle OpenFileForReading(const char* path) {
    int fd = OpenExclusive(path, O_RDONLY);
    return fd < 0 ? nullptr : FromDescriptor(fd);
}

FileHandle CreateFileForWriting(const char* path) {
    // Truncate only once the lock is held: a file that another holds stays untouched.
    int fd = OpenExclusive(path, O_WRONLY | O_CREAT);
    if (fd < 0) return nullptr;
    if (ftruncate(fd, 0) != 0) {
        close(fd);
        return nullptr;
    }
    return FromDescriptor(fd);
}

int CloseFileHandle(FileHandle file) { return close(ToDescriptor(file)) == 0 ? 1 : 0; }

int SetFilePosition(FileHandle file, int64_t offset) {
    return lseek(ToDescriptor(file), static_cast<off_t>(offset), SEEK_SET) == offset ? 1 : 0;
}

int ReadFromFile(FileHandle file, void* buffer, uint32_t bytes, uint32_t* bytesRead) {
    // Like ReadFile on a disk file: keep reading until the count is met or the file ends.
    uint32_t total = 0;
    while (total < bytes) {
        ssize_t got = read(ToDescriptor(file), static_cast<char*>(buffer) + total, bytes - total);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            *bytesRead = total;
            return 0;
        }
        if (got == 0) break;
        total += static_cast<uint32_t>(got);
    }
    *bytesRead = total;
    return 1;
}

int WriteToFile(FileHandle file, const void* buffer, uint32_t bytes) {
    uint32_t total = 0;
    while (total < bytes) {
        ssize_t put = write(ToDescriptor(file), static_cast<const char*>(buffer) + total, bytes - total);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return 0;
        total += static_cast<uint32_t>(put);
    }
    return 1;
}

int GetOpenFileSize(FileHandle file, int64_t* size) {
    struct stat info;
    if (fstat(ToDescriptor(file), &info) != 0) return 0;
    *size = info.st_size;
    return 1;
}

int RemoveFile(const char* path) { return unlink(NativePath(path).c_str()) == 0 ? 1 : 0; }
