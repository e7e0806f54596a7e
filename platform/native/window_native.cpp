// Native side of the window operations: texts and posted commands kept in memory, guarded so
// that a worker thread and the test's thread can meet there as they would at a real window.
#include "platform/window.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "platform/native/native_window.h"

struct PlatformWindow {
    std::string text;
    int textWrites = 0;
    std::map<int, PlatformWindow*> controls;
    std::deque<std::pair<int, intptr_t>> posted;
};

namespace {

std::mutex gWindowLock;  // one lock for every native window: they are few and small
std::condition_variable gPosted;
std::function<void(WindowHandle, const char*)> gTextObserver;  // set by tests before a run

}  // namespace

WindowHandle CreateNativeWindow() { return new PlatformWindow; }

void DestroyNativeWindow(WindowHandle window) {
    std::lock_guard<std::mutex> hold(gWindowLock);
    for (auto& control : window->controls) delete control.second;
    delete window;
}

WindowHandle AddNativeControl(WindowHandle window, int id) {
    std::lock_guard<std::mutex> hold(gWindowLock);
    PlatformWindow*& control = window->controls[id];
    if (control == nullptr) control = new PlatformWindow;
    return control;
}

int ControlTextWrites(WindowHandle control) {
    std::lock_guard<std::mutex> hold(gWindowLock);
    return control->textWrites;
}

bool TakePostedCommand(WindowHandle window, int* command, intptr_t* lParam, int timeoutMs) {
    std::unique_lock<std::mutex> hold(gWindowLock);
    if (!gPosted.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return !window->posted.empty(); }))
        return false;
    *command = window->posted.front().first;
    *lParam = window->posted.front().second;
    window->posted.pop_front();
    return true;
}

WindowHandle DialogItem(WindowHandle dialog, int id) {
    if (dialog == nullptr) return nullptr;
    std::lock_guard<std::mutex> hold(gWindowLock);
    auto found = dialog->controls.find(id);
    return found == dialog->controls.end() ? nullptr : found->second;
}

int SetControlText(WindowHandle control, const char* text) {
    if (control == nullptr) return 0;
    std::function<void(WindowHandle, const char*)> observer;
    {
        std::lock_guard<std::mutex> hold(gWindowLock);
        control->text = text;
        ++control->textWrites;
        observer = gTextObserver;
    }
    if (observer) observer(control, text);
    return 1;
}

void SetTextObserver(std::function<void(WindowHandle control, const char* text)> observer) {
    std::lock_guard<std::mutex> hold(gWindowLock);
    gTextObserver = std::move(observer);
}

int GetControlText(WindowHandle control, char* buffer, int capacity) {
    if (capacity <= 0) return 0;
    buffer[0] = '\0';
    if (control == nullptr) return 0;
    std::lock_guard<std::mutex> hold(gWindowLock);
    size_t length = std::min(control->text.size(), size_t(capacity - 1));
    std::memcpy(buffer, control->text.data(), length);
    buffer[length] = '\0';
    return int(length);
}

// The in-memory window keeps its title as its text, as a real window does.
int SetWindowTitle(WindowHandle window, const char* title) { return SetControlText(window, title); }

int GetWindowTitle(WindowHandle window, char* buffer, int capacity) {
    return GetControlText(window, buffer, capacity);
}

// No thread serves the in-memory window: the message is left unhandled, as an unknown one is.
void SendWindowMessage(WindowHandle, int) {}

int PostCommand(WindowHandle window, int command, intptr_t lParam) {
    if (window == nullptr) return 0;
    {
        std::lock_guard<std::mutex> hold(gWindowLock);
        window->posted.emplace_back(command & 0xFFFF, lParam);
    }
    gPosted.notify_all();
    return 1;
}
