// Reading a file in the order of its bytes through a buffer, on a handle that other readers may
// share. Each reader keeps its own position; every refill seeks there first, since another may
// have moved the handle, and holds `lock` (when there is one) while it seeks and reads, so that
// readers on several threads can share one handle.
#pragma once

#include <cstdint>

#include "platform/handles.h"
#include "platform/lock.h"

class ReadAhead {
public:
    // Reads `file` of `fileBytes` from its start into `buffer` of `capacity` bytes (the caller's,
    // which must outlive the reader).
    ReadAhead(FileHandle file, int64_t fileBytes, LockHandle lock, uint8_t* buffer, uint32_t capacity)
        : file_(file), fileBytes_(fileBytes), lock_(lock), buffer_(buffer), capacity_(capacity) {}

    enum { kFailed = -1, kEnded = 0, kFilled = 1 };
    // The bytes read ahead and not taken yet, refilling the buffer first when all are taken: kFilled
    // with `*bytes` and `*count` (at most `most`, one at least) set; kEnded at the file's end (its
    // size as given, or where it became shorter); kFailed when a read fails.
    int Next(uint32_t most, const uint8_t** bytes, uint32_t* count);
    // Takes `count` of the bytes that Next gave.
    void Take(uint32_t count) { start_ += count; }

private:
    FileHandle file_;
    int64_t fileBytes_;
    LockHandle lock_;
    uint8_t* buffer_;
    uint32_t capacity_;
    int64_t position_ = 0;  // the file offset of the buffer's end
    uint32_t start_ = 0, end_ = 0;
};
