// A limit on how far this process may grow any file, as on a disk that is full: every write
// past it fails (SIGXFSZ is ignored while the limit holds, so the write returns EFBIG instead of
// ending the process). Reads are not limited. Native builds only.
#pragma once

#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        savedHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limited = saved_;
        limited.rlim_cur = bytes;
        set_ = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, savedHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool IsSet() const { return set_; }

private:
    struct rlimit saved_;
    void (*savedHandler_)(int);
    bool set_ = false;
};
#endif
