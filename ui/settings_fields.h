// Keeping the settings in force and the window's fields in step: the four numeric edits and
// the radios of the settings panel, the two quick fields of the main row.
#pragma once

#include <windows.h>

#include "ui/accepted_text.h"  // lastAcceptedText, which the check keeps and restores

// Checks the text of one numeric edit: ASCII digits only, a value from 1 to 2147483647. A
// refused text is answered with an error box owned by the edit and replaced by
// lastAcceptedText; an accepted one becomes lastAcceptedText. Nothing is checked while that
// restore is going on (ui/accepted_text.h).
void CheckNumericField(HWND edit);

// The quick fields into DEVW and DEVH (size mode) or DEVX and DEVY (block mode).
void ReadQuickFields(HWND dialog);

// currentSettings into the panel edits, the radios and the save-folder label.
void ShowSettings(HWND dialog);

// The panel edits and radios into DEVW, DEVH, DEVX, DEVY, MODE and DIR.
void ReadSettingsPanel(HWND dialog);
