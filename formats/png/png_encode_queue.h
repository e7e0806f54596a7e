// The threads that encode a run's PNG tiles, started once per run. The run serves them the tiles
// of one slice of a band at a time (columns from the left) and takes them back in that order;
// they encode at most twice their number of tiles ahead of the taker, so that the tiles held at
// once stay few whatever the plan and the chunks a tile carries.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/png/png_tile_encoder.h"
#include "platform/handles.h"
#include "platform/lock.h"

class PngEncodeQueue {
public:
    // Encodes tile `column` of what is served into `out`: a PngEncodeResult. Called on the
    // queue's threads, several at once; what it reads must not change while tiles are served.
    typedef int (*Encoder)(void* context, int32_t column, EncodedTile* out);

    PngEncodeQueue() = default;
    ~PngEncodeQueue();
    PngEncodeQueue(const PngEncodeQueue&) = delete;
    PngEncodeQueue& operator=(const PngEncodeQueue&) = delete;

    // Starts `threads` threads (1 at least). False when memory or a thread could not be had;
    // whatever was started is ended again then.
    bool Start(int threads, Encoder encoder, void* context);
    // Serves columns [first, end) for encoding; the queue must be idle (after Start or Drain).
    void Serve(int32_t first, int32_t end);
    // Takes tile `column` (a served column at or after the last one taken; columns passed over
    // are dropped) once it is encoded: its PngEncodeResult, and the tile in `out` when encoded.
    int Take(int32_t column, EncodedTile* out);
    // Serves no more, waits for the tiles being encoded and drops every tile not taken: nothing
    // reads what was served afterwards.
    void Drain();
    // Ends the threads (after a Drain); also done by the destructor.
    void Finish();

    // What the queue has held at most at one time, for checks: tiles encoded or being encoded
    // and not taken yet, and the bytes of the encoded ones.
    int32_t MostTilesAhead() const;
    size_t MostBytesHeld() const;
    int32_t Window() const { return window_; }

private:
    enum SlotState { kSlotFree = 0, kSlotEncoding, kSlotDone };
    struct Slot {
        int state = kSlotFree;
        int result = kPngTileRefused;
        EncodedTile tile;
    };

    static int Work(void* queue);
    void WorkLoop();
    Slot& SlotOf(int32_t column) { return slots_[size_t(column - first_) % size_t(window_)]; }
    void DropSlot(Slot& slot);

    Encoder encoder_ = nullptr;
    void* context_ = nullptr;
    LockHandle lock_ = nullptr;
    ConditionHandle changed_ = nullptr;
    ThreadHandle* threads_ = nullptr;
    int threadCount_ = 0;
    Slot* slots_ = nullptr;
    int32_t window_ = 0;     // slots: twice the threads
    // Guarded by lock_:
    int32_t first_ = 0, end_ = 0;  // the columns served
    int32_t next_ = 0;             // the next column to hand to a thread
    int32_t taken_ = 0;            // the next column to be taken
    int32_t encoding_ = 0;         // threads encoding now
    size_t bytesHeld_ = 0;
    bool quit_ = false;
    int32_t mostAhead_ = 0;
    size_t mostBytes_ = 0;
};
