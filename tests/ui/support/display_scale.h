// The display's dots per inch, by which the window's pixel figures (given for 96) grow.
#pragma once

#include <windows.h>

#include "res/main_dialog_styles.h"

inline int DisplayDpi() {
    HDC screen = GetDC(nullptr);
    int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi;
}

inline LONG AtDisplayDpi(int pixelsAt96) { return MulDiv(pixelsAt96, DisplayDpi(), 96); }

// The height of the picture pane's band, which the window shows below the panel or, collapsed,
// below the top area: from the band's top in the template to the template's bottom.
inline LONG PaneBandHeight(HWND dialog) {
    RECT band = {0, TV_PANE_TOP, 0, TV_MAIN_HEIGHT};
    MapDialogRect(dialog, &band);
    return band.bottom - band.top;
}
