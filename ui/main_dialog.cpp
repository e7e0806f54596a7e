#include "ui/main_dialog.h"

#include <cstdio>
#include <cstring>

#include <shellapi.h>

#include "app/batch_list.h"
#include "app/batch_sequencer.h"
#include "app/batch_troubles.h"
#include "app/dropped_batch.h"
#include "app/private_commands.h"
#include "app/settings.h"
#include "formats/image_format.h"
#include "formats/source_load.h"
#include "platform/error_box.h"
#include "platform/message_box.h"
#include "platform/threads.h"
#include "res/resource_ids.h"
#include "run/progress_bar.h"
#include "run/run_check.h"
#include "run/run_report.h"
#include "run/split_worker.h"
#include "ui/batch_look.h"
#include "ui/choosers.h"
#include "ui/dialog_layout.h"
#include "ui/info_displays.h"
#include "ui/main_dialog_state.h"
#include "ui/pane_geometry.h"
#include "ui/picture_pane.h"
#include "ui/settings_fields.h"

namespace {

// The two flags of the window that stand for the process: the window is to close once the
// run in progress has stopped, and the settings panel is open. The rest of the window's state
// is its record (ui/main_dialog_state.h).
int32_t closeAfterStop = 0;
int32_t panelOpen = 0;

// The run's progress count timer: while a run goes, the window's thread shows the count that
// the worker has stored (ShowProgressCount) this often, instead of the worker writing it into
// the window for every tile. 40 ms: 25 times a second.
const UINT_PTR kProgressCountTimer = 1;
const UINT kProgressCountMilliseconds = 40;

WindowHandle AsOwner(HWND window) { return reinterpret_cast<WindowHandle>(window); }

bool RunIsGoing(const MainDialogState* state) { return IsThreadRunning(state->workerThread) != 0; }

void EndMainDialog(HWND dialog, MainDialogState* state) {
    EndDialog(dialog, 0);
    state->dialogEnded = true;
}

bool BatchIsOn(const MainDialogState* state) { return state->appContext != nullptr && state->appContext->batchMode == 1; }

// A batch of dropped files, not the icon's: its end, and a Stop or a failed start during it,
// give the window back to the user rather than end it.
bool DroppedBatchIsOn(const MainDialogState* state) { return BatchIsOn(state) && state->batchFromDrop; }

// One box for all that the batch did not cut: what its runs could not do and the paths its
// list passed over; then nothing is left to tell.
void TellBatchTroubles(HWND dialog, MainDialogState* state) {
    AppContext* appContext = state->appContext;
    if (appContext == nullptr) return;
    char text[kFormattedBytes];
    const bool any = ComposeBatchTroubles(text, sizeof text, state->batchTroubles, appContext->batchSkips);
    state->batchTroubles = RunTroubles{};
    appContext->batchSkips = SkippedPaths{};
    if (any) ShowErrorBox(AsOwner(dialog), text);
}

// Ends the window by the user's close or exit; in batch mode what went wrong so far is told first.
void EndByUser(HWND dialog, MainDialogState* state) {
    // Before the box: its loop serves what was posted to the dialog meanwhile (the next batch
    // step, the run it posts), none of which may start now.
    state->dialogEnded = true;
    if (BatchIsOn(state)) TellBatchTroubles(dialog, state);
    EndMainDialog(dialog, state);
}

// Plans the image for the settings in force and shows the plan, in the figures and in the
// picture pane (which takes up a newly loaded image there): the one place that makes it.
void RefreshPlan(HWND dialog, SourceImage* image) {
    PlanForSettings(image, currentSettings);
    ShowSplitInfo(dialog, image);
    ShowPicturePane(dialog);
}

void ShowStopping(HWND dialog) { ShowProgressText(AsOwner(dialog), "停止中"); }

// After an interactive run and after a dropped batch: the controls as before the run, the
// quick fields as the panel state has them, and a clear stop request.
void ReturnToIdle(HWND dialog) {
    SetBusy(dialog, 0);
    EnableSettings(dialog, 1);
    SetPanelOpen(dialog, panelOpen);
    cancelRequested = 0;
    ShowPicturePane(dialog);  // its decode again, where the run or the batch left none
}

// Stops a dropped batch: the run going ends after its tile, and the files still to come are
// passed by (OnBatchNext), so that the sequence runs out and gives the window back.
void StopDroppedBatch(HWND dialog) {
    cancelRequested = 1;
    ShowStopping(dialog);
}

// The window's record is made here and attached to the dialog before anything that raises a
// notification, so that every handler finds it. The dialog is made once per process; a record
// of its own still starts every item afresh, so that nothing of one dialog reaches the next.
void OnInitDialog(HWND dialog, LPARAM parameter) {
    closeAfterStop = 0;
    panelOpen = 0;

    MainDialogState* state = AttachMainDialogState(dialog);
    if (state == nullptr) {
        EndDialog(dialog, 0);
        return;
    }
    state->appContext = reinterpret_cast<AppContext*>(parameter);
    InitInfoList(dialog);
    InitSpinControls(dialog);
    RefreshPlan(dialog, &state->sourceImage);
    LayoutForMode(dialog);
    ShowSettings(dialog);
    EnableModeFields(dialog);
    EnableQualityField(dialog);
    ApplyBatchLook(dialog, state->appContext->batchMode);
    SetPanelOpen(dialog, panelOpen);
    InitPicturePane(dialog);
    state->appContext->dialogWindow = AsOwner(dialog);
    if (state->appContext->batchMode == 1) StartBatchSequencer(state->appContext);
}

void OnExit(HWND dialog) {
    MainDialogState* state = StateOf(dialog);
    if (DroppedBatchIsOn(state)) {
        StopDroppedBatch(dialog);  // the button reads 停止 from the first run to the batch's end
    } else if (RunIsGoing(state)) {
        cancelRequested = 1;
        ShowStopping(dialog);
    } else {
        EndByUser(dialog, state);
    }
}

void OnClose(HWND dialog) {
    MainDialogState* state = StateOf(dialog);
    if (RunIsGoing(state)) {
        cancelRequested = 1;
        closeAfterStop = 1;
        ShowStopping(dialog);
    } else {
        EndByUser(dialog, state);
    }
}

void OnChooseSource(HWND dialog) {
    SourceImage* sourceImage = &StateOf(dialog)->sourceImage;
    char path[kPathBytes];
    if (ChooseSourceFile(dialog, path)) LoadSourceImage(sourceImage, AsOwner(dialog), path, 1);
    ShowSourceInfo(dialog, sourceImage);
    RefreshPlan(dialog, sourceImage);
}

void OnSplit(HWND dialog) {
    MainDialogState* state = StateOf(dialog);
    if (state->dialogEnded) return;
    if (RunIsGoing(state)) {
        ShowErrorBox(AsOwner(dialog), "分割処理中です");
        return;
    }
    if (!CheckBeforeRun(&state->sourceImage, state->appContext)) {
        // A dropped batch that cannot start a run goes no further: its rest is passed by, and
        // the window is the user's again to mend the settings.
        if (DroppedBatchIsOn(state)) {
            cancelRequested = 1;
            SetStepEvent(state->appContext->stepEvent);
        }
        return;
    }
    PausePreviewForRun(dialog);  // files are opened without sharing
    state->workerThread = StartSplitWorker(&state->sourceImage);
    SetTimer(dialog, kProgressCountTimer, kProgressCountMilliseconds, nullptr);
    SetBusy(dialog, 1);
    EnableSettings(dialog, 0);
}

void OnModeChosen(HWND dialog) {
    ReadSettingsPanel(dialog);
    LayoutForMode(dialog);
    EnableModeFields(dialog);
    RefreshPlan(dialog, &StateOf(dialog)->sourceImage);
}

// The tiles' format is read at once: it changes the byte size of a tile, not the plan; the
// quality is for JPEG tiles alone.
void OnTileTypeChosen(HWND dialog) {
    ReadSettingsPanel(dialog);
    EnableQualityField(dialog);
    ShowSplitInfo(dialog, &StateOf(dialog)->sourceImage);
    ShowPicturePane(dialog);  // which tiles stay lossless
}

// The snap button: the tile size (in block mode the counts) nearest to the asked one whose tiles
// lie on the block grid, typed into the fields that the panel's state shows, each then taken as
// a typed value is; the run still waits for the split button.
void OnSnapToBlockGrid(HWND dialog) {
    if (RunIsGoing(StateOf(dialog))) return;  // disabled then; the plan is the run's
    const SourceImage* image = &StateOf(dialog)->sourceImage;
    const bool sizeMode = currentSettings.MODE == kModeSize;
    SplitRequest snapped = RequestOnBlockGrid(
        image, sizeMode,
        sizeMode ? SplitRequest{currentSettings.DEVW, currentSettings.DEVH}
                 : SplitRequest{currentSettings.DEVX, currentSettings.DEVY});
    int first = IDC_QUICK_FIRST, second = IDC_QUICK_SECOND;
    if (panelOpen) {
        first = sizeMode ? IDC_SIZE_WIDTH : IDC_BLOCK_COLUMNS;
        second = sizeMode ? IDC_SIZE_HEIGHT : IDC_BLOCK_ROWS;
    }
    SetDlgItemInt(dialog, first, UINT(snapped.first), FALSE);
    SetDlgItemInt(dialog, second, UINT(snapped.second), FALSE);
}

void OnPreviewNoticed(HWND dialog) {
    const char* refusal = OnPreviewNotice(dialog);
    if (refusal == nullptr) return;
    SourceImage* sourceImage = &StateOf(dialog)->sourceImage;
    ShowSourceInfo(dialog, sourceImage);
    RefreshPlan(dialog, sourceImage);
    ShowErrorBox(AsOwner(dialog), refusal);
}

void OnChooseSaveFolder(HWND dialog) {
    if (ChooseSaveFolder(dialog, currentSettings.SAVE)) ShowSettings(dialog);
}

void OnRunFinished(HWND dialog, const RunReport* report) {
    MainDialogState* state = StateOf(dialog);
    const AppContext* appContext = state->appContext;
    JoinThread(state->workerThread);
    state->workerThread = nullptr;
    KillTimer(dialog, kProgressCountTimer);
    ShowProgressCount(AsOwner(dialog));  // the run's last count, before anything else of its end
    const bool damaged = report->sourceTrouble == kTileSourceDamaged;
    if (appContext->batchMode == 1) {
        RunTroubles* troubles = &state->batchTroubles;
        if (report->unsavedTiles > 0) {
            troubles->unsavedTiles += report->unsavedTiles;
            ++troubles->filesWithUnsavedTiles;
        }
        if (damaged) ++troubles->unreadFiles;
        if (report->sourceTrouble != 0) NameDamagedSource(troubles, state->sourceImage.path);
    }
    if (closeAfterStop) {
        EndByUser(dialog, state);
        return;
    }
    if (appContext->batchMode == 0) {
        // A source found damaged is refused as its load would refuse it, in one box.
        if (damaged)
            ShowErrorBox(AsOwner(dialog), state->sourceImage.format->damagedRefusal);
        else
            ShowMessageBox(AsOwner(dialog), report->text, report->unsavedTiles > 0 ? kErrorCaption : "保存完了");
        ReturnToIdle(dialog);
    }
    if (appContext->stepEvent != nullptr) SetStepEvent(appContext->stepEvent);
}

void OnBatchNext(HWND dialog, const char* path) {
    MainDialogState* state = StateOf(dialog);
    if (path[0] == '\0' || state->dialogEnded) return;
    if (DroppedBatchIsOn(state) && cancelRequested) {
        SetStepEvent(state->appContext->stepEvent);  // stopped: passed by, neither loaded nor cut
        return;
    }
    ApplyBatchLook(dialog, 1);
    // A file that changed or went away since the list was made is skipped, after its own
    // message where the load gives one: cutting the image loaded before would cut it again.
    if (!LoadSourceImage(&state->sourceImage, AsOwner(dialog), path, 1)) {
        ++state->batchTroubles.unreadFiles;  // held by another program, its permission gone, removed or changed
        if (state->appContext->stepEvent != nullptr) SetStepEvent(state->appContext->stepEvent);
        return;
    }
    ShowSourceInfo(dialog, &state->sourceImage);
    RefreshPlan(dialog, &state->sourceImage);
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDC_SPLIT, 0), 0);
}

// A dropped batch ends with the window open and idle, showing the image cut last; the icon's
// batch ends the program.
void OnBatchFinished(HWND dialog) {
    MainDialogState* state = StateOf(dialog);
    if (state->batchFromDrop) {
        TellBatchTroubles(dialog, state);  // in the batch look still, as a run's report is shown in its look
        EndDroppedBatch(state->appContext);
        state->batchFromDrop = false;
        if (state->dialogEnded) return;
        RemoveBatchLook(dialog);
        ReturnToIdle(dialog);
        return;
    }
    ReleaseBatchList(state->appContext);
    TellBatchTroubles(dialog, state);
    PostMessageA(reinterpret_cast<HWND>(state->appContext->dialogWindow), WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
}

void OnCommand(HWND dialog, int id, LPARAM lParam) {
    switch (id) {
        case IDOK: OnExit(dialog); break;
        case IDCANCEL: OnClose(dialog); break;
        case IDC_SOURCE_SELECT: OnChooseSource(dialog); break;
        case IDC_SPLIT: OnSplit(dialog); break;
        case IDC_PANEL_TOGGLE:
            panelOpen = panelOpen ? 0 : 1;
            SetPanelOpen(dialog, panelOpen);
            break;
        case IDC_MODE_SIZE:
        case IDC_MODE_BLOCK: OnModeChosen(dialog); break;
        case IDC_DEST_SOURCE:
        case IDC_DEST_DESKTOP:
        case IDC_DEST_FOLDER: ReadSettingsPanel(dialog); break;
        case IDC_TILE_TYPE_SOURCE:
        case IDC_TILE_TYPE_BMP:
        case IDC_TILE_TYPE_PNG:
        case IDC_TILE_TYPE_JPEG: OnTileTypeChosen(dialog); break;
        case IDC_FOLDER_SELECT: OnChooseSaveFolder(dialog); break;
        case IDC_PREVIEW_SNAP: OnSnapToBlockGrid(dialog); break;
        case CMD_RUN_FINISHED: OnRunFinished(dialog, reinterpret_cast<const RunReport*>(lParam)); break;
        case CMD_BATCH_FINISHED: OnBatchFinished(dialog); break;
        case CMD_BATCH_NEXT: OnBatchNext(dialog, reinterpret_cast<const char*>(lParam)); break;
        default: break;
    }
}

// Typing in one side of the settings updates the other; since the panel state admits only one
// side, the echoes of those updates are not acted on.
void RouteChange(HWND dialog, int id, int code) {
    if (code != EN_CHANGE || !IsWindowVisible(dialog)) return;
    SourceImage* sourceImage = &StateOf(dialog)->sourceImage;
    switch (id) {
        case IDC_SIZE_WIDTH:
        case IDC_SIZE_HEIGHT:
        case IDC_BLOCK_COLUMNS:
        case IDC_BLOCK_ROWS:
            if (!panelOpen) return;
            CheckNumericField(GetDlgItem(dialog, id));
            ReadSettingsPanel(dialog);
            LayoutForMode(dialog);
            RefreshPlan(dialog, sourceImage);
            break;
        case IDC_JPEG_QUALITY:  // changes no plan and no figure
            if (!panelOpen) return;
            CheckNumericField(GetDlgItem(dialog, id));
            ReadSettingsPanel(dialog);
            break;
        case IDC_QUICK_FIRST:
        case IDC_QUICK_SECOND:
            if (panelOpen) return;
            CheckNumericField(GetDlgItem(dialog, id));
            ReadQuickFields(dialog);
            ShowSettings(dialog);
            RefreshPlan(dialog, sourceImage);
            break;
        default: break;
    }
}

// Several files dropped together run as a batch, as on the program's icon, with the settings
// in force. When none of them can be cut, the batch's closing box says why at once.
void StartDroppedBatch(HWND dialog, MainDialogState* state, HDROP drop) {
    // Set before the sequencer's first command can be taken: this thread takes it after the drop.
    state->batchFromDrop = BeginDroppedBatch(state->appContext, DroppedFilesAsCommandLine(drop).c_str()) == 1;
    if (!state->batchFromDrop) TellBatchTroubles(dialog, state);
}

void OnDropFiles(HWND dialog, HDROP drop) {
    MainDialogState* state = StateOf(dialog);
    SetForegroundWindow(dialog);
    if (RunIsGoing(state) || BatchIsOn(state)) {
        DragFinish(drop);
        return;
    }
    if (DroppedFileCount(drop) >= 2) {
        StartDroppedBatch(dialog, state, drop);
        return;
    }
    char path[kPathBytes];
    if (AcceptDroppedFile(dialog, path, drop) && LoadSourceImage(&state->sourceImage, AsOwner(dialog), path, 1)) {
        SetForegroundWindow(dialog);
        ShowSourceInfo(dialog, &state->sourceImage);
        RefreshPlan(dialog, &state->sourceImage);
    }
}

void OnTimer(HWND dialog, WPARAM timer) {
    if (timer == kProgressCountTimer && StateOf(dialog)->workerThread != nullptr) ShowProgressCount(AsOwner(dialog));
}

// The window paints nothing of its own, and this handler says so: its controls paint
// themselves, and BeginPaint has the dialog's background erased (WM_ERASEBKGND, by the default
// handling) and the region validated, so the default handling that follows finds nothing left.
void OnPaint(HWND dialog) {
    PAINTSTRUCT paint;
    BeginPaint(dialog, &paint);
    EndPaint(dialog, &paint);
}

}  // namespace

INT_PTR CALLBACK MainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        OnInitDialog(dialog, lParam);
        return 0;
    }
    // Before WM_INITDIALOG (the font, the frame) and after WM_DESTROY the dialog has no record;
    // those messages get the default handling alone.
    MainDialogState* state = StateOf(dialog);
    if (state == nullptr) return 0;
    switch (message) {
        case WM_COMMAND:
            OnCommand(dialog, LOWORD(wParam), lParam);
            if (!state->dialogEnded) RouteChange(dialog, LOWORD(wParam), HIWORD(wParam));
            break;
        case WM_DROPFILES: OnDropFiles(dialog, reinterpret_cast<HDROP>(wParam)); break;
        case WM_TIMER: OnTimer(dialog, wParam); break;
        case WM_APP + MSG_SHOW_PROGRESS_STEP: ShowProgressStep(AsOwner(dialog)); break;
        case WM_APP + MSG_PREVIEW_NOTICE: OnPreviewNoticed(dialog); break;
        case WM_PAINT: OnPaint(dialog); break;
        // The dialog's own loop ends at WM_QUIT without handing it to the procedure; only a
        // WM_QUIT sent straight to the window comes here. The record then goes as at
        // WM_DESTROY, once: whichever comes second finds none (above).
        case WM_DESTROY:
        case WM_QUIT:
            StopPicturePane(dialog);
            ReleaseMainDialogState(dialog);
            break;
        default: break;
    }
    return 0;  // every message also gets the default dialog handling
}
