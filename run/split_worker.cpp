#include "run/split_worker.h"

#include <cstring>

#include "app/private_commands.h"
#include "app/settings.h"
#include "formats/converted_tiles.h"
#include "formats/image_format.h"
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

namespace {

// What the worker does after each tile: a written tile steps the progress bar and is listed in
// the report.
struct WorkerListener {
    WindowHandle owner;
};

bool AfterTile(void* data, int32_t index, int32_t total, int result, const char* tileName) {
    WorkerListener* listener = static_cast<WorkerListener*>(data);
    if (result != kTileWritten) return cancelRequested != 0;
    UpdateProgress(listener->owner, index, total);
    // One reading of the flag decides both the closing lines and the end of the walk, read
    // after the progress step: the window handles a Stop right after serving the step, so a
    // reading between the two would miss it for the report alone.
    bool stopping = cancelRequested != 0;
    AddTileToReport(&runReport, index, total, stopping, tileName);
    return stopping;
}

}  // namespace

int SplitWorker(SourceImage* image) {
    const int32_t total = image->rows * image->columns;  // plans never exceed 32 bits of tiles
    WindowHandle owner = image->ownerWindow;
    char folderText[kPathBytes];
    const char* folder = ResolveDestination(owner, folderText);

    UpdateProgress(owner, total, total);
    // The source path is split once for every tile's name and path, and for the report.
    const ImageFormat* tileFormat = TileFormatFor(image->format, currentSettings.TYPE);
    TileNaming naming;
    StartTileNaming(image, folder, &naming, tileFormat);
    StartReport(&runReport, image->format->reportHeading, naming.parts.baseName, naming.parts.extension);

    WorkerListener listener{owner};
    const char* note = nullptr;
    RunTally tally = CutAllTiles(image, &naming, &cancelRequested, AfterTile, &listener, &note, currentSettings.QUAL);
    if (tally.failure == kTileSourceDamaged) {
        // Refused whole, as a load refuses it: no tile of it was written, none counts unsaved.
        ReportSourceDamaged(&runReport);
        FinishReport(&runReport, 0);
    } else {
        if (tally.failure == kTileSourceFailed) ReportSourceFailure(&runReport);
        if (ConvertsTiles(image->format, tileFormat)) {
            if (tally.written > 0) ReportConversion(&runReport, tileFormat->name);
        } else if (note != nullptr) {
            AddNoteToReport(&runReport, note);
        }
        FinishReport(&runReport, tally.unsaved);
    }
    PostCommand(owner, CMD_RUN_FINISHED, reinterpret_cast<intptr_t>(&runReport));
    return 1;
}
