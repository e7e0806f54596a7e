// The main window's look: the one-time set-up of its controls, the main row's layout for the
// split mode, the collapsible settings panel, and the idle and running looks. The dialog carries
// the window's record (ui/main_dialog_state.h), where the main row's places and the open
// panel's size are kept.
#pragma once

#include <windows.h>

void InitInfoList(HWND dialog);
void InitSpinControls(HWND dialog);

// Places the summary and the quick fields for the current mode and shows the mode's two
// values in the quick fields, each becoming that field's last accepted text.
void LayoutForMode(HWND dialog);

// Opens (nonzero) or collapses the settings panel; the top-left corner never moves. The picture
// pane's band shows in both looks, below the panel or, collapsed, below the top area: the
// collapsed window is 155 pixels (at 96 dpi) and the band high.
void SetPanelOpen(HWND dialog, int open);

// Enables the fields of the mode whose radio is marked, disables the other mode's.
void EnableModeFields(HWND dialog);

// Enables the JPEG quality and its up-down while the JPEG tiles' radio is marked, disables them
// otherwise.
void EnableQualityField(HWND dialog);

// Enables or disables every control that changes a setting.
void EnableSettings(HWND dialog, int on);

// The running look (nonzero: the run controls disabled, the Exit button reads Stop) or the
// idle look.
void SetBusy(HWND dialog, int on);
