// The threads that encode a run's tiles, started once per run, for any format that encodes its
// tiles in memory before writing them. Tiles are numbered in the order the run takes them (row
// after row, columns from the left). The run serves them a range of tiles at a time (a PNG run
// one slice of a band, a JPEG run the whole plan) and takes them back in that order; the threads
// encode at most a window of tiles ahead of the taker, so that the tiles held at once stay few
// whatever the plan. An encoder may tell the queue once it no longer reads what was served (it
// has copied its tile's pixels out): once every served tile has, the thread that read last
// refills what is served (a PNG run's next band) and serves the next range, while the other
// threads go on encoding the tiles already served.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/encoded_tile.h"
#include "platform/handles.h"
#include "platform/lock.h"

class TileEncodeQueue {
public:
    // Encodes tile `tile` of what is served into `out`, answering what the format makes of it
    // (never kTileNotServed). Called on the queue's threads, several at once; what it reads of
    // the served data must not change until it has called DoneReading(tile) or returned.
    typedef int (*Encoder)(void* context, TileEncodeQueue* queue, int32_t tile, EncodedTile* out);
    // Refills what is served, once nothing reads it, with the tiles [*first, *end) right behind
    // those served before: true then, false when there is nothing more to serve or it failed.
    // Called on the queue's threads, one call at a time. May be null: the owner serves every
    // range itself (Serve, each right behind the last) and tells the last with EndServing.
    typedef bool (*Refill)(void* context, int32_t* first, int32_t* end);

    TileEncodeQueue() = default;
    ~TileEncodeQueue();
    TileEncodeQueue(const TileEncodeQueue&) = delete;
    TileEncodeQueue& operator=(const TileEncodeQueue&) = delete;

    // What Take answers for a tile that is not served, or was passed over.
    enum { kTileNotServed = -1000 };

    // Starts `threads` threads (1 at least), encoding at most `window` tiles ahead of the taker
    // (as many as the threads at least). False when memory or a thread could not be had; whatever was
    // started is ended again then.
    bool Start(int threads, int32_t window, Encoder encoder, Refill refill, void* context);
    // Serves tiles [first, end) for encoding: right behind the range served before, or with the
    // queue idle (after Start or Drain).
    void Serve(int32_t first, int32_t end);
    // No range comes after those served: WaitServed for a later tile answers false.
    void EndServing();
    // Called by the encoder of `tile` once it no longer reads the served data.
    void DoneReading(int32_t tile);
    // Drops every tile before `tile` not taken yet (once encoded), and waits until `tile` is
    // served: false when the refills have ended first.
    bool WaitServed(int32_t tile);
    // Takes tile `tile` (a served tile at or after the last one taken; tiles passed over are
    // dropped) once it is encoded: what the encoder answered, and the tile in `out`.
    int Take(int32_t tile, EncodedTile* out);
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
        bool reading = false;  // its encoder may still read the served data
        int result = kTileNotServed;
        EncodedTile tile;
    };

    static int Work(void* queue);
    void WorkLoop();
    Slot& SlotOf(int32_t tile) { return slots_[size_t(tile) % size_t(window_)]; }
    void StopReading(Slot& slot);
    void RefillWhenRead();
    void DropSlot(Slot& slot);

    Encoder encoder_ = nullptr;
    Refill refill_ = nullptr;
    void* context_ = nullptr;
    LockHandle lock_ = nullptr;
    ConditionHandle changed_ = nullptr;
    ThreadHandle* threads_ = nullptr;
    int threadCount_ = 0;
    Slot* slots_ = nullptr;
    int32_t window_ = 0;     // slots: as many as the threads at least
    // Guarded by lock_:
    int32_t end_ = 0;              // one past the last tile served
    int32_t next_ = 0;             // the next tile to hand to a thread
    int32_t taken_ = 0;            // the next tile to be taken
    int32_t encoding_ = 0;         // threads encoding now
    int32_t reading_ = 0;          // of them, those that may still read the served data
    bool refilling_ = false;       // a thread is refilling
    bool refillsEnded_ = false;    // the last refill answered false, or Drain came
    size_t bytesHeld_ = 0;
    bool quit_ = false;
    int32_t mostAhead_ = 0;
    size_t mostBytes_ = 0;
};
