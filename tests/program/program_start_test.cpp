// The program as a user starts it: one instance (a second start points to it), the settings file
// at exit, the window.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/program/program_process.h"
#include "tests/support/bitmap_fixture.h"
#include "tests/support/box_catcher.h"
#include "tests/support/temp_folder.h"

namespace {

std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

const std::string kFreshSettings =
    "[PARAM]\r\nDEVW=100\r\nDEVH=100\r\nDEVX=2\r\nDEVY=2\r\nMODE=0\r\nDIR=0\r\nSAVE=\r\nTYPE=0\r\nQUAL=90\r\n";

// A window of this test program, standing for the one the user worked in before the second
// start (Explorer, say): it has the foreground until the second start hands it on.
class OtherWindow {
public:
    OtherWindow()
        : window_(CreateWindowExA(0, "STATIC", "other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, nullptr,
                                  nullptr, GetModuleHandleA(nullptr), nullptr)) {}
    ~OtherWindow() { DestroyWindow(window_); }
    bool TakeForeground() const {
        SetForegroundWindow(window_);
        return WaitUntil([&] { return GetForegroundWindow() == window_; });
    }

    // Serves this thread's messages (the window's) while it waits for `done`, up to 10 s.
    template <typename Done>
    static bool WaitUntil(Done done) {
        for (DWORD start = GetTickCount(); GetTickCount() - start < 10000; Sleep(10)) {
            MSG message;
            while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
            if (done()) return true;
        }
        return false;
    }

private:
    HWND window_;
};

// The box that `owner` shows, once it shows one.
HWND OwnedBox(HWND owner) {
    struct Search {
        HWND owner, found;
    } search = {owner, nullptr};
    OtherWindow::WaitUntil([&] {
        EnumWindows(
            [](HWND window, LPARAM parameter) {
                Search* search = reinterpret_cast<Search*>(parameter);
                if (GetWindow(window, GW_OWNER) != search->owner || !IsWindowVisible(window)) return TRUE;
                search->found = window;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.found != nullptr;
    });
    return search.found;
}

// A second start while the program runs reads and writes no settings and cuts nothing, but it
// answers: the running window comes to the front, restored when it was minimised, and files
// handed to the second start are told to be left uncut, in one box. Its exit code is 0.
TEST(ProgramStart, ASecondStartBringsTheRunningWindowForwardAndTellsOfItsFiles) {
    const std::string kLeftUncut =
        "ビットマップ分割はすでに起動しているため\nファイルを分割しませんでした\n"
        "起動中のウィンドウを閉じてから\nもう一度ファイルを渡してください";
    const struct {
        const char* what;
        bool firstInBatch;  // the first waits at its first file with its own box up, the counter in its title
        bool minimised;
        bool withFiles;
    } cases[] = {
        {"no files", false, false, false},
        {"files, first minimised", false, true, true},
        {"files, first in a batch with its box up, minimised", true, true, true},
        {"no files, first in a batch with its box up", true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder images;
        std::string photo = images.File("photo.bmp");
        WriteBytes(photo, MakeBitmap(BitmapShape{20, 10, 24}));
        ProgramCopy first, second;
        // Both would cut photo.bmp into two tiles beside it; the first, in a batch, stops at
        // its first file for want of a save folder.
        const std::string firstLines = c.firstInBatch ? "DEVW=10\r\nDEVH=10\r\nDIR=2\r\nSAVE=\r\n" : "DEVW=10\r\nDEVH=10\r\n";
        first.WriteSettings(firstLines);
        second.WriteSettings("DEVW=10\r\nDEVH=10\r\n");
        const std::vector<uint8_t> secondSettings = ReadBytes(second.SettingsPath());

        ProgramProcess running(first, c.firstInBatch ? " " + Quoted(photo) : "");
        HWND window = running.WaitForWindow();
        ASSERT_NE(window, nullptr);
        HWND firstBox = c.firstInBatch ? OwnedBox(window) : nullptr;
        if (c.firstInBatch) {
            ASSERT_NE(firstBox, nullptr);
        }
        const std::string title = running.Title();
        if (c.firstInBatch) {
            ASSERT_EQ(title, "ビットマップ分割  [1/1 file]");
        }
        OtherWindow other;
        ASSERT_TRUE(other.TakeForeground());
        if (c.minimised) {
            ShowWindow(window, SW_MINIMIZE);
            ASSERT_TRUE(OtherWindow::WaitUntil([&] { return IsIconic(window) != FALSE; }));
        }

        ProgramProcess again(second, c.withFiles ? " " + Quoted(photo) : "");
        BoxCatcher boxes(again.Id());
        DWORD exitCode = 99;
        ASSERT_TRUE(OtherWindow::WaitUntil([&] { return again.WaitForExit(&exitCode, 0); }));
        EXPECT_EQ(exitCode, 0u);
        std::vector<CaughtBox> expected;
        if (c.withFiles) expected.push_back({"エラー", kLeftUncut});
        EXPECT_EQ(boxes.Take(), expected);

        // The running window in front, as it was, with its own box (if any) in front of it. The
        // foreground passes through none while the second start's box goes, so it is awaited.
        EXPECT_TRUE(OtherWindow::WaitUntil([&] {
            HWND front = GetForegroundWindow();
            return !IsIconic(window) && GetAncestor(front, GA_ROOTOWNER) == window &&
                   (!c.firstInBatch || front == firstBox);
        })) << "foreground: " << GetForegroundWindow() << ", running window: " << window
            << ", its box: " << firstBox;
        EXPECT_EQ(running.Title(), title);  // the first goes on undisturbed
        EXPECT_EQ(ListFolder(images.Path()), std::vector<std::string>{"photo.bmp"});
        EXPECT_EQ(ReadBytes(second.SettingsPath()), secondSettings);

        if (firstBox != nullptr) PostMessageA(firstBox, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        running.Close();
        ASSERT_TRUE(running.WaitForExit(&exitCode));
        EXPECT_EQ(exitCode, 0u);
        EXPECT_EQ(ListFolder(images.Path()), std::vector<std::string>{"photo.bmp"});
        // Its settings written back at its end: the keys it read, then those it added.
        EXPECT_EQ(Text(ReadBytes(first.SettingsPath())),
                  "[PARAM]\r\n" + firstLines + "DEVX=2\r\nDEVY=2\r\nMODE=0\r\n" + (c.firstInBatch ? "" : "DIR=0\r\nSAVE=\r\n") +
                      "TYPE=0\r\nQUAL=90\r\n");
    }
}

TEST(ProgramStart, ABlankCommandLineOpensTheWindow) {
    ProgramCopy program;
    for (const char* arguments : {"", "   ", " \t "}) {
        ProgramProcess process(program, arguments);
        ASSERT_NE(process.WaitForWindow(), nullptr) << "[" << arguments << "]";
        process.Click(1);  // Exit
        DWORD exitCode = 99;
        ASSERT_TRUE(process.WaitForExit(&exitCode));
        EXPECT_EQ(exitCode, 0u);
    }
    EXPECT_EQ(Text(ReadBytes(program.SettingsPath())), kFreshSettings);
}

}  // namespace
