/*
 * Runs the main dialog's modal loop on a second thread and drives it from the caller's thread with
 * window messages. The constructor waits for the dialog to show and stores its handle, which the
 * other methods use. Commands go through SendMessageA, which returns after the dialog's thread has
 * handled them, so a read that follows sees their effect. The end of the loop is passed back
 * through a flag that the waits poll.
 */
#include "tests/ui/support/main_dialog_runner.h"

#include <cstring>

#include <shlobj.h>

#include "res/resource_ids.h"
#include "ui/main_dialog.h"

MainDialogRunner::MainDialogRunner(AppContext* context) {
    // Cleared before the thread starts, so that a handle left by an earlier dialog on this context
    // can't satisfy the wait below.
    context->dialogWindow = nullptr;
    thread_ = std::thread([this, context] {
        DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_MAIN), nullptr, MainDialogProc,
                        reinterpret_cast<LPARAM>(context));
        ended_ = true;
    });
    // A dialog that ends before it is seen also stops this wait.
    WaitUntil([&] { return ended_ || (context->dialogWindow != nullptr && IsWindowVisible(HWND(context->dialogWindow))); });
    dialog_ = reinterpret_cast<HWND>(context->dialogWindow);
}

MainDialogRunner::~MainDialogRunner() {
    if (!ended_) {
        PostMessageA(dialog_, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
        WaitForEnd();
    }
    // The thread's lambda writes to this object, and destroying a std::thread that is still
    // joinable terminates the program.
    thread_.join();
}

std::string MainDialogRunner::Text(int id) const {
    char text[4096] = "";
    GetDlgItemTextA(dialog_, id, text, sizeof text);
    return text;
}

std::string MainDialogRunner::Title() const {
    char text[4096] = "";
    GetWindowTextA(dialog_, text, sizeof text);
    return text;
}

bool MainDialogRunner::Enabled(int id) const { return IsWindowEnabled(GetDlgItem(dialog_, id)) != 0; }
bool MainDialogRunner::Visible(int id) const { return IsWindowVisible(GetDlgItem(dialog_, id)) != 0; }

void MainDialogRunner::Press(int id) {
    SendMessageA(dialog_, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(GetDlgItem(dialog_, id)));
}

void MainDialogRunner::Click(int id) { SendMessageA(GetDlgItem(dialog_, id), BM_CLICK, 0, 0); }

void MainDialogRunner::Type(int id, const std::string& text) {
    SendMessageA(GetDlgItem(dialog_, id), WM_SETTEXT, 0, LPARAM(text.c_str()));
}

void MainDialogRunner::Drop(const std::vector<std::string>& paths) {
    // The list ends with an extra null: "a.bmp" and "b.bmp" take 1 + 6 + 6 = 13 bytes. GHND zeroes
    // the block, so that last byte needs no write.
    size_t names = 1;
    for (const std::string& path : paths) names += path.size() + 1;
    HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + names);
    DROPFILES* drop = static_cast<DROPFILES*>(GlobalLock(memory));
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = FALSE;
    char* name = reinterpret_cast<char*>(drop + 1);
    for (const std::string& path : paths) {
        std::memcpy(name, path.c_str(), path.size() + 1);
        name += path.size() + 1;
    }
    GlobalUnlock(memory);
    // The window releases the drop with DragFinish, as it would a drop of the shell.
    SendMessageA(dialog_, WM_DROPFILES, WPARAM(memory), 0);
}

bool MainDialogRunner::WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
    DWORD start = GetTickCount();
    while (!condition()) {
        // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // gives 32 ms.
        if (GetTickCount() - start > DWORD(timeoutMs)) return false;
        Sleep(10);
    }
    return true;
}

bool MainDialogRunner::WaitForEnd(int timeoutMs) {
    return WaitUntil([&] { return ended_; }, timeoutMs);
}

bool MainDialogRunner::Ended() const { return ended_; }
