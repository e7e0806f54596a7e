// The main window's own state: one record per dialog, made when the dialog starts, attached to
// it (DWLP_USER) and given back when it is destroyed. Every handler and helper of the window
// reaches it through the dialog's handle.
#pragma once

#include <cstdint>

#include <windows.h>

#include "app/app_context.h"
#include "image/source_image.h"
#include "platform/handles.h"
#include "ui/accepted_text.h"

// Places of the main row, taken once from the template before anything moves them: the summary
// and the quick group exchange their horizontal places between the two modes.
struct MainRowPlaces {
    bool captured;
    RECT summaryRect;  // left, top, width, height (right and bottom hold width and height)
    RECT quickRect;
    LONG timesOffset;
    LONG timesWidth;
    LONG secondOffset;
};

struct MainDialogState {
    SourceImage sourceImage;   // the image that the window shows and cuts
    AppContext* appContext;    // the start-up record, the dialog's creation parameter
    ThreadHandle workerThread;  // the run in progress, or null
    // The dialog is ending (its last box may still be up, serving the messages posted before)
    // or has ended: no further change routing, and no run or batch step starts.
    bool dialogEnded;

    // What the batch's runs could not do, told once when it is over or the window is closed
    // during it, with the paths its list passed over (AppContext::batchSkips).
    RunTroubles batchTroubles;
    // The batch on is of files dropped on the window: its end gives the window back to the user.
    bool batchFromDrop;

    // The last accepted text of each numeric field, and the guard of its restore.
    AcceptedTexts acceptedTexts;

    MainRowPlaces mainRow;
    // The dialog's outer rectangle with the panel open, taken by the first SetPanelOpen.
    RECT fullWindowRect;
    bool fullWindowRectTaken;
};

// Makes a zeroed record (an empty source image) and attaches it to `dialog`; null, and nothing
// attached, when no memory can be had.
MainDialogState* AttachMainDialogState(HWND dialog);

// Detaches the record of `dialog` and gives it back; nothing when it has none.
void ReleaseMainDialogState(HWND dialog);

// The record attached to `dialog`; null before it is attached and after it is given back.
MainDialogState* StateOf(HWND dialog);
