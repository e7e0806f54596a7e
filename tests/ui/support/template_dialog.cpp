/*
 * Creates the main dialog's template as a modeless window on the calling thread and passes its
 * messages to the test's handler. Having no modal loop, it depends on Pump to serve queued
 * messages, which the constructor and destructor also call.
 */
#include "tests/ui/support/template_dialog.h"

#include <commctrl.h>

#include "res/resource_ids.h"
#include "ui/main_dialog_state.h"

TemplateDialog::TemplateDialog(Handler handler, bool visible) : handler_(std::move(handler)) {
    InitCommonControls();
    // The handler already runs inside this call, from WM_INITDIALOG on, while `dialog_` is still
    // null; it has to use the handle it is given.
    dialog_ = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_MAIN), nullptr, &TemplateDialog::Proc,
                                 reinterpret_cast<LPARAM>(this));
    if (visible) ShowWindow(dialog_, SW_SHOW);
    Pump();
}

TemplateDialog::~TemplateDialog() {
    DestroyWindow(dialog_);
    Pump();
}

std::string TemplateDialog::Text(int id) const {
    char text[4096] = "";
    GetDlgItemTextA(dialog_, id, text, sizeof text);
    return text;
}

void TemplateDialog::Pump() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

namespace {

// The test's object rides on a window property: DWLP_USER holds the window's record, as on the
// real main dialog, which the window's helpers find there.
const char kSelfProperty[] = "TemplateDialog";

}  // namespace

INT_PTR CALLBACK TemplateDialog::Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetPropA(dialog, kSelfProperty, reinterpret_cast<HANDLE>(lParam));
        AttachMainDialogState(dialog);
    }
    // Messages that come before WM_INITDIALOG find no property and are left unhandled.
    TemplateDialog* self = reinterpret_cast<TemplateDialog*>(GetPropA(dialog, kSelfProperty));
    bool handled = self != nullptr && self->handler_ && self->handler_(dialog, message, wParam, lParam);
    // The last message a window gets; the handler has seen it above, while the record was still
    // attached.
    if (message == WM_NCDESTROY) {
        RemovePropA(dialog, kSelfProperty);
        ReleaseMainDialogState(dialog);
    }
    return handled ? TRUE : FALSE;
}
