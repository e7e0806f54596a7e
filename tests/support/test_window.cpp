/*
 * Implements TestWindow twice over one interface. On Windows, State is reachable from the window
 * and its controls through their user data: the window procedures queue commands and report text
 * changes there, and WaitForCommand runs the message loop that feeds them. Natively the platform
 * layer keeps the texts, write counts and posted commands, and State holds only handles and
 * observers.
 */
#include "tests/support/test_window.h"

#include <deque>
#include <map>
#include <mutex>
#include <utility>

#ifdef _WIN32
#include <windows.h>

#include "app/private_commands.h"
#include "run/progress_bar.h"
#else
#include "platform/native/native_window.h"
#include "platform/window.h"
#endif

#ifdef _WIN32

// Windows runs a window procedure on the thread that created the window, so these members need no
// lock as long as the test uses the object from that same thread.
struct TestWindow::State {
    HWND window = nullptr;
    std::map<int, HWND> controls;
    std::map<int, int> writes;
    std::map<HWND, WNDPROC> originalProcs;
    // Command id and lParam of each WM_COMMAND, oldest first, until WaitForCommand takes them.
    std::deque<std::pair<int, intptr_t>> posted;
    std::function<void(int, const std::string&)> observer;
    std::function<void(const std::string&)> titleObserver;

    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        // Null for messages sent during CreateWindowExA, because the constructor stores the
        // pointer only after that call returns; hence the null checks below.
        State* state = reinterpret_cast<State*>(GetWindowLongPtrA(window, GWLP_USERDATA));
        if (state != nullptr && message == WM_COMMAND) {
            // Only the low word, the command id, is kept; the notification code in the high word
            // is dropped.
            state->posted.emplace_back(LOWORD(wParam), intptr_t(lParam));
            return 0;
        }
        if (message == WM_APP + MSG_SHOW_PROGRESS_STEP) {  // as the main window answers it
            ShowProgressStep(reinterpret_cast<WindowHandle>(window));
            return 0;
        }
        // The default handling stores the title first, so an observer that calls Title() already
        // reads the new text.
        LRESULT result = DefWindowProcA(window, message, wParam, lParam);
        if (state != nullptr && message == WM_SETTEXT && state->titleObserver)
            state->titleObserver(reinterpret_cast<const char*>(lParam));
        return result;
    }

    // Counts and reports every text set on a control, then lets the control do its part.
    static LRESULT CALLBACK ControlProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
        State* state = reinterpret_cast<State*>(GetWindowLongPtrA(control, GWLP_USERDATA));
        // The control's own procedure runs first, so an observer that calls Text() sees the new
        // text. Setting the same text again still counts as a write.
        LRESULT result = CallWindowProcA(state->originalProcs[control], control, message, wParam, lParam);
        if (message == WM_SETTEXT) {
            int id = GetDlgCtrlID(control);
            ++state->writes[id];
            if (state->observer) state->observer(id, reinterpret_cast<const char*>(lParam));
        }
        return result;
    }
};

TestWindow::TestWindow(std::initializer_list<int> controlIds) : state_(new State) {
    // The static initializer registers the class once per process; registering the same name again
    // for a later TestWindow would fail.
    static ATOM windowClass = [] {
        WNDCLASSA description = {};
        description.lpfnWndProc = &State::WindowProc;
        description.hInstance = GetModuleHandleA(nullptr);
        description.lpszClassName = "TolvekTestWindow";
        return RegisterClassA(&description);
    }();
    (void)windowClass;
    state_->window = CreateWindowExA(0, "TolvekTestWindow", "test", WS_OVERLAPPEDWINDOW, 0, 0, 600, 200, nullptr,
                                     nullptr, GetModuleHandleA(nullptr), nullptr);
    SetWindowLongPtrA(state_->window, GWLP_USERDATA, LONG_PTR(state_.get()));
    int y = 0;
    for (int id : controlIds) {
        HWND control = CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE, 0, y, 580, 20, state_->window,
                                       HMENU(INT_PTR(id)), GetModuleHandleA(nullptr), nullptr);
        y += 22;
        state_->controls[id] = control;
        // Must come before the procedure is swapped, because ControlProc uses this pointer without
        // a null check.
        SetWindowLongPtrA(control, GWLP_USERDATA, LONG_PTR(state_.get()));
        // SetWindowLongPtrA returns the procedure it replaces, which ControlProc forwards to and
        // the destructor puts back.
        state_->originalProcs[control] =
            WNDPROC(SetWindowLongPtrA(control, GWLP_WNDPROC, LONG_PTR(&State::ControlProc)));
    }
}

// The controls get their own procedures back before DestroyWindow, which also destroys them, so
// their last messages no longer pass through ControlProc. `state_` is freed only after this body,
// so WindowProc can still use it meanwhile.
TestWindow::~TestWindow() {
    for (auto& control : state_->controls)
        SetWindowLongPtrA(control.second, GWLP_WNDPROC, LONG_PTR(state_->originalProcs[control.second]));
    DestroyWindow(state_->window);
}

WindowHandle TestWindow::Handle() const { return reinterpret_cast<WindowHandle>(state_->window); }

std::string TestWindow::Text(int id) const {
    char text[4096] = "";
    // At most 4095 bytes are returned. An id that was not given to the constructor makes `at`
    // throw.
    GetWindowTextA(state_->controls.at(id), text, sizeof text);
    return text;
}

void TestWindow::SetText(int id, const std::string& text) { SetWindowTextA(state_->controls.at(id), text.c_str()); }

int TestWindow::TextWrites(int id) const {
    // Looked up without inserting: a control that was never written has no entry and gives 0.
    auto found = state_->writes.find(id);
    return found == state_->writes.end() ? 0 : found->second;
}

void TestWindow::OnTextSet(std::function<void(int, const std::string&)> observer) {
    state_->observer = std::move(observer);
}

std::string TestWindow::Title() const {
    char text[4096] = "";
    GetWindowTextA(state_->window, text, sizeof text);
    return text;
}

void TestWindow::SetTitle(const std::string& title) { SetWindowTextA(state_->window, title.c_str()); }

void TestWindow::OnTitleSet(std::function<void(const std::string&)> observer) {
    state_->titleObserver = std::move(observer);
}

bool TestWindow::WaitForCommand(int* command, intptr_t* lParam, int timeoutMs) {
    DWORD start = GetTickCount();
    for (;;) {
        MSG message;
        // The null window takes messages for every window of this thread. Looking for messages
        // also lets in those sent from other threads, so a worker setting a control's text stays
        // blocked until this loop runs.
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        if (!state_->posted.empty()) {
            *command = state_->posted.front().first;
            *lParam = state_->posted.front().second;
            state_->posted.pop_front();
            return true;
        }
        // Unsigned subtraction stays right when the tick count wraps to 0. The queue is checked
        // before the deadline, so a command that has already arrived is returned even with a
        // timeout of 0.
        if (GetTickCount() - start > DWORD(timeoutMs)) return false;
        // Wakes on any new message, or after 50 ms to check the deadline again.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
}

#else

struct TestWindow::State {
    WindowHandle window = nullptr;
    std::map<int, WindowHandle> controls;
    std::function<void(int, const std::string&)> observer;
    std::function<void(const std::string&)> titleObserver;

    // The platform has one observer of every text set; it hands each to the observer of its kind.
    void Observe() {
        // The reverse of `controls`, since the platform reports a handle and the test's observer
        // expects an id.
        std::map<WindowHandle, int> ids;
        for (auto& control : controls) ids[control.second] = control.first;
        // The lambda holds copies of the handles and observers, not a pointer to State. A change
        // to either observer therefore takes effect only when Observe is called again, as
        // OnTextSet and OnTitleSet do.
        SetTextObserver([window = window, ids, observer = observer, titleObserver = titleObserver](
                            WindowHandle changed, const char* text) {
            if (changed == window) {
                if (titleObserver) titleObserver(text);
                return;
            }
            auto found = ids.find(changed);
            if (found != ids.end() && observer) observer(found->second, text);
        });
    }
};

TestWindow::TestWindow(std::initializer_list<int> controlIds) : state_(new State) {
    state_->window = CreateNativeWindow();
    for (int id : controlIds) state_->controls[id] = AddNativeControl(state_->window, id);
}

TestWindow::~TestWindow() {
    // Removed first, so that no text set during or after the teardown reaches a test's observer,
    // whose captured variables may be gone.
    SetTextObserver(nullptr);
    DestroyNativeWindow(state_->window);
}

WindowHandle TestWindow::Handle() const { return state_->window; }

std::string TestWindow::Text(int id) const {
    char text[4096];
    GetControlText(state_->controls.at(id), text, sizeof text);
    return text;
}

void TestWindow::SetText(int id, const std::string& text) { SetControlText(state_->controls.at(id), text.c_str()); }

int TestWindow::TextWrites(int id) const { return ControlTextWrites(state_->controls.at(id)); }

void TestWindow::OnTextSet(std::function<void(int, const std::string&)> observer) {
    state_->observer = std::move(observer);
    state_->Observe();
}

std::string TestWindow::Title() const {
    char text[4096];
    GetWindowTitle(state_->window, text, sizeof text);
    return text;
}

void TestWindow::SetTitle(const std::string& title) { SetWindowTitle(state_->window, title.c_str()); }

void TestWindow::OnTitleSet(std::function<void(const std::string&)> observer) {
    state_->titleObserver = std::move(observer);
    state_->Observe();
}

bool TestWindow::WaitForCommand(int* command, intptr_t* lParam, int timeoutMs) {
    return TakePostedCommand(state_->window, command, lParam, timeoutMs);
}

#endif
