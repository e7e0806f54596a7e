#include "tiles/tile_run.h"

#include "tiles/png_tiles.h"
#include "tiles/tile_names.h"

void OpenTileRun(TileRun* run, const SourceImage* image) {
    run->image = image;
    if (image->fileKind == kFilePng) run->png = OpenPngTileRun(image);
}

bool PrepareTileRow(TileRun* run, int32_t row) { return run->png == nullptr || PreparePngBand(run->png, row); }

int WriteRunTile(TileRun* run, int32_t column, int32_t row, const char* folder, char* nameOut) {
    if (run->png == nullptr) return WriteTile(run->image, column, row, folder, nameOut, &run->buffer);
    const SourceImage* image = run->image;
    if (column < 0 || row < 0 || column >= image->columns || row >= image->rows) return 0;
    char tilePath[kPathBytes];
    bool named = MakeTilePath(image, column, row, folder, nameOut, tilePath) != 0;
    int result = WritePngTile(run->png, column, row, named ? tilePath : nullptr);
    if (result == kPngSourceFailed) return kTileSourceFailed;
    return result == kPngTileWritten ? 1 : 0;
}

void CloseTileRun(TileRun* run) {
    ReleaseTileBuffer(&run->buffer);
    ClosePngTileRun(run->png);
    run->png = nullptr;
}
