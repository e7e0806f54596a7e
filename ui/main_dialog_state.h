// The main window's own state: one record per dialog, made when the dialog starts, attached to
// it (DWLP_USER) and given back when it is destroyed. Every handler and helper of the window
// reaches it through the dialog's handle.
#pragma once

#include <atomic>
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

struct PreviewJob;

// The picture pane (ui/picture_pane.h): the reduced picture of the loaded image, decoded on a
// job of its own (formats/preview_job.h), and what the pane shows over it.
struct PicturePane {
    PreviewJob* job;     // the decode of `shown`, running or ended; null when there is none
    SourceImage shown;   // the record whose picture the pane holds (loaded 0: none)
    bool ended;          // the job's end has been answered (or there is no job to wait for)
    int result;          // the job's PreviewResult, once ended
    // The image loaded before `shown`, kept until the preview of `shown` has ended without
    // finding it damaged: a damaged one is refused and this one loaded again (loaded 0: none).
    SourceImage before;
    // Set by the job's thread when it has posted the window a notice that is not yet answered,
    // so that a decode telling its rows often posts one notice at a time.
    std::atomic<int32_t> noticePosted;
    HWND dialog;  // where the notices go
    // The pointer over the pane, in its client coordinates, and the tile named under it.
    bool pointerInside;
    POINT pointer;
    // The band of the pane's controls below the panel (ui/dialog_layout.cpp), taken by the first
    // SetPanelOpen: their places with the panel open, how far up they move while it is
    // collapsed, and the band's height.
    RECT bandPlaces[4];
    LONG bandShift;
    LONG bandHeight;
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

    PicturePane pane;
};

// Makes a zeroed record (an empty source image) and attaches it to `dialog`; null, and nothing
// attached, when no memory can be had.
MainDialogState* AttachMainDialogState(HWND dialog);

// Detaches the record of `dialog` and gives it back; nothing when it has none.
void ReleaseMainDialogState(HWND dialog);

// The record attached to `dialog`; null before it is attached and after it is given back.
MainDialogState* StateOf(HWND dialog);
