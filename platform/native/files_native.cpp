// Native side of the file operations: POSIX files, made exclusive with flock so that two
// opens of one file (in this process or another) exclude each other as on Windows.
#include "platform/files.h"

#include <cerrno>
#include <cstdint>
#include <new>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/code_page.h"
#include "platform/native/native_file.h"

// A handle carries the descriptor and the file position. The position is kept here, not in
// the kernel: a seek only records it, and each read or write is one positioned call, so that
// a seek and a read cost one system call between them instead of two.
struct PlatformFile {
    int fd;
    int64_t position;
};

std::string NativePath(const char* path) {
    std::string native(path);
    for (size_t i = 0; i < native.size(); i += CharacterLength(native, i))
        if (native[i] == '\\') native[i] = '/';
    return native;
}

namespace {

// Opens `path` and takes its lock; `info` receives what the file is once the lock is held.
int OpenExclusive(const char* path, int flags, struct stat* info) {
    int fd = open(NativePath(path).c_str(), flags | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || fstat(fd, info) != 0 || !S_ISREG(info->st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

FileHandle FromDescriptor(int fd) {
    FileHandle file = new (std::nothrow) PlatformFile{fd, 0};
    if (file == nullptr) close(fd);
    return file;
}

}  // namespace

FileHandle OpenFileForReading(const char* path) {
    // Reading leaves the access time alone where the system lets it (the owner's files): a
    // tile's rows are many small reads, and each would otherwise look at the time again.
    struct stat info;
    int fd = OpenExclusive(path, O_RDONLY | O_NOATIME, &info);
    if (fd < 0 && errno == EPERM) fd = OpenExclusive(path, O_RDONLY, &info);
    return fd < 0 ? nullptr : FromDescriptor(fd);
}

FileHandle CreateFileForWriting(const char* path) {
    // Truncate only once the lock is held: a file that another holds stays untouched. A file
    // that is empty already (a new one) needs no truncation.
    struct stat info;
    int fd = OpenExclusive(path, O_WRONLY | O_CREAT, &info);
    if (fd < 0) return nullptr;
    if (info.st_size != 0 && ftruncate(fd, 0) != 0) {
        close(fd);
        return nullptr;
    }
    return FromDescriptor(fd);
}

FileHandle CreateNewFileForWriting(const char* path) {
    struct stat info;
    int fd = OpenExclusive(path, O_WRONLY | O_CREAT | O_EXCL, &info);
    return fd < 0 ? nullptr : FromDescriptor(fd);
}

int CloseFileHandle(FileHandle file) {
    int closed = close(file->fd) == 0 ? 1 : 0;
    delete file;
    return closed;
}

int SetFilePosition(FileHandle file, int64_t offset) {
    if (offset < 0) return 0;
    file->position = offset;
    return 1;
}

int ReadFromFile(FileHandle file, void* buffer, uint32_t bytes, uint32_t* bytesRead) {
    // Like ReadFile on a disk file: keep reading until the count is met or the file ends.
    uint32_t total = 0;
    int ok = 1;
    while (total < bytes) {
        ssize_t got = pread(file->fd, static_cast<char*>(buffer) + total, bytes - total, off_t(file->position + total));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            ok = 0;
            break;
        }
        if (got == 0) break;
        total += static_cast<uint32_t>(got);
    }
    file->position += total;
    *bytesRead = total;
    return ok;
}

int WriteToFile(FileHandle file, const void* buffer, uint32_t bytes) {
    uint32_t total = 0;
    int ok = 1;
    while (total < bytes) {
        ssize_t put = pwrite(file->fd, static_cast<const char*>(buffer) + total, bytes - total, off_t(file->position + total));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            ok = 0;
            break;
        }
        total += static_cast<uint32_t>(put);
    }
    file->position += total;
    return ok;
}

int GetOpenFileSize(FileHandle file, int64_t* size) {
    struct stat info;
    if (fstat(file->fd, &info) != 0) return 0;
    *size = info.st_size;
    return 1;
}

int GetOpenFileStamp(FileHandle file, FileStamp* stamp) {
    struct stat info;
    if (fstat(file->fd, &info) != 0) return 0;
    stamp->bytes = info.st_size;
    stamp->written = uint64_t(info.st_mtim.tv_sec) * 1000000000u + uint64_t(info.st_mtim.tv_nsec);
    return 1;
}

int NativeDescriptor(FileHandle file) { return file->fd; }

int RemoveFile(const char* path) { return unlink(NativePath(path).c_str()) == 0 ? 1 : 0; }

int FolderExists(const char* path) {
    struct stat info;
    return stat(NativePath(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? 1 : 0;
}

int CreateOneFolder(const char* path) { return mkdir(NativePath(path).c_str(), 0777) == 0 ? 1 : 0; }

int PathExists(const char* path) {
    struct stat info;
    return stat(NativePath(path).c_str(), &info) == 0 ? 1 : 0;
}

int RenameFileOver(const char* from, const char* to) {
    std::string target = NativePath(to);
    // A read-only file stays as it is, as on Windows, although the folder would let it go.
    struct stat info;
    if (stat(target.c_str(), &info) == 0 && (!S_ISREG(info.st_mode) || access(target.c_str(), W_OK) != 0)) return 0;
    return rename(NativePath(from).c_str(), target.c_str()) == 0 ? 1 : 0;
}

int ReplaceFileWith(const char* replacement, const char* target) {
    std::string from = NativePath(replacement);
    std::string to = NativePath(target);
    // A read-only file stays as it is, as on Windows, although the folder would let it go.
    struct stat info;
    if (stat(to.c_str(), &info) == 0 && access(to.c_str(), W_OK) != 0) return 0;
    int fd = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    bool flushed = fsync(fd) == 0;
    close(fd);
    if (!flushed || rename(from.c_str(), to.c_str()) != 0) return 0;
    // Make the rename itself durable; the file is already complete either way.
    size_t slash = to.rfind('/');
    std::string folder = slash == std::string::npos ? std::string(".") : to.substr(0, slash + 1);
    int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        fsync(folderFd);
        close(folderFd);
    }
    return 1;
}
