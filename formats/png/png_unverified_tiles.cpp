/*
 * Keeps encoded tiles under temporary names until they may take their own, then renames or deletes
 * each. After StartUnverifiedTiles sets the prefix and first index, tiles are kept in order, one
 * `kept` entry apiece, and claimed in rising order. `claimed` counts the entries dealt with from
 * the front, so an entry's position gives its tile index and with it its file name.
 */
#include "formats/png/png_unverified_tiles.h"

#include <cstdio>
#include <string_view>

#include "formats/tile_file.h"
#include "platform/code_page.h"
#include "platform/files.h"

namespace {

std::string TemporaryPath(const UnverifiedTiles& tiles, int32_t tile) {
    return tiles.prefix + std::to_string(tile) + ".tmp";
}

// Removes the files of the tiles not claimed, up to tile `end` (not included).
void RemoveUpTo(UnverifiedTiles* tiles, int32_t end) {
    for (; tiles->first + tiles->claimed < end && tiles->claimed < int32_t(tiles->kept.size()); ++tiles->claimed)
        if (tiles->kept[size_t(tiles->claimed)] != 0)
            RemoveFile(TemporaryPath(*tiles, tiles->first + tiles->claimed).c_str());
}

}  // namespace

// The temporary files go into the first tile's folder; `mark` sets one run's names apart from
// another's.
void StartUnverifiedTiles(UnverifiedTiles* tiles, const char* firstTilePath, int32_t first, uintptr_t mark) {
    // The folder: up to the last separator, read character by character (a double-byte
    // character's second byte may be a backslash's).
    std::string_view path(firstTilePath);
    size_t folderEnd = 0;
    for (size_t i = 0; i < path.size(); i += CharacterLength(path, i))
        if (path[i] == '\\' || path[i] == '/') folderEnd = i + 1;
    char name[48];
    std::snprintf(name, sizeof name, "~tolvek-%llx-", static_cast<unsigned long long>(mark));
    tiles->prefix = std::string(path.substr(0, folderEnd)) + name;
    tiles->first = first;
    tiles->kept.clear();
    tiles->claimed = 0;
    tiles->ended = false;
}

// A tile that was not encoded still gets an entry, 0, so that later tiles keep their positions.
// After a failed write nothing is added and `ended` is set.
bool KeepUnverifiedTile(UnverifiedTiles* tiles, const EncodedTile& tile, bool encoded) {
    if (encoded &&
        !WriteNewWholeFile(TemporaryPath(*tiles, UnverifiedEnd(*tiles)).c_str(), static_cast<const uint8_t*>(tile.bytes),
                           tile.count)) {
        tiles->ended = true;
        return false;
    }
    tiles->kept.push_back(encoded ? 1 : 0);
    return true;
}

// Tiles passed over lose their files: with `first` 5 and nothing claimed, claiming 7 removes those
// of 5 and 6.
int ClaimUnverifiedTile(UnverifiedTiles* tiles, int32_t tile, const char* path) {
    RemoveUpTo(tiles, tile);
    if (tile != tiles->first + tiles->claimed || tiles->claimed >= int32_t(tiles->kept.size())) return 0;
    const bool hasFile = tiles->kept[size_t(tiles->claimed++)] != 0;
    if (!hasFile) return 0;
    const std::string from = TemporaryPath(*tiles, tile);
    if (path != nullptr && RenameFileOver(from.c_str(), path)) return 1;
    // The entry already counts as claimed, so RemoveUnverifiedTiles would no longer reach this
    // file.
    RemoveFile(from.c_str());
    return 0;
}

void RemoveUnverifiedTiles(UnverifiedTiles* tiles) { RemoveUpTo(tiles, UnverifiedEnd(*tiles)); }
