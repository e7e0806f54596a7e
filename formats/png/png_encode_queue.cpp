/*
 * Worker threads draw column numbers from one shared counter, encode outside the lock and leave
 * each result in a ring of slots, from which Take hands them back in column order. Workers and
 * taker wait on one condition and test their own state again after waking. The calls go Start
 * once, then Serve, Take and Drain for each batch, and Finish at the end.
 */
#include "formats/png/png_encode_queue.h"

#include <cstdlib>
#include <new>

#include "platform/threads.h"

PngEncodeQueue::~PngEncodeQueue() { Finish(); }

bool PngEncodeQueue::Start(int threads, Encoder encoder, void* context) {
    encoder_ = encoder;
    context_ = context;
    if (threads < 1) threads = 1;
    window_ = 2 * threads;
    slots_ = new (std::nothrow) Slot[size_t(window_)];
    threads_ = new (std::nothrow) ThreadHandle[size_t(threads)];
    changed_ = CreateCondition();
    if (slots_ == nullptr || threads_ == nullptr || changed_ == nullptr) return false;
    // Made before the first thread, because WorkLoop enters it at once.
    lock_ = CreateLock();
    for (; threadCount_ < threads; ++threadCount_) {
        ThreadHandle thread = nullptr;
        // A bad_alloc counts as a thread that did not start, so either failure ends the earlier
        // threads through Finish.
        try {
            thread = StartThread(&PngEncodeQueue::Work, this);
        } catch (const std::bad_alloc&) {
        }
        if (thread == nullptr) {
            Finish();
            return false;
        }
        threads_[threadCount_] = thread;
    }
    return true;
}

void PngEncodeQueue::Finish() {
    if (lock_ != nullptr) {
        EnterLock(lock_);
        // A worker tests quit_ before it takes a column, so waiting columns are not begun, while a
        // tile already being encoded is completed before its thread is joined.
        quit_ = true;
        end_ = next_;
        WakeCondition(changed_);
        LeaveLock(lock_);
        for (int i = 0; i < threadCount_; ++i) JoinThread(threads_[i]);
        threadCount_ = 0;
        for (int32_t i = 0; i < window_; ++i) DropSlot(slots_[i]);
        DeleteLock(lock_);
        lock_ = nullptr;
    }
    if (changed_ != nullptr) DeleteCondition(changed_);
    changed_ = nullptr;
    delete[] threads_;
    threads_ = nullptr;
    delete[] slots_;
    slots_ = nullptr;
}

int PngEncodeQueue::Work(void* queue) {
    static_cast<PngEncodeQueue*>(queue)->WorkLoop();
    return 1;
}

void PngEncodeQueue::WorkLoop() {
    EnterLock(lock_);
    for (;;) {
        while (!quit_ && !(next_ < end_ && next_ < taken_ + window_)) WaitCondition(changed_, lock_);
        if (quit_) break;
        // With 4 threads window_ is 8: while taken_ is 3, columns up to 10 may start. Columns 3 to
        // 10 fall into eight different slots, so no tile still to be taken is overwritten.
        const int32_t column = next_++;
        Slot& slot = SlotOf(column);
        slot.state = kSlotEncoding;
        ++encoding_;
        if (next_ - taken_ > mostAhead_) mostAhead_ = next_ - taken_;
        LeaveLock(lock_);
        EncodedTile tile;
        int result = encoder_(context_, column, &tile);
        EnterLock(lock_);
        slot.result = result;
        slot.tile = tile;
        // Set whatever the result was, so a failed encoding also releases Take.
        slot.state = kSlotDone;
        bytesHeld_ += tile.count;
        if (bytesHeld_ > mostBytes_) mostBytes_ = bytesHeld_;
        --encoding_;
        WakeCondition(changed_);
    }
    LeaveLock(lock_);
}

void PngEncodeQueue::DropSlot(Slot& slot) {
    if (slot.state == kSlotDone) {
        bytesHeld_ -= slot.tile.count;
        std::free(slot.tile.bytes);
    }
    slot = Slot();
}

void PngEncodeQueue::Serve(int32_t first, int32_t end) {
    EnterLock(lock_);
    first_ = next_ = taken_ = first;
    end_ = end;
    WakeCondition(changed_);
    LeaveLock(lock_);
}

int PngEncodeQueue::Take(int32_t column, EncodedTile* out) {
    *out = EncodedTile();
    EnterLock(lock_);
    int result = kPngTileRefused;
    if (column < taken_ || column >= end_) {
        LeaveLock(lock_);
        return result;
    }
    while (taken_ <= column) {
        Slot& slot = SlotOf(taken_);
        while (slot.state != kSlotDone) WaitCondition(changed_, lock_);
        if (taken_ == column) {
            result = slot.result;
            *out = slot.tile;
            bytesHeld_ -= slot.tile.count;
            // The caller now owns the tile's bytes, so the slot is cleared without freeing them.
            slot = Slot();
        } else {
            DropSlot(slot);
        }
        ++taken_;
    }
    WakeCondition(changed_);
    LeaveLock(lock_);
    return result;
}

void PngEncodeQueue::Drain() {
    EnterLock(lock_);
    // From here on no new column passes the test in WorkLoop, so encoding_ can only fall.
    end_ = next_;
    while (encoding_ > 0) WaitCondition(changed_, lock_);
    for (int32_t i = 0; i < window_; ++i) DropSlot(slots_[i]);
    taken_ = next_;
    LeaveLock(lock_);
}

int32_t PngEncodeQueue::MostTilesAhead() const {
    // Without a lock no worker is running, so the plain read cannot race.
    if (lock_ == nullptr) return mostAhead_;
    EnterLock(lock_);
    int32_t most = mostAhead_;
    LeaveLock(lock_);
    return most;
}

size_t PngEncodeQueue::MostBytesHeld() const {
    if (lock_ == nullptr) return mostBytes_;
    EnterLock(lock_);
    size_t most = mostBytes_;
    LeaveLock(lock_);
    return most;
}
