// The last accepted text of the window's numeric fields, and its restore into a field whose
// text was refused.
//
// How the two work together: every text that the check accepts in any of the six numeric
// fields becomes lastAcceptedText, one buffer for all of them, and a refused text is replaced by
// it. Putting it into the field raises EN_CHANGE, which the window answers by checking the
// field again from inside the restore. The restore guard, set for just that long, makes the
// nested check return at once: it has nothing to do (it would only copy lastAcceptedText onto
// itself), and while lastAcceptedText is still empty (nothing accepted since the start) it would
// refuse the empty text and restore it again without end. Both are process-wide and touched on
// the window's thread alone; the guard is the restore's, so it stands beside the text it guards.
#pragma once

#include <windows.h>

enum { kFieldTextBytes = 256 };

// The last text accepted in any of the six numeric fields.
extern char lastAcceptedText[kFieldTextBytes];

// Makes `text` (a field's text, at most kFieldTextBytes − 1 bytes) the last accepted one.
void KeepAcceptedText(const char* text);

// Puts lastAcceptedText into `edit`, with the restore guard set while the edit's change
// notification is answered.
void RestoreAcceptedText(HWND edit);

// True while RestoreAcceptedText is putting the text back: a check then has nothing to do.
bool IsRestoringField();
