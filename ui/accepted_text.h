// The last accepted text of each of the window's numeric fields, kept in the window's record
// (ui/main_dialog_state.h), and its restore into a field whose text was refused.
//
// How they work together: a field's own text is the one the window last wrote into it from the
// settings (ShowSettings, LayoutForMode) or the one the check last accepted in it, and a refused
// text is replaced by that field's own, never by another field's. The quick fields show the
// pair of the mode and are written afresh whenever the mode changes, so what a quick field keeps
// is always the value it last held in the current mode. Putting the text back raises EN_CHANGE,
// which the window answers by checking the field again from inside the restore. The restore
// guard, set for that field for just that long, makes the nested check return at once: it has
// nothing to do, and a kept text that the check itself refuses (a 0 loaded from the settings
// file) would otherwise be refused and restored again without end.
#pragma once

#include <windows.h>

enum { kFieldTextBytes = 256 };
enum { kNumericFieldCount = 7 };

struct AcceptedTexts {
    // By field: the four panel edits, the two quick fields, the JPEG quality (see
    // accepted_text.cpp).
    char byField[kNumericFieldCount][kFieldTextBytes];
    int restoringField;  // the control id that RestoreAcceptedText is writing, or 0
};

// Writes `text` into the numeric field `id` of `dialog` as the window's own value, and keeps it
// as that field's last accepted text (before the write, so that the change notification the
// write raises already finds it).
void ShowFieldText(HWND dialog, int id, const char* text);

// Makes `text` (the text of `edit`, at most kFieldTextBytes − 1 bytes) that field's last
// accepted one.
void KeepAcceptedText(HWND edit, const char* text);

// Puts the field's own last accepted text back into `edit`, with the caret at its end, and with
// the restore guard set while the edit's change notification is answered.
void RestoreAcceptedText(HWND edit);

// True while RestoreAcceptedText is putting the text of `edit` back: a check then has nothing to do.
bool IsRestoringField(HWND edit);
