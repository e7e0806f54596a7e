#include "run/split_worker.h"

#include <cstring>

#include "app/private_commands.h"
#include "app/settings.h"
#include "image/path_split.h"
#include "platform/code_page.h"
#include "platform/shell_folders.h"
#include "platform/threads.h"
#include "platform/window.h"
#include "run/progress_bar.h"
#include "run/run_report.h"
#include "tiles/tile_run.h"

std::atomic<int32_t> cancelRequested{0};

namespace {

int RunSplitWorker(void* image) { return SplitWorker(static_cast<SourceImage*>(image)); }

}  // namespace

ThreadHandle StartSplitWorker(SourceImage* image) { return StartThread(RunSplitWorker, image); }

const char* ResolveDestination(WindowHandle owner, char* folderText) {
    switch (currentSettings.DIR) {
        case kDestinationDesktop:
            GetDesktopFolder(owner, folderText);
            return folderText;
        case kDestinationFolder:
            CopyPath(folderText, currentSettings.SAVE);
            return folderText;
        default:
            return nullptr;
    }
}

int SplitWorker(SourceImage* image) {
    const int32_t total = image->rows * image->columns;  // plans never exceed 32 bits of tiles
    WindowHandle owner = image->ownerWindow;
    char folderText[kPathBytes];
    const char* folder = ResolveDestination(owner, folderText);

    UpdateProgress(owner, total, total);
    // The source path is split once for every tile's name and path, and for the report.
    TileNaming naming;
    StartTileNaming(image, folder, &naming);
    StartReport(&runReport, naming.parts.baseName, naming.parts.extension);

    int32_t unsaved = 0;
    int32_t index = 0;
    TileRun tiles;  // what the source's format keeps from tile to tile
    OpenTileRun(&tiles, image, &naming);
    bool stopped = cancelRequested != 0;
    for (int32_t row = 0; row < image->rows && !stopped; ++row) {
        // A bitmap's band of source rows is read once, by the first tile of the row that opens
        // the source; a PNG's band is decoded here. Every tile of the row is cut from it.
        bool sourceFailed = !PrepareTileRow(&tiles, row);
        for (int32_t column = 0; column < image->columns && !stopped; ++column, ++index) {
            char tileName[kPathBytes];
            int written = sourceFailed ? kTileSourceFailed : WriteRunTile(&tiles, column, row, tileName);
            if (written == kTileSourceFailed) {
                // The source cannot serve any more tiles (damaged or cut short): the rest of the
                // run is unsaved.
                unsaved += total - index;
                stopped = true;
            } else if (written) {
                UpdateProgress(owner, index, total);
                // One reading of the flag decides both the closing lines and the end of the walk,
                // read after the progress step: the window handles a Stop right after serving
                // the step, so a reading between the two would miss it for the report alone.
                stopped = cancelRequested != 0;
                AddTileToReport(&runReport, index, total, stopped, tileName);
            } else {
                ++unsaved;
                stopped = cancelRequested != 0;
            }
        }
    }
    CloseTileRun(&tiles);
    FinishReport(&runReport, unsaved);
    PostCommand(owner, CMD_RUN_FINISHED, reinterpret_cast<intptr_t>(&runReport));
    return 1;
}
