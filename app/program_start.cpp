#include "app/program_start.h"

#include <cstdio>
#include <cstring>

#include <windows.h>
#include <commctrl.h>

#include "app/batch_list.h"
#include "app/batch_sequencer.h"
#include "app/batch_troubles.h"
#include "app/running_instance.h"
#include "app/settings.h"
#include "platform/error_box.h"
#include "platform/threads.h"
#include "run/run_report.h"

namespace {

const char kInstanceMutexName[] = "TOLVEK_BY_KARUMINDO";

// The step event's name, from the UTC time of the start: TOLVEKyyyymmddhhmmssmmm.
void StepEventName(char* name, size_t capacity) {
    SYSTEMTIME now;
    GetSystemTime(&now);
    std::snprintf(name, capacity, "TOLVEK%04d%02d%02d%02d%02d%02d%03d", now.wYear, now.wMonth, now.wDay, now.wHour,
                  now.wMinute, now.wSecond, now.wMilliseconds);
}

// Nothing of the batch is left to cut: the box of the paths passed over shows on its own, with
// no window to own it. A command line that named no path at all ends silently.
void TellUncutBatch(const AppContext* context) {
    char text[kFormattedBytes];
    if (ComposeBatchTroubles(text, sizeof text, RunTroubles{}, context->batchSkips)) ShowErrorBox(nullptr, text);
}

}  // namespace

int StartApplication(AppContext* context, const char* commandLine) {
    InitCommonControls();
    std::memset(context, 0, sizeof *context);

    // Held until the process ends; its only use is that a second start sees the name exists.
    // That start reads no settings and cuts nothing: it points the user to the running window.
    HANDLE instanceMutex = CreateMutexA(nullptr, TRUE, kInstanceMutexName);
    if (instanceMutex == nullptr) return 0;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        AnswerSecondStart(commandLine);
        return 0;
    }

    SetDefaultSettings(context);
    LoadSettings(context);

    if (commandLine[0] != '\0') {
        context->batchMode = 1;
        BuildBatchList(context, commandLine);
        if (context->batchCount == 0) {
            TellUncutBatch(context);
            return 0;
        }
    }

    char name[64];
    StepEventName(name, sizeof name);
    context->stepEvent = CreateStepEvent(name);
    // Batch runs are paced by the event; without it a batch would not get past its first file.
    if (context->batchMode == 1 && context->stepEvent == nullptr) return 0;
    return 1;
}

void EndApplication(AppContext* context) {
    // Told once, after the window (and in batch mode its end-of-batch box) has gone; a start
    // that stopped before the window showed says no more, and its settings are as they were read.
    if (!SaveSettings(context) && context->dialogWindow != nullptr)
        ShowErrorBox(nullptr, "設定を保存できませんでした\n設定ファイルの場所を確認してください");
    StopBatchSequencer(context);
    if (context->stepEvent != nullptr) {
        CloseStepEvent(context->stepEvent);
        context->stepEvent = nullptr;
    }
    ReleaseBatchList(context);
}
