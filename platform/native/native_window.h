// Without a desktop, a window is a record of its title, its controls' texts and the commands
// posted to it. Tests make one to stand for the main window and read what the logic did to it.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/handles.h"

WindowHandle CreateNativeWindow();
void DestroyNativeWindow(WindowHandle window);  // its controls too

// Adds a control with `id` to `window` and returns it.
WindowHandle AddNativeControl(WindowHandle window, int id);

// How often the control's text has been set.
int ControlTextWrites(WindowHandle control);

// Takes the oldest command posted to `window`, waiting up to `timeoutMs` for one.
// false when none came.
bool TakePostedCommand(WindowHandle window, int* command, intptr_t* lParam, int timeoutMs);

// Called after every text set on any native window or control (a window's title is its text),
// on the thread that set it, outside the window lock. Null removes the observer.
void SetTextObserver(std::function<void(WindowHandle control, const char* text)> observer);
