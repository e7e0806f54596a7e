// The whole main dialog, run modally by its own procedure on a thread of its own, as the
// program runs it; the test drives it from outside as a user would, with commands, typed
// texts and dropped files, and reads what it shows.
#pragma once

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

#include "app/app_context.h"

class MainDialogRunner {
public:
    explicit MainDialogRunner(AppContext* context);
    ~MainDialogRunner();  // closes the dialog if it is still open
    MainDialogRunner(const MainDialogRunner&) = delete;
    MainDialogRunner& operator=(const MainDialogRunner&) = delete;

    HWND Dialog() const { return dialog_; }
    std::string Text(int id) const;
    std::string Title() const;
    bool Enabled(int id) const;
    bool Visible(int id) const;

    // The command of a control with BN_CLICKED, handled before this returns.
    void Press(int id);
    // A click on a button, as the mouse gives it: a radio button is marked first.
    void Click(int id);
    // Sets an edit's text as typing or pasting does, raising its change notification.
    void Type(int id, const std::string& text);
    // Drops files on the window as the shell does.
    void Drop(const std::vector<std::string>& paths);

    // Waits until `condition` holds or `timeoutMs` passes.
    static bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 60000);
    // Waits until the dialog has ended.
    bool WaitForEnd(int timeoutMs = 60000);
    bool Ended() const;

private:
    std::thread thread_;
    HWND dialog_ = nullptr;
    volatile bool ended_ = false;
};
