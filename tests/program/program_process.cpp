/*
 * Starts a copy of the built program and works it from outside, through its process handle and
 * window messages. A ProgramCopy supplies the executable and working folder, and the
 * ProgramProcess made from it holds the handles until its destructor. WaitForWindow has to succeed
 * before the title, control, click and close calls, which use the window handle it stores.
 */
#include "tests/program/program_process.h"

#include <vector>

#include <gtest/gtest.h>

#include "res/resource_ids.h"

std::string builtProgramPath;

ProgramCopy::ProgramCopy() {
    executable_ = folder_.File("tolvek.exe");
    CopyFileA(builtProgramPath.c_str(), executable_.c_str(), FALSE);
}

ProgramCopy::ProgramCopy(const std::string& base) : folder_(base) {
    executable_ = folder_.File("tolvek.exe");
    CopyFileA(builtProgramPath.c_str(), executable_.c_str(), FALSE);
}

void ProgramCopy::WriteSettings(const std::string& lines) const {
    std::string text = "[PARAM]\r\n" + lines;
    WriteBytes(SettingsPath(), std::vector<uint8_t>(text.begin(), text.end()));
}

ProgramProcess::ProgramProcess(const ProgramCopy& program, const std::string& arguments) {
    std::string commandLine = "\"" + program.Executable() + "\"" + arguments;
    // CreateProcessA takes a writable, null-terminated command line, so the text gets a buffer of
    // its own.
    std::vector<char> text(commandLine.begin(), commandLine.end());
    text.push_back('\0');
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    CreateProcessA(program.Executable().c_str(), text.data(), nullptr, nullptr, FALSE, 0, nullptr,
                   program.Folder().c_str(), &startup, &info_);
}

ProgramProcess::~ProgramProcess() {
    if (info_.hProcess == nullptr) return;
    if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) {
        TerminateProcess(info_.hProcess, 1);
        // TerminateProcess returns before the process is gone; this waits up to 10 s for its real
        // end.
        WaitForSingleObject(info_.hProcess, 10000);
    }
    CloseHandle(info_.hThread);
    CloseHandle(info_.hProcess);
}

namespace {

struct WindowSearch {
    DWORD processId;
    HWND found;
};

BOOL CALLBACK FindMainWindow(HWND window, LPARAM parameter) {
    WindowSearch* search = reinterpret_cast<WindowSearch*>(parameter);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    // The process may own other visible top-level windows, such as message boxes; only one holding
    // the source path control counts.
    if (process == search->processId && IsWindowVisible(window) && GetDlgItem(window, IDC_SOURCE_PATH) != nullptr) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

HWND ProgramProcess::WaitForWindow(int timeoutMs) {
    DWORD start = GetTickCount();
    // The unsigned difference stays right when the tick count wraps, and a window found earlier is
    // returned at once.
    while (window_ == nullptr && GetTickCount() - start < DWORD(timeoutMs)) {
        WindowSearch search = {info_.dwProcessId, nullptr};
        EnumWindows(FindMainWindow, reinterpret_cast<LPARAM>(&search));
        window_ = search.found;
        if (window_ == nullptr) {
            // An ended process can show no window any more, so the wait stops early with null.
            if (WaitForSingleObject(info_.hProcess, 0) != WAIT_TIMEOUT) break;
            Sleep(20);
        }
    }
    return window_;
}

std::string ProgramProcess::Title() const {
    char text[1024] = "";
    GetWindowTextA(window_, text, sizeof text);
    return text;
}

std::string ProgramProcess::ControlText(int id) const {
    char text[1024] = "";
    GetDlgItemTextA(window_, id, text, sizeof text);
    return text;
}

// Posted rather than sent, so the test does not block while the program handles the click.
void ProgramProcess::Click(int id) const { PostMessageA(GetDlgItem(window_, id), BM_CLICK, 0, 0); }

void ProgramProcess::Close() const { PostMessageA(window_, WM_CLOSE, 0, 0); }

bool ProgramProcess::WaitForExit(DWORD* exitCode, int timeoutMs) {
    // A timeout of 0 only polls, and exitCode is left untouched on false.
    if (info_.hProcess == nullptr || WaitForSingleObject(info_.hProcess, DWORD(timeoutMs)) != WAIT_OBJECT_0) return false;
    GetExitCodeProcess(info_.hProcess, exitCode);
    return true;
}

void ProgramProcess::ExpectEndsByItself(int timeoutMs) {
    // Starts nonzero so that a code never filled in cannot pass as success.
    DWORD exitCode = 99;
    ASSERT_TRUE(WaitForExit(&exitCode, timeoutMs)) << "the program did not end by itself";
    EXPECT_EQ(exitCode, 0u);
}
