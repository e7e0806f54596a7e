// The display's dots per inch, by which the window's pixel figures (given for 96) grow.
#pragma once

#include <windows.h>

inline int DisplayDpi() {
    HDC screen = GetDC(nullptr);
    int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi;
}

inline LONG AtDisplayDpi(int pixelsAt96) { return MulDiv(pixelsAt96, DisplayDpi(), 96); }
