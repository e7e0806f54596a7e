/*
 * Lends a file's bytes out of a buffer: Next refills it only when empty and gives a view, and Take
 * moves past what was used.
 */
#include "formats/read_ahead.h"

#include "platform/files.h"

int ReadAhead::Next(uint32_t most, const uint8_t** bytes, uint32_t* count) {
    if (start_ == end_) {
        const int64_t left = fileBytes_ - position_;
        if (left <= 0) return kEnded;
        const uint32_t want = left < int64_t(capacity_) ? uint32_t(left) : capacity_;
        uint32_t got = 0;
        if (lock_ != nullptr) EnterLock(lock_);
        const bool read = SetFilePosition(file_, position_) && ReadFromFile(file_, buffer_, want, &got);
        if (lock_ != nullptr) LeaveLock(lock_);
        if (!read) return kFailed;
        if (got == 0) return kEnded;  // the file became shorter than it was
        // A read may give less than asked: the position moves by what came, so nothing is skipped.
        position_ += got;
        start_ = 0;
        end_ = got;
    }
    *bytes = buffer_ + start_;
    *count = most < end_ - start_ ? most : end_ - start_;
    return kFilled;
}
