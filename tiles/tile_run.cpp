#include "tiles/tile_run.h"

#include "tiles/png_tiles.h"
#include "tiles/tile_names.h"

void OpenTileRun(TileRun* run, const SourceImage* image, const TileNaming* naming) {
    run->image = image;
    run->naming = naming;
    if (image->fileKind == kFilePng) run->png = OpenPngTileRun(image);
}

bool PrepareTileRow(TileRun* run, int32_t row) {
    if (run->png != nullptr) return PreparePngBand(run->png, row);
    BeginTileRow(&run->buffer, row);
    return true;
}

int WriteRunTile(TileRun* run, int32_t column, int32_t row, char* nameOut) {
    if (run->png == nullptr) return WriteTile(run->image, column, row, *run->naming, nameOut, &run->buffer);
    const SourceImage* image = run->image;
    if (column < 0 || row < 0 || column >= image->columns || row >= image->rows) return 0;
    char tilePath[kPathBytes];
    bool named = MakeTilePathFrom(*run->naming, image, column, row, nameOut, tilePath) != 0;
    int result = WritePngTile(run->png, column, row, named ? tilePath : nullptr);
    if (result == kPngSourceFailed) return kTileSourceFailed;
    return result == kPngTileWritten ? 1 : 0;
}

void CloseTileRun(TileRun* run) {
    ReleaseTileBuffer(&run->buffer);
    ClosePngTileRun(run->png);
    run->png = nullptr;
}
