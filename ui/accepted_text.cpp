/*
 * Keeps one text and writes it back into an edit under a flag.
 */
#include "ui/accepted_text.h"

#include <cstdio>

char lastAcceptedText[kFieldTextBytes] = "";

namespace {

bool gRestoringField = false;  // the restore guard (see the header)

}  // namespace

void KeepAcceptedText(const char* text) { std::snprintf(lastAcceptedText, sizeof lastAcceptedText, "%s", text); }

void RestoreAcceptedText(HWND edit) {
    gRestoringField = true;
    // The change notification is answered before this returns, so the guard can drop next.
    SetWindowTextA(edit, lastAcceptedText);
    gRestoringField = false;
}

bool IsRestoringField() { return gRestoringField; }
