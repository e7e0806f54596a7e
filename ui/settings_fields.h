// Keeping the settings in force and the window's fields in step: the numeric edits and the
// radios of the settings panel, the two quick fields of the main row.
#pragma once

#include <windows.h>

// Checks the text of one numeric edit: ASCII digits only, a value from 1 to 2147483647 (to 100
// in the JPEG quality). A refused text is answered with an error box owned by the edit and
// replaced by that field's own last accepted text, the caret at its end; an accepted one becomes
// the field's last accepted text. Nothing is checked while that restore is going on
// (ui/accepted_text.h).
void CheckNumericField(HWND edit);

// The quick fields into DEVW and DEVH (size mode) or DEVX and DEVY (block mode).
void ReadQuickFields(HWND dialog);

// currentSettings into the panel edits (each edit's text becoming its last accepted one), the
// radios (mode, destination, tiles' format) and the save-folder label.
void ShowSettings(HWND dialog);

// The panel edits and radios into DEVW, DEVH, DEVX, DEVY, MODE, DIR, TYPE and QUAL.
void ReadSettingsPanel(HWND dialog);
