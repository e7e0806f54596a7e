#include "ui/accepted_text.h"

#include <cstdio>

#include "res/resource_ids.h"
#include "ui/main_dialog_state.h"

namespace {

const int kNumericFieldIds[kNumericFieldCount] = {IDC_SIZE_WIDTH,  IDC_SIZE_HEIGHT,  IDC_BLOCK_COLUMNS, IDC_BLOCK_ROWS,
                                                  IDC_QUICK_FIRST, IDC_QUICK_SECOND, IDC_JPEG_QUALITY};

// The kept text of the field `id` in the record of `dialog`; null for any other control, and
// for a window without the record.
char* KeptText(HWND dialog, int id) {
    MainDialogState* state = StateOf(dialog);
    if (state == nullptr) return nullptr;
    for (int slot = 0; slot < kNumericFieldCount; ++slot)
        if (kNumericFieldIds[slot] == id) return state->acceptedTexts.byField[slot];
    return nullptr;
}

void Keep(HWND dialog, int id, const char* text) {
    char* kept = KeptText(dialog, id);
    if (kept != nullptr) std::snprintf(kept, kFieldTextBytes, "%s", text);
}

}  // namespace

void ShowFieldText(HWND dialog, int id, const char* text) {
    Keep(dialog, id, text);
    SetDlgItemTextA(dialog, id, text);
}

void KeepAcceptedText(HWND edit, const char* text) { Keep(GetParent(edit), GetDlgCtrlID(edit), text); }

void RestoreAcceptedText(HWND edit) {
    HWND dialog = GetParent(edit);
    MainDialogState* state = StateOf(dialog);
    const char* kept = KeptText(dialog, GetDlgCtrlID(edit));
    if (state == nullptr || kept == nullptr) return;
    state->acceptedTexts.restoringField = GetDlgCtrlID(edit);
    SetWindowTextA(edit, kept);
    state->acceptedTexts.restoringField = 0;
    // The edit leaves the caret before the text it was given; the next digit typed belongs
    // after the digits given back.
    LPARAM end = LPARAM(GetWindowTextLengthA(edit));
    SendMessageA(edit, EM_SETSEL, WPARAM(end), end);
}

bool IsRestoringField(HWND edit) {
    const MainDialogState* state = StateOf(GetParent(edit));
    return state != nullptr && state->acceptedTexts.restoringField == GetDlgCtrlID(edit);
}
