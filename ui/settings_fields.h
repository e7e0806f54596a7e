// Keeping the settings in force and the window's fields in step: the four numeric edits and
// the radios of the settings panel, the two quick fields of the main row.
#pragma once

#include <windows.h>

enum { kFieldTextBytes = 256 };

// The last text accepted in any of the six numeric fields: one buffer shared by all of them.
extern char lastAcceptedText[kFieldTextBytes];

// Checks the text of one numeric edit: ASCII digits only, a value from 1 to 2147483647. A
// refused text is answered with an error box owned by the edit and replaced by
// lastAcceptedText; an accepted one becomes lastAcceptedText. The edit's parent is the main
// window, carrying its record.
void CheckNumericField(HWND edit);

// The quick fields into DEVW and DEVH (size mode) or DEVX and DEVY (block mode).
void ReadQuickFields(HWND dialog);

// currentSettings into the panel edits, the radios and the save-folder label.
void ShowSettings(HWND dialog);

// The panel edits and radios into DEVW, DEVH, DEVX, DEVY, MODE and DIR.
void ReadSettingsPanel(HWND dialog);
