// A window that stands for the main window in tests of the split run and the batch sequencer:
// it has a title and the text controls that they write, and records the commands posted to it. On Windows it is a real
// window with STATIC controls, whose messages are served while a test waits, and which shows a
// progress step when asked as the main window does; natively it is the platform's in-memory
// window, which no thread serves.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/handles.h"

class TestWindow {
public:
    // A window with one text control for each id in `controlIds`.
    explicit TestWindow(std::initializer_list<int> controlIds);
    ~TestWindow();
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    WindowHandle Handle() const;
    std::string Text(int id) const;
    void SetText(int id, const std::string& text);
    // How often the control's text has been set, by anyone, since the window was made.
    int TextWrites(int id) const;

    // Called on every text set on a control, on the thread that serves the window; natively
    // that is the thread that set the text.
    void OnTextSet(std::function<void(int id, const std::string& text)> observer);

    // The window's own title, and an observer of its changes, called as OnTextSet's is.
    std::string Title() const;
    void SetTitle(const std::string& title);
    void OnTitleSet(std::function<void(const std::string& title)> observer);

    // Serves the window's messages until a command is posted to it or `timeoutMs` passes.
    bool WaitForCommand(int* command, intptr_t* lParam, int timeoutMs = 60000);

    struct State;

private:
    std::unique_ptr<State> state_;
};
