// Tiles written before their source has been verified. A run whose verification takes long
// (a large PNG's, formats/png/png_verify.h) does not hold its tiles back until it ends: it writes them under
// temporary names in the tile folder, and each takes its own name only once the whole source has
// been verified and the run reaches it. A source found damaged, a stop or a run that ends early
// removes every temporary file again, so that what the folder keeps is what it kept before: only
// tiles of a verified source, under their own names.
//
// The temporary names start with "~tolvek-", a mark of the run and the tile's number. A file is
// created only where no file of its name exists; where one does, or the disk is full, no more
// tiles are written early and the run goes on as if none had been.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/encoded_tile.h"
#include "formats/tile_encode_queue.h"

struct UnverifiedTiles {
    std::string prefix;         // the tile folder and the start of every temporary name
    int32_t first = 0;          // the first tile written early
    std::vector<uint8_t> kept;  // from `first` on, one a tile: 1 its file was written, 0 none
    int32_t claimed = 0;        // of `kept`, the tiles claimed (or removed) already
    bool ended = false;         // no more tiles are written early
};

// Starts writing tiles early from tile `first`, whose file is to be `firstTilePath`: the
// temporary files go into its folder. `mark` tells this run's names apart from another's.
void StartUnverifiedTiles(UnverifiedTiles* tiles, const char* firstTilePath, int32_t first, uintptr_t mark);

// One past the last tile written early (or passed over as empty).
inline int32_t UnverifiedEnd(const UnverifiedTiles& tiles) { return tiles.first + int32_t(tiles.kept.size()); }

// Writes the next tile, `UnverifiedEnd`, under its temporary name (`encoded`: `tile` holds its
// bytes; otherwise it has none and gets no file). False when its file could not be written:
// no file is left then, and no more tiles are written early.
bool KeepUnverifiedTile(UnverifiedTiles* tiles, const EncodedTile& tile, bool encoded);

// Gives tile `tile`, written early, the name `path` (null: a tile that cannot be named, whose file
// is removed). Tiles before it not claimed are removed. 1 when the tile is now at `path`; 0 when it
// had no file or the rename failed (its temporary file is removed then).
int ClaimUnverifiedTile(UnverifiedTiles* tiles, int32_t tile, const char* path);

// Removes every temporary file not claimed.
void RemoveUnverifiedTiles(UnverifiedTiles* tiles);

// A run's tiles written early: those taken from its encoding queue while the verification runs,
// and the one after them that could not be written so (`heldNumber`, its encoder's answer
// `heldResult`), which the run takes in place of the queue's.
struct EarlyTiles {
    UnverifiedTiles files;
    int32_t heldNumber = -1;
    int heldResult = 0;
    EncodedTile heldTile;
    int32_t taken = 0;  // the first tile that the early writes have not taken from the queue
};

// What a run's encoder answers for a tile that has its bytes, and for one whose memory could not
// be had.
struct EncoderAnswers {
    int encoded;
    int noMemory;
};

// While `verifying(context)` holds, takes the run's tiles from `number` on (of `tiles` in all) from
// `queue` as they are encoded and writes them under temporary names beside `tilePath`, tile
// `number`'s file; ends where the bands end, or at a tile that cannot be written (held then).
// `mark` tells this run's names apart.
void WriteTilesEarly(EarlyTiles* early, TileEncodeQueue* queue, int32_t number, int32_t tiles, const char* tilePath,
                     uintptr_t mark, EncoderAnswers answers, bool (*verifying)(void* context), void* context);

// Tile `number`, encoded: the held tile, or the queue's. What the encoder answered.
int TakeEncodedTile(EarlyTiles* early, TileEncodeQueue* queue, int32_t number, EncodedTile* tile);

// Removes every temporary file not claimed and gives the held tile back.
void DropEarlyTiles(EarlyTiles* early);
