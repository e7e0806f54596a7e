/*
 * Keeps one heap record per dialog in its DWLP_USER slot, from attach to release; StateOf reads
 * null outside that span.
 */
#include "ui/main_dialog_state.h"

#include <new>

MainDialogState* AttachMainDialogState(HWND dialog) {
    MainDialogState* state = new (std::nothrow) MainDialogState();  // value-initialised: all zero
    if (state == nullptr) return nullptr;
    InitSourceImage(&state->sourceImage);
    SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(state));
    return state;
}

void ReleaseMainDialogState(HWND dialog) {
    MainDialogState* state = StateOf(dialog);
    // Cleared first, so a second release finds null, and deleting null does nothing.
    SetWindowLongPtrA(dialog, DWLP_USER, 0);
    delete state;
}

MainDialogState* StateOf(HWND dialog) {
    return reinterpret_cast<MainDialogState*>(GetWindowLongPtrA(dialog, DWLP_USER));
}
