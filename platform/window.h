// The little of a window that the portable logic touches: control texts, the window's title
// and posted commands.
// On Windows these are the real calls; a text read or write from another thread is served
// synchronously by the window's own thread.
#pragma once

#include <cstdint>

#include "platform/handles.h"

// The control with `id` in `dialog`; null when there is none.
WindowHandle DialogItem(WindowHandle dialog, int id);

// Replaces the control's text. 1 on success.
int SetControlText(WindowHandle control, const char* text);

// Copies at most `capacity` − 1 bytes of the control's text into `buffer`, NUL-terminated;
// returns the number of bytes copied.
int GetControlText(WindowHandle control, char* buffer, int capacity);

// Replaces the title of a top-level window. 1 on success.
int SetWindowTitle(WindowHandle window, const char* title);

// Copies at most `capacity` − 1 bytes of the window's title into `buffer`, NUL-terminated;
// returns the number of bytes copied.
int GetWindowTitle(WindowHandle window, char* buffer, int capacity);

// Sends the application message `message` (an offset into the application's message range) to
// the window and returns once the window's thread has handled it: one synchronous call, as a text
// written from another thread is. A window that does not know the message lets it pass; the
// in-memory window of the native build ignores it.
void SendWindowMessage(WindowHandle window, int message);

// Posts WM_COMMAND with `command` in the low word of wParam (0 in the high word) and `lParam`,
// without waiting for it to be handled. 1 when it was posted.
int PostCommand(WindowHandle window, int command, intptr_t lParam);
