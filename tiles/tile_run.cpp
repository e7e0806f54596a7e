#include "tiles/tile_run.h"

#include "platform/error_box.h"

namespace {

// The memory message, owned by the image's owner window: a band, a tile or a buffer that the
// run needed could not be had. Shown here alone, once for a run, whatever the format.
void ShowMemoryShortage(const SourceImage* image) {
    ShowErrorBox(image->ownerWindow, "メモリが不足しています\n分割数を多くしてください");
}

}  // namespace

void OpenTileRun(TileRun* run, const SourceImage* image, const TileNaming* naming, const std::atomic<int32_t>* stop,
                 uint64_t bandBudget, int32_t quality, uint64_t earlyTilesHeldBytes) {
    run->image = image;
    run->naming = naming;
    run->format = nullptr;
    run->converted = nullptr;
    RunStart start;
    start.image = image;
    start.stop = stop;
    start.bandBudget = bandBudget;
    start.tileFormat = naming->tileFormat;
    start.encoding.quality = quality;
    start.earlyTilesHeldBytes = earlyTilesHeldBytes;
    if (ConvertsTiles(image->format, naming->tileFormat))
        run->converted = OpenConvertedRun(start);
    else if (CanCut(image->format))
        run->format = image->format->openRun(start);
}

int PrepareTileRow(TileRun* run, int32_t row) {
    if (run->converted != nullptr) return PrepareConvertedRow(run->converted, row);
    if (run->format == nullptr) return kTileSourceFailed;
    return run->image->format->prepareRow(run->format, row);
}

int CutRunTile(TileRun* run, int32_t column, int32_t row, char* nameOut) {
    const SourceImage* image = run->image;
    if (run->format == nullptr && run->converted == nullptr) return kTileSourceFailed;
    if (column < 0 || row < 0 || column >= image->columns || row >= image->rows) return kTileNotWritten;
    char tilePath[kPathBytes];
    // A tile that cannot be named is not written, but the format still walks past it.
    bool named = MakeTilePathFrom(*run->naming, image, column, row, nameOut, tilePath) != 0;
    if (run->converted != nullptr) return CutConvertedTile(run->converted, column, row, named ? tilePath : nullptr);
    return image->format->writeTile(run->format, column, row, named ? tilePath : nullptr);
}

const char* RunClosingNote(const TileRun* run) {
    const ImageFormat* format = run->image != nullptr ? run->image->format : nullptr;
    if (run->format == nullptr || format == nullptr || format->closingNote == nullptr) return nullptr;
    return format->closingNote(run->format);
}

void CloseTileRun(TileRun* run) {
    if (run->format != nullptr) run->image->format->closeRun(run->format);
    run->format = nullptr;
    CloseConvertedRun(run->converted);
    run->converted = nullptr;
}

RunTally CutAllTiles(const SourceImage* image, const TileNaming* naming, const std::atomic<int32_t>* stop,
                     TileListener listener, void* listenerData, const char** noteOut, int32_t quality,
                     uint64_t earlyTilesHeldBytes) {
    RunTally tally;
    if (noteOut != nullptr) *noteOut = nullptr;
    const int32_t total = image->rows * image->columns;  // plans never exceed 32 bits of tiles
    if (stop != nullptr && *stop != 0) {
        tally.stopped = true;
        return tally;
    }
    TileRun run;
    OpenTileRun(&run, image, naming, stop, kBandBudgetBytes, quality, earlyTilesHeldBytes);
    int32_t index = 0;
    for (int32_t row = 0; row < image->rows && !tally.stopped && tally.failure == 0; ++row) {
        int prepared = PrepareTileRow(&run, row);
        for (int32_t column = 0; column < image->columns && !tally.stopped; ++column, ++index) {
            char tileName[kPathBytes] = "";
            int result = prepared != kTileWritten ? prepared : CutRunTile(&run, column, row, tileName);
            if (result == kTileStopped) {
                tally.stopped = true;
                break;
            }
            if (result < 0) {
                // The source cannot serve any more tiles: the rest of the run is unsaved.
                tally.failure = result;
                tally.unsaved += total - index;
                break;
            }
            if (result == kTileWritten)
                ++tally.written;
            else
                ++tally.unsaved;
            tally.stopped = listener(listenerData, index, total, result, tileName);
        }
    }
    if (noteOut != nullptr) *noteOut = RunClosingNote(&run);
    CloseTileRun(&run);
    // Once the run has given its memory back.
    if (tally.failure == kTileMemoryFailed) ShowMemoryShortage(image);
    return tally;
}
