/*
 * Takes tiles from the encoding queue while a verification runs and holds them back for a later
 * claim. WriteTilesEarly appends them in number order, so slot i of `kept` belongs to tile first +
 * i, and stops at the first one that cannot be kept, which stays in EarlyTiles.
 * ClaimUnverifiedTile then hands the kept tiles out in ascending order, and TakeEncodedTile gives
 * the held one or turns to the queue. Between two starts `claimed` only grows, and Drop settles
 * each slot it passes.
 */
#include "formats/unverified_tiles.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "formats/tile_file.h"
#include "platform/code_page.h"
#include "platform/files.h"

namespace {

std::string TemporaryPath(const UnverifiedTiles& tiles, int32_t tile) {
    return tiles.prefix + std::to_string(tile) + ".tmp";
}

// Drops tile `tile`, kept as `kept`.
void Drop(UnverifiedTiles* tiles, UnverifiedTiles::Kept* kept, int32_t tile) {
    if (kept->where == UnverifiedTiles::kInFile) RemoveFile(TemporaryPath(*tiles, tile).c_str());
    if (kept->where == UnverifiedTiles::kInMemory) {
        tiles->heldBytes -= kept->tile.count;
        std::free(kept->tile.bytes);
        kept->tile = EncodedTile();
    }
    // Marks the slot settled, so dropping it again would neither remove a file nor free memory.
    kept->where = UnverifiedTiles::kNowhere;
}

// Drops the tiles not claimed, up to tile `end` (not included).
void RemoveUpTo(UnverifiedTiles* tiles, int32_t end) {
    // With first 4 and claimed 1, an end of 7 drops tiles 5 and 6 and leaves claimed at 3, the
    // slot of tile 7.
    for (; tiles->first + tiles->claimed < end && tiles->claimed < int32_t(tiles->kept.size()); ++tiles->claimed)
        Drop(tiles, &tiles->kept[size_t(tiles->claimed)], tiles->first + tiles->claimed);
}

}  // namespace

void StartUnverifiedTiles(UnverifiedTiles* tiles, const char* firstTilePath, int32_t first, uintptr_t mark,
                          uint64_t mostHeldBytes) {
    // The folder: up to the last separator, read character by character (a double-byte
    // character's second byte may be a backslash's).
    std::string_view path(firstTilePath);
    // Stays 0 when the path has no separator, and the prefix then starts with the name itself.
    size_t folderEnd = 0;
    for (size_t i = 0; i < path.size(); i += CharacterLength(path, i))
        if (path[i] == '\\' || path[i] == '/') folderEnd = i + 1;
    char name[48];
    std::snprintf(name, sizeof name, "~tolvek-%llx-", static_cast<unsigned long long>(mark));
    tiles->prefix = std::string(path.substr(0, folderEnd)) + name;
    RemoveUnverifiedTiles(tiles);
    tiles->first = first;
    tiles->kept.clear();
    tiles->claimed = 0;
    tiles->ended = false;
    tiles->heldBytes = 0;
    tiles->mostHeldBytes = mostHeldBytes;
}

bool KeepUnverifiedTile(UnverifiedTiles* tiles, EncodedTile* tile, bool encoded) {
    UnverifiedTiles::Kept kept;
    // With a bound of 100 and 70 bytes held, a tile of 30 still fits and one of 31 goes to a file;
    // a smaller one after it may still fit.
    if (encoded && tiles->heldBytes + tile->count <= tiles->mostHeldBytes) {
        kept.where = UnverifiedTiles::kInMemory;
        kept.tile = *tile;
        *tile = EncodedTile();
        tiles->heldBytes += kept.tile.count;
    } else if (encoded) {
        // The slot is not appended yet, so UnverifiedEnd is this tile's own number, the one a
        // claim builds the name from.
        if (!WriteNewWholeFile(TemporaryPath(*tiles, UnverifiedEnd(*tiles)).c_str(),
                               static_cast<const uint8_t*>(tile->bytes), tile->count)) {
            tiles->ended = true;
            return false;
        }
        kept.where = UnverifiedTiles::kInFile;
    }
    tiles->kept.push_back(kept);
    return true;
}

int ClaimUnverifiedTile(UnverifiedTiles* tiles, int32_t tile, const char* path) {
    RemoveUpTo(tiles, tile);
    // Refuses a tile already claimed or dropped, and one past the last kept.
    if (tile != tiles->first + tiles->claimed || tiles->claimed >= int32_t(tiles->kept.size())) return 0;
    UnverifiedTiles::Kept& kept = tiles->kept[size_t(tiles->claimed++)];
    int placed = 0;
    if (path != nullptr && kept.where == UnverifiedTiles::kInMemory)
        placed = WriteWholeFile(path, static_cast<const uint8_t*>(kept.tile.bytes), kept.tile.count) ? 1 : 0;
    else if (path != nullptr && kept.where == UnverifiedTiles::kInFile)
        placed = RenameFileOver(TemporaryPath(*tiles, tile).c_str(), path) ? 1 : 0;
    // Drop must find nothing left to remove after a rename; after a failed one it still removes
    // the temporary file.
    if (placed && kept.where == UnverifiedTiles::kInFile) kept.where = UnverifiedTiles::kNowhere;  // renamed
    Drop(tiles, &kept, tile);
    return placed;
}

void RemoveUnverifiedTiles(UnverifiedTiles* tiles) { RemoveUpTo(tiles, UnverifiedEnd(*tiles)); }

void WriteTilesEarly(EarlyTiles* early, TileEncodeQueue* queue, int32_t number, int32_t tiles, const char* tilePath,
                     uintptr_t mark, uint64_t mostHeldBytes, EncoderAnswers answers, bool (*verifying)(void* context),
                     void* context) {
    StartUnverifiedTiles(&early->files, tilePath, number, mark, mostHeldBytes);
    while (verifying(context)) {
        const int32_t next = UnverifiedEnd(early->files);
        if (next >= tiles || !queue->WaitServed(next)) break;
        EncodedTile tile;
        int encoded = queue->Take(next, &tile);
        // An answer that is neither `noMemory` nor `encoded` is kept as an empty slot, so the
        // numbering has no gap.
        if (encoded == answers.noMemory || !KeepUnverifiedTile(&early->files, &tile, encoded == answers.encoded)) {
            early->heldNumber = next;
            early->heldResult = encoded;
            early->heldTile = tile;
            break;
        }
        // Null when the bytes moved into memory; otherwise they are in the file by now, or the
        // tile has none to keep.
        std::free(tile.bytes);
    }
    // The held tile has left the queue but has no slot: with 3 and 4 kept and 5 held, the end is 5
    // and `taken` 6.
    early->taken = UnverifiedEnd(early->files) + (early->heldNumber >= 0 ? 1 : 0);
}

int TakeEncodedTile(EarlyTiles* early, TileEncodeQueue* queue, int32_t number, EncodedTile* tile) {
    if (early->heldNumber >= 0 && number > early->heldNumber) {  // passed over
        std::free(early->heldTile.bytes);
        early->heldTile = EncodedTile();
        early->heldNumber = -1;
    }
    // With nothing held, heldNumber is -1, which no tile number equals, so the queue answers.
    if (number != early->heldNumber) return queue->Take(number, tile);
    *tile = early->heldTile;
    early->heldTile = EncodedTile();
    early->heldNumber = -1;
    return early->heldResult;
}

void DropEarlyTiles(EarlyTiles* early) {
    RemoveUnverifiedTiles(&early->files);
    std::free(early->heldTile.bytes);
    early->heldTile = EncodedTile();
    early->heldNumber = -1;
}
