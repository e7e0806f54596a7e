// The real main dialog template, created on the test's thread with a procedure of the test's
// choosing, so that one part of the window can be driven without the whole of it. It carries
// the window's record (ui/main_dialog_state.h) as the real dialog does.
#pragma once

#include <functional>
#include <string>

#include <windows.h>

class TemplateDialog {
public:
    // Handles messages before the default handling; return true when handled.
    using Handler = std::function<bool(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)>;

    explicit TemplateDialog(Handler handler = nullptr, bool visible = true);
    ~TemplateDialog();
    TemplateDialog(const TemplateDialog&) = delete;
    TemplateDialog& operator=(const TemplateDialog&) = delete;

    HWND Handle() const { return dialog_; }
    HWND Item(int id) const { return GetDlgItem(dialog_, id); }
    std::string Text(int id) const;
    // Serves pending messages of this thread.
    static void Pump();

private:
    static INT_PTR CALLBACK Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    HWND dialog_ = nullptr;
    Handler handler_;
};
