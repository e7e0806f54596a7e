// Win32 side of the window operations.
#include "platform/window.h"

#include <windows.h>

namespace {

HWND ToWindow(WindowHandle window) { return reinterpret_cast<HWND>(window); }

}  // namespace

WindowHandle DialogItem(WindowHandle dialog, int id) {
    return reinterpret_cast<WindowHandle>(GetDlgItem(ToWindow(dialog), id));
}

int SetControlText(WindowHandle control, const char* text) { return SetWindowTextA(ToWindow(control), text) ? 1 : 0; }

int GetControlText(WindowHandle control, char* buffer, int capacity) {
    if (capacity <= 0) return 0;
    buffer[0] = '\0';
    return GetWindowTextA(ToWindow(control), buffer, capacity);
}

// A window's title is its window text, as for a control; kept apart so that callers say which
// they mean.
int SetWindowTitle(WindowHandle window, const char* title) { return SetControlText(window, title); }

int GetWindowTitle(WindowHandle window, char* buffer, int capacity) {
    return GetControlText(window, buffer, capacity);
}

void SendWindowMessage(WindowHandle window, int message) { SendMessageA(ToWindow(window), WM_APP + UINT(message), 0, 0); }

int PostCommand(WindowHandle window, int command, intptr_t lParam) {
    return PostMessageA(ToWindow(window), WM_COMMAND, MAKEWPARAM(command, 0), lParam) ? 1 : 0;
}
