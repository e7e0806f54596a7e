/*
 * Encodes numbered tiles on several threads and gives them back in order through a ring of slots.
 * One lock guards three counters, taken_ <= next_ <= end_: tiles from taken_ to next_ are being
 * encoded or done, those from next_ to end_ are served but not begun. Serve or a refill moves
 * end_, the threads move next_, and Take or WaitServed moves taken_. Threads, taker and Drain wait
 * on one condition, changed_.
 */
#include "formats/tile_encode_queue.h"

#include <cstdlib>
#include <new>

#include "platform/threads.h"

TileEncodeQueue::~TileEncodeQueue() { Finish(); }

bool TileEncodeQueue::Start(int threads, int32_t window, Encoder encoder, Refill refill, void* context) {
    encoder_ = encoder;
    refill_ = refill;
    context_ = context;
    if (threads < 1) threads = 1;
    // Each thread can hold a slot of its own at once: 4 threads with a window of 2 get 4 slots.
    window_ = window > threads ? window : threads;
    slots_ = new (std::nothrow) Slot[size_t(window_)];
    threads_ = new (std::nothrow) ThreadHandle[size_t(threads)];
    changed_ = CreateCondition();
    if (slots_ == nullptr || threads_ == nullptr || changed_ == nullptr) return false;
    lock_ = CreateLock();
    for (; threadCount_ < threads; ++threadCount_) {
        ThreadHandle thread = nullptr;
        try {
            thread = StartThread(&TileEncodeQueue::Work, this);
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

void TileEncodeQueue::Finish() {
    if (lock_ != nullptr) {
        EnterLock(lock_);
        quit_ = true;
        end_ = next_;
        WakeCondition(changed_);
        LeaveLock(lock_);
        // The lock is left before the joining, since a thread in its encoder needs it again to
        // store its tile; slots are dropped only once no thread can write them.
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

int TileEncodeQueue::Work(void* queue) {
    static_cast<TileEncodeQueue*>(queue)->WorkLoop();
    return 1;
}

void TileEncodeQueue::WorkLoop() {
    EnterLock(lock_);
    for (;;) {
        while (!quit_ && !(next_ < end_ && next_ < taken_ + window_)) WaitCondition(changed_, lock_);
        if (quit_) break;
        // The wait above keeps the tiles held within the window, so two of them never share a
        // slot. With a window of 4 and taken_ at 5, tiles 5 to 8 fill slots 1, 2, 3 and 0; tile 9
        // needs slot 1 and waits until 5 is taken.
        const int32_t number = next_++;
        Slot& slot = SlotOf(number);
        slot.state = kSlotEncoding;
        slot.reading = true;
        ++encoding_;
        ++reading_;
        if (next_ - taken_ > mostAhead_) mostAhead_ = next_ - taken_;
        LeaveLock(lock_);
        EncodedTile tile;
        int result = encoder_(context_, this, number, &tile);
        EnterLock(lock_);
        slot.result = result;
        slot.tile = tile;
        slot.state = kSlotDone;
        bytesHeld_ += tile.count;
        if (bytesHeld_ > mostBytes_) mostBytes_ = bytesHeld_;
        --encoding_;
        WakeCondition(changed_);
        // For an encoder that returned without calling DoneReading. The lock has been held since
        // the slot became done, so the taker cannot have cleared it before reading_ is lowered.
        StopReading(slot);
        RefillWhenRead();
    }
    LeaveLock(lock_);
}

void TileEncodeQueue::StopReading(Slot& slot) {
    if (!slot.reading) return;
    slot.reading = false;
    --reading_;
    WakeCondition(changed_);
}

void TileEncodeQueue::DoneReading(int32_t tile) {
    EnterLock(lock_);
    StopReading(SlotOf(tile));
    RefillWhenRead();
    LeaveLock(lock_);
}

// With the lock held: once every served tile has been handed out and read, this thread refills
// (without the lock) and serves the next range.
void TileEncodeQueue::RefillWhenRead() {
    // While next_ is short of end_, some tile still has to read the served data; refilling_ keeps
    // a second thread out while the lock is released below.
    if (quit_ || refilling_ || refillsEnded_ || next_ != end_ || reading_ != 0) return;
    if (refill_ == nullptr) return;  // the owner serves, and tells the end
    refilling_ = true;
    LeaveLock(lock_);
    int32_t first = 0, end = 0;
    bool refilled = refill_(context_, &first, &end);
    EnterLock(lock_);
    refilling_ = false;
    // The new range must follow the old: after [0, 8) only one starting at 8 is accepted. A Drain
    // during the refill has set refillsEnded_, and the range is then discarded.
    if (refilled && !refillsEnded_ && !quit_ && first == end_)
        end_ = end;
    else
        refillsEnded_ = true;
    WakeCondition(changed_);
}

bool TileEncodeQueue::WaitServed(int32_t tile) {
    EnterLock(lock_);
    for (;;) {
        // Tiles passed over are dropped as they are encoded, which lets the rest be handed out.
        if (taken_ < tile && taken_ < end_) {
            Slot& slot = SlotOf(taken_);
            if (slot.state == kSlotDone) {
                DropSlot(slot);
                ++taken_;
                WakeCondition(changed_);
                continue;
            }
        } else if (tile < end_ || refillsEnded_ || quit_) {
            break;
        }
        WaitCondition(changed_, lock_);
    }
    bool served = tile < end_ && tile >= taken_;
    LeaveLock(lock_);
    return served;
}

void TileEncodeQueue::DropSlot(Slot& slot) {
    if (slot.state == kSlotDone) {
        bytesHeld_ -= slot.tile.count;
        std::free(slot.tile.bytes);
    }
    slot = Slot();
}

void TileEncodeQueue::EndServing() {
    EnterLock(lock_);
    refillsEnded_ = true;
    WakeCondition(changed_);
    LeaveLock(lock_);
}

void TileEncodeQueue::Serve(int32_t first, int32_t end) {
    EnterLock(lock_);
    // Not right behind the last range: the queue is idle, and starts again at `first`.
    if (first != end_) next_ = taken_ = first;
    end_ = end;
    refillsEnded_ = false;
    WakeCondition(changed_);
    LeaveLock(lock_);
}

int TileEncodeQueue::Take(int32_t tile, EncodedTile* out) {
    *out = EncodedTile();
    EnterLock(lock_);
    int result = kTileNotServed;
    if (tile < taken_ || tile >= end_) {
        LeaveLock(lock_);
        return result;
    }
    while (taken_ <= tile) {
        // A passed-over tile is waited for as well, since its thread still writes into the slot.
        Slot& slot = SlotOf(taken_);
        while (slot.state != kSlotDone) WaitCondition(changed_, lock_);
        if (taken_ == tile) {
            result = slot.result;
            *out = slot.tile;
            bytesHeld_ -= slot.tile.count;
            // Cleared without DropSlot, which would free the bytes: they now belong to the caller.
            slot = Slot();
        } else {
            DropSlot(slot);
        }
        ++taken_;
        // A slot is free: the threads may hand out one more tile, which this loop may wait for.
        WakeCondition(changed_);
    }
    LeaveLock(lock_);
    return result;
}

void TileEncodeQueue::Drain() {
    EnterLock(lock_);
    end_ = next_;
    refillsEnded_ = true;
    while (encoding_ > 0 || refilling_) WaitCondition(changed_, lock_);
    for (int32_t i = 0; i < window_; ++i) DropSlot(slots_[i]);
    // Leaves the three counters equal, so the next Serve may start at any number.
    taken_ = next_;
    LeaveLock(lock_);
}

int32_t TileEncodeQueue::MostTilesAhead() const {
    // No lock exists before Start or after Finish, and no threads either, so the count is read
    // directly.
    if (lock_ == nullptr) return mostAhead_;
    EnterLock(lock_);
    int32_t most = mostAhead_;
    LeaveLock(lock_);
    return most;
}

size_t TileEncodeQueue::MostBytesHeld() const {
    if (lock_ == nullptr) return mostBytes_;
    EnterLock(lock_);
    size_t most = mostBytes_;
    LeaveLock(lock_);
    return most;
}
