// The main window's dialog procedure.
#pragma once

#include <windows.h>

// The procedure of the main dialog; the AppContext's address comes as the creation parameter.
INT_PTR CALLBACK MainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

