/*
 * Finds the message boxes a process shows and gives a test their caption and text. On Windows a
 * thread started by the constructor walks the top-level windows, sleeping 5 ms between passes,
 * records each new box and posts an OK click. Take() empties that record from the test's thread,
 * so both sides share it under one lock. Elsewhere Take() converts the platform's recorded
 * messages instead.
 */
#include "tests/support/box_catcher.h"

#include <ostream>

#ifdef _WIN32
#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include <windows.h>

namespace {

const int kMessageBoxTextId = 0xFFFF;  // the static control that holds a message box's text

// A message box is a dialog with its text in control 0xFFFF and a few buttons; other dialogs
// (the main window has controls of id -1 too, the common dialogs many controls) have more.
bool IsMessageBox(HWND window) {
    // The callback stops at the ninth child and leaves 9 here, so a large dialog fails the limit
    // without a full walk.
    int children = 0;
    EnumChildWindows(
        window, [](HWND, LPARAM count) { return ++*reinterpret_cast<int*>(count) <= 8 ? TRUE : FALSE; },
        reinterpret_cast<LPARAM>(&children));
    return children <= 8 && GetDlgItem(window, kMessageBoxTextId) != nullptr;
}

}  // namespace

// processId is set before the thread starts and only read afterwards; lock guards caught and
// pressed.
struct BoxCatcher::State {
    DWORD processId = GetCurrentProcessId();
    std::mutex lock;
    std::vector<CaughtBox> caught;
    std::set<HWND> pressed;
    std::atomic<bool> stop{false};
    std::thread watcher;

    static BOOL CALLBACK Visit(HWND window, LPARAM self) {
        State* state = reinterpret_cast<State*>(self);
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        char className[64] = "";
        GetClassNameA(window, className, sizeof className);
        if (process != state->processId || lstrcmpA(className, "#32770") != 0 || !IsWindowVisible(window) ||
            !IsMessageBox(window))
            return TRUE;
        {
            std::lock_guard<std::mutex> hold(state->lock);
            // A box can outlive the posted click by a pass or more; its handle in pressed keeps it
            // from being recorded twice.
            if (state->pressed.count(window)) return TRUE;
            state->pressed.insert(window);
            char caption[1024] = "", text[4096] = "";
            GetWindowTextA(window, caption, sizeof caption);
            GetDlgItemTextA(window, kMessageBoxTextId, text, sizeof text);
            state->caught.push_back(CaughtBox{caption, text});
        }
        PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        return TRUE;
    }

    void Watch() {
        while (!stop) {
            EnumWindows(&State::Visit, reinterpret_cast<LPARAM>(this));
            {
                // Forget boxes that are gone, so that a reused handle is caught again.
                std::lock_guard<std::mutex> hold(lock);
                for (auto it = pressed.begin(); it != pressed.end();) it = IsWindow(*it) ? std::next(it) : pressed.erase(it);
            }
            Sleep(5);
        }
    }
};

BoxCatcher::BoxCatcher() : state_(new State) {
    state_->watcher = std::thread([this] { state_->Watch(); });
}

BoxCatcher::BoxCatcher(unsigned long processId) : state_(new State) {
    state_->processId = processId;
    state_->watcher = std::thread([this] { state_->Watch(); });
}

BoxCatcher::~BoxCatcher() {
    // The thread works on State, so it must be joined before state_ is freed; destroying a
    // joinable std::thread would end the process.
    state_->stop = true;
    state_->watcher.join();
}

std::vector<CaughtBox> BoxCatcher::Take() {
    std::lock_guard<std::mutex> hold(state_->lock);
    std::vector<CaughtBox> taken;
    taken.swap(state_->caught);
    return taken;
}

#else
#include "platform/native/recorded_messages.h"

struct BoxCatcher::State {};

// Drops messages recorded before this catcher, so they don't turn up in its first Take().
BoxCatcher::BoxCatcher() : state_(new State) { TakeRecordedMessages(); }

BoxCatcher::~BoxCatcher() = default;

std::vector<CaughtBox> BoxCatcher::Take() {
    std::vector<CaughtBox> taken;
    for (const RecordedMessage& message : TakeRecordedMessages()) taken.push_back(CaughtBox{message.caption, message.text});
    return taken;
}
#endif

void PrintTo(const CaughtBox& box, std::ostream* out) { *out << "[" << box.caption << "] " << box.text; }
