// Turning the user's choices into paths: the open-file dialog, the folder browser and files
// dropped on the window.
#pragma once

#include <string>

#include <windows.h>
#include <shellapi.h>

// The open-file dialog for an image of any format the program takes. 1 with the chosen file's
// full path in `pathOut` (260 bytes); 0 with `pathOut` emptied when cancelled.
int ChooseSourceFile(HWND owner, char* pathOut);

// The folder browser. 1 with the chosen folder's file-system path in `folder` (260 bytes);
// 0 with `folder` unchanged.
int ChooseSaveFolder(HWND owner, char* folder);

// 1 with the dropped file's path in `pathOut` when exactly one file with the name of a format the
// program takes was dropped; 0 otherwise, `pathOut` unchanged, without a message. The drop is
// released in every case. (Several files dropped together are a batch: DroppedFilesAsCommandLine.)
int AcceptDroppedFile(HWND owner, char* pathOut, HDROP drop);

// How many files the drop holds.
int DroppedFileCount(HDROP drop);

// The drop's files in the drop's order, as the shell hands them to the program's icon: each
// path in double quotes (AppendQuotedPath), whatever its length or kind, for the batch list to
// judge. A name that the drop cannot give is left out. The drop is released.
std::string DroppedFilesAsCommandLine(HDROP drop);
