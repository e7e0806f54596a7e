// Runs the real split worker natively, as the main window starts it: the settings in
// currentSettings, the source loaded and planned, StartSplitWorker on its own thread, and a
// native window with the two progress controls that the worker writes, whose posted
// CMD_RUN_FINISHED ends the run; the main thread shows the stored count as the window does.
//   bench_native_driver SOURCE.bmp OUTFOLDER size TILEWIDTH TILEHEIGHT [TYPE QUAL]
//   bench_native_driver SOURCE.bmp OUTFOLDER blocks COLUMNS ROWS [TYPE QUAL]
// TYPE and QUAL are the settings keys of the tiles' format and JPEG quality (as the source's
// format and 90 when not given).
// Exits 0 when every tile was written and the count reads "N/N" at the end.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/private_commands.h"
#include "app/settings.h"
#include "formats/image_format.h"
#include "formats/source_load.h"
#include "image/source_image.h"
#include "platform/native/native_window.h"
#include "platform/threads.h"
#include "platform/window.h"
#include "res/resource_ids.h"
#include "run/progress_bar.h"
#include "run/run_report.h"
#include "run/split_worker.h"

int main(int argc, char** argv) {
    if (argc != 6 && argc != 8) {
        std::fprintf(stderr, "usage: bench_native_driver SOURCE OUTFOLDER size|blocks A B [TYPE QUAL]\n");
        return 2;
    }
    bool blocks = std::strcmp(argv[3], "blocks") == 0;
    std::memset(&currentSettings, 0, sizeof currentSettings);
    currentSettings.MODE = blocks ? kModeBlock : kModeSize;
    currentSettings.DEVW = currentSettings.DEVX = std::atoi(argv[4]);
    currentSettings.DEVH = currentSettings.DEVY = std::atoi(argv[5]);
    currentSettings.DIR = kDestinationFolder;
    currentSettings.TYPE = argc == 8 ? std::atoi(argv[6]) : kTileTypeSource;
    currentSettings.QUAL = argc == 8 ? std::atoi(argv[7]) : kDefaultJpegQuality;
    if (std::strlen(argv[2]) >= sizeof currentSettings.SAVE) return 2;
    std::strcpy(currentSettings.SAVE, argv[2]);

    WindowHandle window = CreateNativeWindow();
    AddNativeControl(window, IDC_PROGRESS_BAR);
    WindowHandle count = AddNativeControl(window, IDC_PROGRESS_COUNT);

    SourceImage image;
    InitSourceImage(&image);
    if (!LoadSourceImage(&image, window, argv[1], 1)) {
        std::fprintf(stderr, "source refused: %s\n", argv[1]);
        return 1;
    }
    PlanForSettings(&image, currentSettings);
    if (!image.planValid) {
        std::fprintf(stderr, "no plan\n");
        return 1;
    }

    ThreadHandle worker = StartSplitWorker(&image);
    if (worker == nullptr) return 1;
    int command = 0;
    intptr_t lParam = 0;
    // This thread plays the window's: it shows the stored count as the window's timer does,
    // and once more when the run has finished.
    while (!TakePostedCommand(window, &command, &lParam, 40) || command != CMD_RUN_FINISHED) ShowProgressCount(window);
    JoinThread(worker);
    ShowProgressCount(window);

    const RunReport* report = reinterpret_cast<const RunReport*>(lParam);
    char text[64];
    GetControlText(count, text, sizeof text);
    std::string expected = std::to_string(image.rows * image.columns) + "/" + std::to_string(image.rows * image.columns);
    DestroyNativeWindow(window);
    if (report->unsavedTiles != 0 || expected != text) {
        std::fprintf(stderr, "unsaved tiles: %d, count text: %s\n", report->unsavedTiles, text);
        return 1;
    }
    return 0;
}
