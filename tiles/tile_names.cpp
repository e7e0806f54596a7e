#include "tiles/tile_names.h"

#include <cstdio>
#include <cstring>

#include "formats/converted_tiles.h"
#include "formats/image_format.h"
#include "image/path_split.h"
#include "platform/code_page.h"

namespace {

// Bracket format for a grid dimension of `count`: as many digits as the count has, at least
// two; a count of a million or more falls back to two.
const char* BracketFormat(int32_t count) {
    if (count >= 1000000) return "%s[%02d]";
    if (count >= 100000) return "%s[%06d]";
    if (count >= 10000) return "%s[%05d]";
    if (count >= 1000) return "%s[%04d]";
    if (count >= 100) return "%s[%03d]";
    return "%s[%02d]";
}

// Appends one bracket to `name`; false when the result would not fit in 259 bytes.
bool AppendBracket(char* name, int32_t count, int32_t number) {
    char longer[kPathBytes + 16];
    int length = std::snprintf(longer, sizeof longer, BracketFormat(count), name, number);
    if (length < 0 || length >= kPathBytes) return false;
    std::memcpy(name, longer, size_t(length) + 1);
    return true;
}

// Joins up to four texts into `out` (260 bytes); false when they do not fit in 259 bytes.
bool JoinPath(char* out, const char* a, const char* b, const char* c, const char* d = "") {
    int length = std::snprintf(out, kPathBytes, "%s%s%s%s", a, b, c, d);
    return length >= 0 && length < kPathBytes;
}

// The tile's full path in the naming's folder, or beside the source when it has none.
bool ComposeTilePath(const TileNaming& naming, const char* name, char* tilePath) {
    const PathParts& parts = naming.parts;
    if (naming.folder == nullptr) return JoinPath(tilePath, parts.drive, parts.directory, name, naming.extension);
    // An empty folder would name a file relative to whatever the current folder happens to be.
    char folderText[kPathBytes];
    if (naming.folder[0] == '\0' || !CopyPath(folderText, naming.folder)) return false;
    if (!AppendBackslash(folderText)) return false;
    return JoinPath(tilePath, folderText, name, naming.extension);
}

// The tile's name from the source's base name.
int NameTile(const char* baseName, const SourceImage* image, int32_t column, int32_t row, char* nameOut) {
    CopyPath(nameOut, baseName);  // at most 255 bytes
    if ((image->rows > 1 && !AppendBracket(nameOut, image->rows, row + 1)) ||
        (image->columns > 1 && !AppendBracket(nameOut, image->columns, column + 1))) {
        nameOut[0] = '\0';
        return 0;
    }
    return 1;
}

}  // namespace

const char* TileExtension(const SourceImage* image, const char* extension, const ImageFormat* tileFormat) {
    if (ConvertsTiles(image->format, tileFormat)) return tileFormat->usualExtension;
    if (image->format == nullptr || FormatForExtension(extension) == image->format) return extension;
    return image->format->usualExtension;
}

void StartTileNaming(const SourceImage* image, const char* folder, TileNaming* naming, const ImageFormat* tileFormat) {
    naming->partsWhole = SplitPath(image->path, &naming->parts);
    naming->folder = folder;
    naming->tileFormat = tileFormat;
    naming->extension = TileExtension(image, naming->parts.extension, tileFormat);
}

int MakeTileName(const SourceImage* image, int32_t column, int32_t row, char* nameOut) {
    PathParts parts;
    SplitPath(image->path, &parts);
    return NameTile(parts.baseName, image, column, row, nameOut);
}

int MakeTilePathFrom(const TileNaming& naming, const SourceImage* image, int32_t column, int32_t row, char* nameOut,
                     char* tilePath) {
    // A part cut short by the split would name a file in another folder or of another name.
    if (!naming.partsWhole || !NameTile(naming.parts.baseName, image, column, row, nameOut) ||
        !ComposeTilePath(naming, nameOut, tilePath)) {
        nameOut[0] = '\0';
        return 0;
    }
    return 1;
}

int MakeTilePath(const SourceImage* image, int32_t column, int32_t row, const char* folder, char* nameOut,
                 char* tilePath) {
    TileNaming naming;
    StartTileNaming(image, folder, &naming);
    return MakeTilePathFrom(naming, image, column, row, nameOut, tilePath);
}
