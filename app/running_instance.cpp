#include "app/running_instance.h"

#include <cstring>

#include <windows.h>

#include "platform/error_box.h"
#include "res/main_dialog_styles.h"
#include "res/resource_ids.h"

namespace {

// The main dialog's caption; during a batch the file counter follows it after two blanks
// ("ビットマップ分割  [2/5 file]").
const char kMainWindowTitle[] = TV_MAIN_CAPTION;

// The main dialog of another process: a dialog box shown under that caption, with the source
// path field of the main dialog's template.
bool IsRunningMainWindow(HWND window) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == GetCurrentProcessId() || !IsWindowVisible(window)) return false;
    char className[16] = "";
    if (GetClassNameA(window, className, sizeof className) == 0 || std::strcmp(className, "#32770") != 0) return false;
    char title[1024] = "";
    GetWindowTextA(window, title, sizeof title);
    const size_t length = sizeof kMainWindowTitle - 1;
    if (std::strncmp(title, kMainWindowTitle, length) != 0 || (title[length] != '\0' && title[length] != ' '))
        return false;
    return GetDlgItem(window, IDC_SOURCE_PATH) != nullptr;
}

BOOL CALLBACK VisitTopLevelWindow(HWND window, LPARAM found) {
    if (!IsRunningMainWindow(window)) return TRUE;
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
}

// Null while the running instance shows no main window (it is still starting, or ending).
HWND FindRunningMainWindow() {
    HWND found = nullptr;
    EnumWindows(VisitTopLevelWindow, reinterpret_cast<LPARAM>(&found));
    return found;
}

}  // namespace

void AnswerSecondStart(const char* commandLine) {
    HWND running = FindRunningMainWindow();
    // Shown again where it was, not yet activated: the box below comes first.
    if (running != nullptr && IsIconic(running)) ShowWindow(running, SW_SHOWNOACTIVATE);

    // Windows lets a process take the foreground when the foreground process started it (the
    // shell, for files sent or dropped) or when it had the user's last input (the box's OK),
    // so the box takes it first and hands it on once it is closed.
    if (commandLine[0] != '\0')
        ShowErrorBox(nullptr,
                     "ビットマップ分割はすでに起動しているため\n"
                     "ファイルを分割しませんでした\n"
                     "起動中のウィンドウを閉じてから\n"
                     "もう一度ファイルを渡してください");

    if (running == nullptr || !IsWindow(running)) return;
    // The running window's own box, when it shows one, stays in front of it.
    SetForegroundWindow(GetLastActivePopup(running));
}
