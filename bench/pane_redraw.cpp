// Times the picture pane's redraw after a field changes, in the real main window under Wine: the
// dialog (MainDialogProc on the program's template) loads SOURCE as a drop does, waits until the
// pane's picture is whole, then changes the first quick field between two tile widths REPEAT
// times. Each change is timed from the field's new text (which raises the window's own change
// handling: the check, the settings, the plan, the figures) to the end of the pane's repaint that
// it asks for (UpdateWindow, then GdiFlush): what a user waits for between typing and seeing the
// new grid. The change's handling alone (up to the text set returning, the pane only invalidated)
// and the pane's repaint alone (InvalidateRect and UpdateWindow) are timed as well.
//   bench_pane_redraw.exe SOURCE TILEWIDTH TILEHEIGHT [REPEAT]
// Prints the tile counts and, for each of the two, the median and the 90th percentile in ms.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>

#include "app/app_context.h"
#include "app/settings.h"
#include "formats/preview_job.h"
#include "res/resource_ids.h"
#include "ui/dialog_layout.h"
#include "ui/main_dialog.h"
#include "ui/main_dialog_state.h"

namespace {

double Now() {
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return double(counter.QuadPart) * 1000.0 / double(frequency.QuadPart);
}

void Pump() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

void Drop(HWND dialog, const char* path) {
    size_t bytes = sizeof(DROPFILES) + std::strlen(path) + 2;
    HGLOBAL memory = GlobalAlloc(GHND, bytes);
    DROPFILES* drop = static_cast<DROPFILES*>(GlobalLock(memory));
    drop->pFiles = sizeof(DROPFILES);
    std::memcpy(reinterpret_cast<char*>(drop + 1), path, std::strlen(path) + 1);
    GlobalUnlock(memory);
    SendMessageA(dialog, WM_DROPFILES, WPARAM(memory), 0);
}

struct Figures {
    double median, p90;
};

Figures Of(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return Figures{times[times.size() / 2], times[times.size() * 9 / 10]};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_pane_redraw SOURCE TILEWIDTH TILEHEIGHT [REPEAT]\n");
        return 2;
    }
    const int tileWidth = std::atoi(argv[2]), tileHeight = std::atoi(argv[3]);
    const int repeat = argc > 4 ? std::atoi(argv[4]) : 200;
    InitCommonControls();
    AppContext context = {};
    SetDefaultSettings(&context);
    currentSettings = defaultSettings;
    currentSettings.MODE = kModeSize;
    currentSettings.DEVW = tileWidth;
    currentSettings.DEVH = tileHeight;
    HWND dialog = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_MAIN), nullptr, MainDialogProc,
                                     reinterpret_cast<LPARAM>(&context));
    if (dialog == nullptr) return 1;
    ShowWindow(dialog, SW_SHOW);
    Pump();
    Drop(dialog, argv[1]);
    const MainDialogState* state = StateOf(dialog);
    if (state->sourceImage.loaded != 1) {
        std::fprintf(stderr, "bench_pane_redraw: %s was not loaded\n", argv[1]);
        return 1;
    }
    // The whole picture, so that every redraw draws what a user sees at last.
    const double loadStart = Now();
    while (!PreviewStateOf(state->pane.job).ended && Now() - loadStart < 60000) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        Pump();
    }
    Pump();
    HWND pane = GetDlgItem(dialog, IDC_PREVIEW_PANE);
    RECT window, client;
    GetWindowRect(dialog, &window);
    GetClientRect(pane, &client);
    RECT open;
    SetPanelOpen(dialog, 1);
    GetWindowRect(dialog, &open);
    SetPanelOpen(dialog, 0);
    Pump();
    std::printf("window %ld x %ld (panel closed), %ld x %ld (open), pane %ld x %ld\n", window.right - window.left,
                window.bottom - window.top, open.right - open.left, open.bottom - open.top, client.right,
                client.bottom);
    std::printf("source %d x %d, tiles %d x %d = %d\n", state->sourceImage.width, state->sourceImage.height,
                state->sourceImage.columns, state->sourceImage.rows, state->sourceImage.columns * state->sourceImage.rows);

    std::vector<double> handled, changes, repaints;
    char texts[2][16];
    std::snprintf(texts[0], sizeof texts[0], "%d", tileWidth + 1);
    std::snprintf(texts[1], sizeof texts[1], "%d", tileWidth);
    for (int i = 0; i < repeat; ++i) {
        double start = Now();
        SetDlgItemTextA(dialog, IDC_QUICK_FIRST, texts[i % 2]);
        handled.push_back(Now() - start);
        UpdateWindow(pane);
        GdiFlush();
        changes.push_back(Now() - start);
        Pump();

        start = Now();
        InvalidateRect(pane, nullptr, FALSE);
        UpdateWindow(pane);
        GdiFlush();
        repaints.push_back(Now() - start);
        Pump();
    }
    std::printf("tiles after the last change: %d x %d\n", state->sourceImage.columns, state->sourceImage.rows);
    Figures handling = Of(handled), change = Of(changes), repaint = Of(repaints);
    std::printf("field change handled (no repaint yet): median %.2f ms, p90 %.2f ms (%d)\n", handling.median,
                handling.p90, repeat);
    std::printf("field change and pane repaint: median %.2f ms, p90 %.2f ms (%d)\n", change.median, change.p90, repeat);
    std::printf("pane repaint alone: median %.2f ms, p90 %.2f ms (%d)\n", repaint.median, repaint.p90, repeat);
    DestroyWindow(dialog);
    return 0;
}
