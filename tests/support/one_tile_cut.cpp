#include "tests/support/one_tile_cut.h"

#include "formats/image_format.h"
#include "tiles/tile_names.h"
#include "tiles/tile_run.h"

int CutOneTile(const SourceImage* image, int32_t column, int32_t row, const char* folder, char* nameOut) {
    if (column < 0 || row < 0 || column >= image->columns || row >= image->rows || !image->planValid)
        return kTileNotWritten;
    TileNaming naming;
    StartTileNaming(image, folder, &naming);
    TileRun run;
    OpenTileRun(&run, image, &naming);
    // Rows come from the top: a format that reads its source downwards walks to the tile's row.
    int result = kTileWritten;
    for (int32_t above = 0; above <= row && result == kTileWritten; ++above) result = PrepareTileRow(&run, above);
    if (result == kTileWritten) result = CutRunTile(&run, column, row, nameOut);
    CloseTileRun(&run);
    return result;
}
