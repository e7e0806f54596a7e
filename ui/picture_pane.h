// The picture pane of the main window: the loaded image reduced to fit, decoded on a job of its
// own (formats/preview_job.h) and drawn as its rows come, with the plan's grid over it; for a
// source whose tiles can be kept lossless, the tiles encoded again hatched and their counts
// beside it; the name and size of the tile under the pointer below it. Its state is the window
// record's PicturePane (ui/main_dialog_state.h).
#pragma once

#include <windows.h>

// Takes over the pane's painting and pointer (WM_INITDIALOG, once the record is attached).
void InitPicturePane(HWND dialog);

// The pane after the image, the plan or the tiles' format may have changed: a new image's decode
// is started (the one before stopped at once), the grid, the marks, the counts and the name under
// the pointer follow the plan in force; nothing is read from the file for a plan. In batch mode
// no decode starts.
void ShowPicturePane(HWND dialog);

// The decode's notice (posted by its thread): the rows ready so far are drawn. At its end, a
// source found damaged is refused: the window's record becomes the image loaded before it again
// (or none), and the format's text for a damaged file is returned, for the window to show the
// record and tell it in one box; null otherwise.
const char* OnPreviewNotice(HWND dialog);

// A run is about to read the source: a decode still going is stopped, so that it lets the file
// go; ShowPicturePane starts it again after the run.
void PausePreviewForRun(HWND dialog);

// The window ends: the decode is stopped and its picture given back.
void StopPicturePane(HWND dialog);
