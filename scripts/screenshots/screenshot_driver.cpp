// Drives the real program through the states shown in docs/screenshots and captures each as a
// 24-bit BMP file (scripts/screenshots.sh makes the PNG files from them).
//   screenshot_driver.exe PROGRAM IMAGE WORK_FOLDER OUT_FOLDER JPEG
// PROGRAM, IMAGE and JPEG (the same picture as a JPEG, for the picture pane's marks of the
// tiles to re-encode) are copied into WORK_FOLDER, made afresh and emptied again at the end, so
// that the program has a settings file of its own there and writes its tiles there. Each
// capture is OUT_FOLDER\NAME.bmp, copied from the screen; for each one a line
// "NAME left top width height" (its screen rectangle) goes to the standard output.
// (PrintWindow cannot serve here: under Wine it gives a black image for a window of another
// process.)
// Exit code 0 when every state was captured and the program closed, 1 otherwise.
#include <cstdio>
#include <string>
#include <vector>

#include <windows.h>

#include "res/resource_ids.h"

namespace {

// Ids of the file-name field of the common open dialog: the combo box of the explorer-style
// dialog and the plain edit of the older one.
const int kFileNameCombo = 0x47c;  // cmb13
const int kFileNameEdit = 0x480;   // edt1

DWORD gProgramId = 0;
HANDLE gProgramProcess = nullptr;

void Fail(const char* what) {
    std::fprintf(stderr, "screenshot_driver: %s\n", what);
    std::fflush(stderr);
}

bool ProgramRunning() { return WaitForSingleObject(gProgramProcess, 0) == WAIT_TIMEOUT; }

std::string ClassOf(HWND window) {
    char name[64] = "";
    GetClassNameA(window, name, sizeof name);
    return name;
}

std::string TextOf(HWND window) {
    char text[512] = "";
    GetWindowTextA(window, text, sizeof text);
    return text;
}

// A visible top-level window of the program's process that passes `test`.
template <typename Test>
HWND FindProgramWindow(Test test) {
    struct Search {
        Test* test;
        HWND found;
    } search = {&test, nullptr};
    EnumWindows(
        [](HWND window, LPARAM parameter) -> BOOL {
            Search* s = reinterpret_cast<Search*>(parameter);
            DWORD process = 0;
            GetWindowThreadProcessId(window, &process);
            if (process != gProgramId || !IsWindowVisible(window) || !(*s->test)(window)) return TRUE;
            s->found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Polls `find` every 20 ms until it gives a window, the program ends or the time is over.
template <typename Find>
HWND WaitFor(Find find, DWORD timeoutMs) {
    DWORD start = GetTickCount();
    for (;;) {
        HWND window = find();
        if (window != nullptr) return window;
        if (!ProgramRunning() || GetTickCount() - start >= timeoutMs) return nullptr;
        Sleep(20);
    }
}

// Polls `done` until it holds; false when the time is over first.
template <typename Done>
bool WaitUntil(Done done, DWORD timeoutMs) {
    DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start >= timeoutMs) return false;
        Sleep(20);
    }
    return true;
}

HWND FindMainWindow() {
    return FindProgramWindow([](HWND window) { return GetDlgItem(window, IDC_SOURCE_PATH) != nullptr; });
}

HWND FileNameField(HWND dialog) {
    HWND field = GetDlgItem(dialog, kFileNameCombo);
    if (field == nullptr) field = GetDlgItem(dialog, kFileNameEdit);
    return field;
}

HWND FindOpenDialog() {
    return FindProgramWindow(
        [](HWND window) { return ClassOf(window) == "#32770" && FileNameField(window) != nullptr; });
}

HWND FindMessageBox(const char* caption) {
    struct Match {
        const char* caption;
        bool operator()(HWND window) const { return ClassOf(window) == "#32770" && TextOf(window) == caption; }
    };
    return FindProgramWindow(Match{caption});
}

// Presses a button as a click does; the program handles it on its own thread.
void Click(HWND button) { PostMessageA(button, BM_CLICK, 0, 0); }

// Waits until the program's thread has handled everything sent to the window so far.
void Settle(HWND window) {
    DWORD_PTR result = 0;
    SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &result);
}

// Lets the program finish what it paints after an action and the display show it. Nothing is
// repainted on its behalf: the capture is what a user sees.
void LetItShow(HWND window) {
    Settle(window);
    Sleep(400);
    Settle(window);
}

// Copies a rectangle of the screen into a 24-bit BMP file.
bool WriteScreenBitmap(const std::string& path, int left, int top, int width, int height) {
    HDC source = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(source);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;  // bottom-up, the usual order of a BMP file
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(source, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (memory == nullptr || bitmap == nullptr) {
        if (bitmap != nullptr) DeleteObject(bitmap);
        if (memory != nullptr) DeleteDC(memory);
        ReleaseDC(nullptr, source);
        return false;
    }
    HGDIOBJ old = SelectObject(memory, bitmap);
    bool taken = BitBlt(memory, 0, 0, width, height, source, left, top, SRCCOPY) != FALSE;
    GdiFlush();
    SelectObject(memory, old);

    DWORD rowBytes = (DWORD(width) * 3 + 3) & ~3u;
    DWORD pixelBytes = rowBytes * DWORD(height);
    BITMAPFILEHEADER file = {};
    file.bfType = 0x4d42;  // "BM"
    file.bfOffBits = sizeof file + sizeof info.bmiHeader;
    file.bfSize = file.bfOffBits + pixelBytes;
    info.bmiHeader.biSizeImage = pixelBytes;
    bool written = false;
    if (taken) {
        FILE* out = std::fopen(path.c_str(), "wb");
        if (out != nullptr) {
            written = std::fwrite(&file, sizeof file, 1, out) == 1 &&
                      std::fwrite(&info.bmiHeader, sizeof info.bmiHeader, 1, out) == 1 &&
                      std::fwrite(bits, 1, pixelBytes, out) == pixelBytes;
            written = std::fclose(out) == 0 && written;
        }
    }
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, source);
    return written;
}

// Captures the window as it shows on the screen into OUT_FOLDER\NAME.bmp.
bool Capture(HWND window, const std::string& outFolder, const char* name) {
    SetForegroundWindow(window);
    SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    LetItShow(window);
    RECT rect;
    GetWindowRect(window, &rect);
    int width = rect.right - rect.left;
    int height = rect.bottom - rect.top;
    if (!WriteScreenBitmap(outFolder + "\\" + name + ".bmp", rect.left, rect.top, width, height)) {
        Fail((std::string("could not capture ") + name).c_str());
        return false;
    }
    std::printf("%s %ld %ld %d %d\n", name, rect.left, rect.top, width, height);
    std::fflush(stdout);
    return true;
}

void EmptyFolder(const std::string& folder) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            DeleteFileA((folder + "\\" + found.cFileName).c_str());
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

std::string BaseName(const std::string& path) {
    size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Loads the image through the program's own open dialog, as a user picks it there.
bool LoadImage(HWND main, const std::string& imagePath) {
    Click(GetDlgItem(main, IDC_SOURCE_SELECT));
    HWND dialog = WaitFor(FindOpenDialog, 20000);
    if (dialog == nullptr) {
        Fail("no open dialog");
        return false;
    }
    Sleep(300);  // the dialog fills its field and list only after it shows
    HWND field = FileNameField(dialog);
    SendMessageA(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(imagePath.c_str()));
    HWND ok = GetDlgItem(dialog, IDOK);
    if (ok != nullptr)
        Click(ok);
    else
        PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    if (!WaitUntil([&] { return !IsWindow(dialog) || !IsWindowVisible(dialog); }, 20000)) {
        Fail("the open dialog stays");
        return false;
    }
    if (!WaitUntil([&] { return TextOf(GetDlgItem(main, IDC_SOURCE_PATH)).find(BaseName(imagePath)) != std::string::npos; },
                   10000)) {
        Fail("the image did not load");
        return false;
    }
    return true;
}

bool PanelIsOpen(HWND main) { return TextOf(GetDlgItem(main, IDC_PANEL_TOGGLE)).find("閉じる") != std::string::npos; }

bool TogglePanel(HWND main, bool open) {
    Click(GetDlgItem(main, IDC_PANEL_TOGGLE));
    return WaitUntil([&] { return PanelIsOpen(main) == open; }, 10000);
}

bool ChooseTileFormat(HWND main, int radio) {
    Click(GetDlgItem(main, radio));
    if (!WaitUntil([&] { return SendDlgItemMessageA(main, radio, BM_GETCHECK, 0, 0) == BST_CHECKED; }, 10000)) {
        Fail("the tiles' format was not taken");
        return false;
    }
    return true;
}

bool Drive(HWND main, const std::string& imagePath, const std::string& jpegPath, const std::string& outFolder) {
    if (!LoadImage(main, imagePath)) return false;
    if (!Capture(main, outFolder, "window-size-closed")) return false;

    if (!TogglePanel(main, true)) {
        Fail("the panel did not open");
        return false;
    }
    if (!Capture(main, outFolder, "window-size-open")) return false;

    Click(GetDlgItem(main, IDC_MODE_BLOCK));
    if (!WaitUntil([&] { return SendDlgItemMessageA(main, IDC_MODE_BLOCK, BM_GETCHECK, 0, 0) == BST_CHECKED; },
                   10000)) {
        Fail("block mode was not taken");
        return false;
    }
    if (!Capture(main, outFolder, "window-block-open")) return false;

    // JPEG tiles chosen, the quality enabled; then the source's format again, so that the run
    // below is the one the report box has always shown.
    if (!ChooseTileFormat(main, IDC_TILE_TYPE_JPEG)) return false;
    if (!Capture(main, outFolder, "window-format-jpeg")) return false;
    if (!ChooseTileFormat(main, IDC_TILE_TYPE_SOURCE)) return false;

    if (!TogglePanel(main, false)) {
        Fail("the panel did not close");
        return false;
    }
    if (!Capture(main, outFolder, "window-block-closed")) return false;

    Click(GetDlgItem(main, IDC_SPLIT));
    HWND box = WaitFor([] { return FindMessageBox("保存完了"); }, 60000);
    if (box == nullptr) {
        Fail("no report box");
        return false;
    }
    Sleep(300);
    bool captured = Capture(box, outFolder, "report-box");
    HWND ok = GetDlgItem(box, IDOK);
    if (ok != nullptr)
        Click(ok);
    else
        PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    WaitUntil([&] { return !IsWindow(box); }, 10000);
    if (!captured) return false;

    // The JPEG in size mode, 100 × 100 tiles: the pane hatches the tiles off the block grid and
    // offers the snap.
    if (!WaitUntil([&] { return IsWindowEnabled(GetDlgItem(main, IDC_SOURCE_SELECT)) != FALSE; }, 20000)) return false;
    if (!LoadImage(main, jpegPath)) return false;
    if (!TogglePanel(main, true)) return false;
    Click(GetDlgItem(main, IDC_MODE_SIZE));
    if (!WaitUntil([&] { return SendDlgItemMessageA(main, IDC_MODE_SIZE, BM_GETCHECK, 0, 0) == BST_CHECKED; }, 10000)) {
        Fail("size mode was not taken");
        return false;
    }
    if (!TogglePanel(main, false)) return false;
    if (!WaitUntil([&] { return IsWindowVisible(GetDlgItem(main, IDC_PREVIEW_SNAP)) != FALSE; }, 20000)) {
        Fail("no snap button for the JPEG");
        return false;
    }
    return Capture(main, outFolder, "window-lossless");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6) {
        Fail("usage: screenshot_driver PROGRAM IMAGE WORK_FOLDER OUT_FOLDER JPEG");
        return 2;
    }
    std::string workFolder = argv[3];
    std::string outFolder = argv[4];

    CreateDirectoryA(workFolder.c_str(), nullptr);
    EmptyFolder(workFolder);
    std::string program = workFolder + "\\" + BaseName(argv[1]);
    std::string image = workFolder + "\\" + BaseName(argv[2]);
    std::string jpeg = workFolder + "\\" + BaseName(argv[5]);
    if (!CopyFileA(argv[1], program.c_str(), FALSE) || !CopyFileA(argv[2], image.c_str(), FALSE) ||
        !CopyFileA(argv[5], jpeg.c_str(), FALSE)) {
        Fail("could not copy the program and the image into the work folder");
        return 1;
    }

    std::string commandLine = "\"" + program + "\"";
    std::vector<char> text(commandLine.begin(), commandLine.end());
    text.push_back('\0');
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    if (!CreateProcessA(program.c_str(), text.data(), nullptr, nullptr, FALSE, 0, nullptr, workFolder.c_str(),
                        &startup, &info)) {
        Fail("could not start the program");
        return 1;
    }
    gProgramId = info.dwProcessId;
    gProgramProcess = info.hProcess;

    bool ok = false;
    HWND main = WaitFor(FindMainWindow, 30000);
    if (main == nullptr) {
        Fail("no main window");
    } else {
        ok = Drive(main, image, jpeg, outFolder);
        PostMessageA(main, WM_CLOSE, 0, 0);
    }

    if (WaitForSingleObject(info.hProcess, 20000) != WAIT_OBJECT_0) {
        Fail("the program did not exit; ending it");
        TerminateProcess(info.hProcess, 1);
        WaitForSingleObject(info.hProcess, 10000);
        ok = false;
    }
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);

    EmptyFolder(workFolder);
    RemoveDirectoryA(workFolder.c_str());
    return ok ? 0 : 1;
}
