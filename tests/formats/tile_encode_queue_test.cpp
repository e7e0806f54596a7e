#include "formats/tile_encode_queue.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

namespace {

// Encodes tile `tile` as one byte holding its number and answers the number; counts the tiles
// encoded.
struct NumberEncoder {
    std::atomic<int32_t> encoded{0};

    static int Encode(void* context, TileEncodeQueue*, int32_t tile, EncodedTile* out) {
        uint8_t* byte = static_cast<uint8_t*>(std::malloc(1));
        *byte = uint8_t(tile);
        out->bytes = byte;
        out->count = 1;
        ++static_cast<NumberEncoder*>(context)->encoded;
        return tile;
    }
};

int32_t TakeNumber(TileEncodeQueue* queue, int32_t tile) {
    EncodedTile out;
    int result = queue->Take(tile, &out);
    int32_t number = out.count == 1 ? *static_cast<uint8_t*>(out.bytes) : -1;
    std::free(out.bytes);
    return result == TileEncodeQueue::kTileNotServed ? result : (number == result ? number : -1);
}

}  // namespace

// Taking a tile far ahead passes over tiles the threads have not been handed yet: each tile
// dropped frees a slot, which the threads must hear of to go on, however the encoding has
// gone before. Here the one thread has filled the window and sleeps when the taker jumps ahead.
TEST(TileEncodeQueue, TakingFarAheadPassesOverTilesNotHandedOutYet) {
    NumberEncoder encoder;
    TileEncodeQueue queue;
    ASSERT_TRUE(queue.Start(1, 2, NumberEncoder::Encode, nullptr, &encoder));
    queue.Serve(0, 12);
    EXPECT_EQ(TakeNumber(&queue, 0), 0);
    while (encoder.encoded < 3) std::this_thread::yield();  // tiles 1 and 2 fill the window
    EXPECT_EQ(TakeNumber(&queue, 9), 9);
    EXPECT_EQ(TakeNumber(&queue, 4), TileEncodeQueue::kTileNotServed);  // behind the last taken
    EXPECT_EQ(TakeNumber(&queue, 11), 11);
    EXPECT_EQ(TakeNumber(&queue, 12), TileEncodeQueue::kTileNotServed);  // never served
    EXPECT_LE(queue.MostTilesAhead(), 2);
    queue.Finish();
}
