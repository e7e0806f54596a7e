// A file handle that is closed when it goes out of scope, for a reader that leaves by many ways.
#pragma once

#include "platform/files.h"

class ScopedFile {
public:
    explicit ScopedFile(FileHandle file) : file_(file) {}
    ~ScopedFile() {
        if (file_ != nullptr) CloseFileHandle(file_);
    }
    ScopedFile(const ScopedFile&) = delete;
    ScopedFile& operator=(const ScopedFile&) = delete;

    FileHandle get() const { return file_; }
    explicit operator bool() const { return file_ != nullptr; }

private:
    FileHandle file_;
};
