// Naming each tile after its source and composing the path it is written to.
#pragma once

#include <cstdint>

#include "image/path_split.h"
#include "image/source_image.h"

// What every tile name and path of a run is made from, split off the source path once: the
// source's parts, and the folder the tiles go into.
struct TileNaming {
    PathParts parts;
    int partsWhole;       // 0 when a part of the source path was cut (no tile path can be made)
    const char* folder;   // the folder text as given, or null for beside the source
    // The format the tiles are written in, or null for the source's own.
    const ImageFormat* tileFormat;
    // The tiles' extension (TileExtension): the source's own, or that of what they hold.
    const char* extension;
};

// The extension that the tiles of `image` take, dot included. Tiles converted into
// `tileFormat`, another format than the file holds, take that format's usual one (photo.bmp
// gives photo[01][01].png). Otherwise (`tileFormat` null or the file's own) the source's own
// `extension` (case kept) when it is one of the extensions of the format that the file holds,
// else that format's usual one (a JPEG saved as photo.png gives photo[01][01].jpg, photo.JPEG
// gives .JPEG tiles).
const char* TileExtension(const SourceImage* image, const char* extension, const ImageFormat* tileFormat = nullptr);

// Splits the record's path for the tiles of a run into `folder` (null: beside the source), the
// tiles written in `tileFormat` (null: the source's own format). `folder` must outlive `naming`.
void StartTileNaming(const SourceImage* image, const char* folder, TileNaming* naming,
                     const ImageFormat* tileFormat = nullptr);

// The tile's name: the source's base name, then "[row]" when the plan has more than one row,
// then "[column]" when it has more than one column, 1-based and zero-filled to the width the
// count calls for. No folder, no extension. 1 when it fits in `nameOut` (260 bytes); 0 when it
// would not, and `nameOut` is then the empty text: a shortened name could belong to another tile.
int MakeTileName(const SourceImage* image, int32_t column, int32_t row, char* nameOut);

// The path that tile (column, row) is written to: in `folder`, with a backslash between unless
// it ends with one, or, when `folder` is null, beside the source; its extension TileExtension. Fills `nameOut` as
// MakeTileName does and `tilePath` (260 bytes). 0 when the name or the path would not fit in
// 259 bytes, a part of the source path was cut, or `folder` is empty; `nameOut` is then empty.
int MakeTilePath(const SourceImage* image, int32_t column, int32_t row, const char* folder, char* nameOut,
                 char* tilePath);

// MakeTilePath from the parts split once for the run.
int MakeTilePathFrom(const TileNaming& naming, const SourceImage* image, int32_t column, int32_t row, char* nameOut,
                     char* tilePath);
