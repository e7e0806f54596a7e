// Tiles made before their source has been verified. A run whose verification takes long (a large
// PNG's, formats/png/png_verify.h) does not hold its encoding back until it ends: it keeps the
// tiles encoded meanwhile, in memory up to a bound and beyond it in files under temporary names
// in the tile folder, and each is written under its own name only once the whole source has been
// verified and the run reaches it. A source found damaged, a stop or a run that ends early drops
// them again, so that what the folder keeps is what it kept before: only tiles of a verified
// source, under their own names.
//
// The temporary names start with "~tolvek-", a mark of the run and the tile's number. A file is
// created only where no file of its name exists; where one does, or the disk is full, no more
// tiles are kept early and the run goes on as if none had been. Keeping them in memory first
// spares most runs the second name of every tile (under Wine every new name in a folder reads
// the whole folder).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/encoded_tile.h"
#include "formats/image_format.h"
#include "formats/tile_encode_queue.h"

struct UnverifiedTiles {
    // Where a tile kept early waits.
    enum Where : uint8_t { kNowhere = 0, kInFile, kInMemory };
    struct Kept {
        Where where = kNowhere;  // kNowhere: a tile of no bytes, or one the writer refused
        EncodedTile tile;        // its bytes, while it waits in memory
    };
    std::string prefix;        // the tile folder and the start of every temporary name
    int32_t first = 0;         // the first tile kept early
    std::vector<Kept> kept;    // from `first` on, one a tile
    int32_t claimed = 0;       // of `kept`, the tiles claimed (or dropped) already
    bool ended = false;        // no more tiles are kept early
    uint64_t heldBytes = 0;    // of the tiles in memory
    uint64_t mostHeldBytes = kUnverifiedTilesHeldBytes;
};

// Starts keeping tiles early from tile `first`, whose file is to be `firstTilePath`: the
// temporary files go into its folder. `mark` tells this run's names apart from another's;
// `mostHeldBytes` bounds the tiles kept in memory (0: every tile goes to a file).
void StartUnverifiedTiles(UnverifiedTiles* tiles, const char* firstTilePath, int32_t first, uintptr_t mark,
                          uint64_t mostHeldBytes = kUnverifiedTilesHeldBytes);

// One past the last tile kept early (or passed over as empty).
inline int32_t UnverifiedEnd(const UnverifiedTiles& tiles) { return tiles.first + int32_t(tiles.kept.size()); }

// Keeps the next tile, `UnverifiedEnd` (`encoded`: `tile` holds its bytes, which are taken from it;
// otherwise it has none and is kept as nothing): in memory while it fits the bound, else under its
// temporary name. False when its file could not be written: `tile` keeps its bytes then, no file
// is left, and no more tiles are kept early.
bool KeepUnverifiedTile(UnverifiedTiles* tiles, EncodedTile* tile, bool encoded);

// Gives tile `tile`, kept early, the name `path` (null: a tile that cannot be named, which is
// dropped): writes it there from memory, or renames its file. Tiles before it not claimed are
// dropped. 1 when the tile is now at `path`; 0 when it had no bytes or could not be put there
// (its temporary file is removed then).
int ClaimUnverifiedTile(UnverifiedTiles* tiles, int32_t tile, const char* path);

// Drops every tile not claimed: its memory given back, its temporary file removed.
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
// `queue` as they are encoded and keeps them (in memory up to `mostHeldBytes`, then under
// temporary names beside `tilePath`, tile `number`'s file); ends where the bands end, or at a
// tile that cannot be kept (held then). `mark` tells this run's names apart.
void WriteTilesEarly(EarlyTiles* early, TileEncodeQueue* queue, int32_t number, int32_t tiles, const char* tilePath,
                     uintptr_t mark, uint64_t mostHeldBytes, EncoderAnswers answers, bool (*verifying)(void* context),
                     void* context);

// Tile `number`, encoded: the held tile, or the queue's. What the encoder answered.
int TakeEncodedTile(EarlyTiles* early, TileEncodeQueue* queue, int32_t number, EncodedTile* tile);

// Removes every temporary file not claimed and gives the held tile back.
void DropEarlyTiles(EarlyTiles* early);
