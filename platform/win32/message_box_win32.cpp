// Win32 side of the message box.
#include "platform/message_box.h"

#include <windows.h>

int ShowMessageBox(WindowHandle owner, const char* text, const char* caption) {
    return MessageBoxA(reinterpret_cast<HWND>(owner), text, caption, MB_OK);
}
