// The number fields of the real program's window, typed into as a user types: a refused text
// gives way to that field's own last value, never to one typed into another field, with the
// caret after it; and the settings file written at the close holds the values the fields show.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "res/resource_ids.h"
#include "tests/program/program_process.h"
#include "tests/support/box_catcher.h"
#include "tests/support/temp_folder.h"

namespace {

const CaughtBox kRefusal{"エラー",
                         "■ 無効な数値は入力できません。\n"
                         "■ 半角数字(0～9)以外は入力できません。\n"
                         "■ 256文字以上は入力できません。\n"};

// Block mode, 4 columns (横) and 3 rows (縦).
const char kBlockFourByThree[] = "DEVW=100\r\nDEVH=100\r\nDEVX=4\r\nDEVY=3\r\nMODE=1\r\nDIR=0\r\nSAVE=\r\n";

// The two fields of the columns and the rows: the quick fields with the panel collapsed, as
// the window starts, or the panel's own with the panel open.
struct Side {
    const char* name;
    bool panelOpen;
    int columns;
    int rows;
};
const Side kSides[] = {{"quick fields", false, IDC_QUICK_FIRST, IDC_QUICK_SECOND},
                       {"panel", true, IDC_BLOCK_COLUMNS, IDC_BLOCK_ROWS}};

// The window of a program started with the settings above, driven from this process.
class Window {
public:
    Window(const ProgramCopy& program, bool panelOpen) : process_(program, ""), boxes_(process_.Id()) {
        window_ = process_.WaitForWindow();
        if (window_ != nullptr && panelOpen) {
            process_.Click(IDC_PANEL_TOGGLE);
            WaitFor([&] { return process_.ControlText(IDC_PANEL_TOGGLE) == "閉じる △"; });
        }
    }
    bool Shown() const { return window_ != nullptr; }

    std::string Text(int id) const { return process_.ControlText(id); }

    // A click on a button, handled when this returns (a radio button is marked by it).
    void Click(int id) const { Send(id, BM_CLICK, 0, 0); }
    bool Marked(int id) const { return Send(id, BM_GETCHECK, 0, 0) == BST_CHECKED; }
    bool Enabled(int id) const { return IsWindowEnabled(GetDlgItem(window_, id)) != 0; }

    // Where the selection of the field starts and ends (equal: a caret alone).
    std::pair<int, int> Selection(int id) const {
        DWORD both = DWORD(Send(id, EM_GETSEL, 0, 0));
        return {int(LOWORD(both)), int(HIWORD(both))};
    }
    void SelectAll(int id) const { Send(id, EM_SETSEL, 0, -1); }
    void CaretToEnd(int id) const { Send(id, EM_SETSEL, WPARAM(-1), -1); }

    // Each character as the keyboard gives it to the field (a backspace as "\b"); a box that it
    // brings up has been closed with OK, and the field's text put back, when this returns.
    void Type(int id, const std::string& keys) const {
        for (unsigned char key : keys) Send(id, WM_CHAR, key, 1);
    }

    // Pastes `text` at the caret: the way a letter reaches a field that takes only digits from
    // the keyboard.
    bool Paste(int id, const std::string& text) const {
        if (!SetClipboardText(text)) return false;
        Send(id, WM_PASTE, 0, 0);
        return true;
    }

    std::vector<CaughtBox> Boxes() { return boxes_.Take(); }

    // Closes the window by its close box and waits for the program to end.
    void Close() {
        process_.Close();
        process_.ExpectEndsByItself(60000);
    }

private:
    // Sent, not posted: it returns once the field and the window have handled it, the check and
    // its box included.
    LRESULT Send(int id, UINT message, WPARAM wParam, LPARAM lParam) const {
        DWORD_PTR result = 0;
        SendMessageTimeoutA(GetDlgItem(window_, id), message, wParam, lParam, SMTO_NORMAL, 60000, &result);
        return LRESULT(result);
    }

    template <typename Done>
    static bool WaitFor(Done done) {
        for (DWORD start = GetTickCount(); GetTickCount() - start < 30000; Sleep(10))
            if (done()) return true;
        return false;
    }

    static bool SetClipboardText(const std::string& text) {
        // The clipboard takes data only from an owner window.
        HWND owner = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        bool done = false;
        if (owner != nullptr && OpenClipboard(owner)) {
            EmptyClipboard();
            HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
            if (memory != nullptr) {
                std::memcpy(GlobalLock(memory), text.c_str(), text.size() + 1);
                GlobalUnlock(memory);
                done = SetClipboardData(CF_TEXT, memory) != nullptr;
                if (!done) GlobalFree(memory);
            }
            CloseClipboard();
        }
        if (owner != nullptr) DestroyWindow(owner);
        return done;
    }

    ProgramProcess process_;
    BoxCatcher boxes_;
    HWND window_ = nullptr;
};

int SavedSetting(const ProgramCopy& program, const char* key) {
    return int(GetPrivateProfileIntA("PARAM", key, -1, program.SettingsPath().c_str()));
}

std::pair<int, int> CaretAtEnd(const std::string& text) { return {int(text.size()), int(text.size())}; }

// 6 accepted in the columns, then a letter in the rows: the rows give back their own 3, not
// the 6 just typed into the columns, and the program saves 6 and 3.
TEST(NumberFields, ARefusedTextInOneFieldGivesBackItsOwnValueNotAnother) {
    for (const Side& side : kSides) {
        SCOPED_TRACE(side.name);
        ProgramCopy program;
        program.WriteSettings(kBlockFourByThree);
        Window window(program, side.panelOpen);
        ASSERT_TRUE(window.Shown());
        ASSERT_EQ(window.Text(side.columns), "4");
        ASSERT_EQ(window.Text(side.rows), "3");

        window.SelectAll(side.columns);
        window.Type(side.columns, "6");
        EXPECT_EQ(window.Text(side.columns), "6");
        EXPECT_TRUE(window.Boxes().empty());

        window.CaretToEnd(side.rows);
        ASSERT_TRUE(window.Paste(side.rows, "a")) << "no clipboard";
        EXPECT_EQ(window.Boxes(), std::vector<CaughtBox>{kRefusal});
        EXPECT_EQ(window.Text(side.rows), "3") << "its own value, not the 6 of the columns";
        EXPECT_EQ(window.Selection(side.rows), CaretAtEnd("3"));
        EXPECT_EQ(window.Text(side.columns), "6");

        window.Close();
        EXPECT_EQ(SavedSetting(program, "DEVX"), 6);
        EXPECT_EQ(SavedSetting(program, "DEVY"), 3);
        EXPECT_EQ(SavedSetting(program, "MODE"), 1);
    }
}

struct FirstEdit {
    const char* name;
    const char* keys;  // typed over the whole text, which is selected first
};

// The first edit after the start refused (a 0 typed, or the field emptied): the field gives
// back the value it started with, the caret after it, so that a 5 typed next makes 45; and the
// program saves 45, never the 0 or the empty field that was refused.
TEST(NumberFields, ARefusedFirstEditGivesBackTheStartValueWithTheCaretAfterIt) {
    const FirstEdit edits[] = {{"0 typed", "0"}, {"emptied", "\b"}};
    for (const Side& side : kSides) {
        for (const FirstEdit& edit : edits) {
            SCOPED_TRACE(std::string(side.name) + ", " + edit.name);
            ProgramCopy program;
            program.WriteSettings(kBlockFourByThree);
            Window window(program, side.panelOpen);
            ASSERT_TRUE(window.Shown());

            window.SelectAll(side.columns);
            window.Type(side.columns, edit.keys);
            EXPECT_EQ(window.Boxes(), std::vector<CaughtBox>{kRefusal});
            EXPECT_EQ(window.Text(side.columns), "4") << "the start value, not an empty field";
            EXPECT_EQ(window.Selection(side.columns), CaretAtEnd("4"));

            window.Type(side.columns, "5");
            EXPECT_EQ(window.Text(side.columns), "45") << "typed after the digit given back";
            EXPECT_TRUE(window.Boxes().empty());

            window.Close();
            EXPECT_EQ(SavedSetting(program, "DEVX"), 45);
            EXPECT_EQ(SavedSetting(program, "DEVY"), 3);
        }
    }
}

// The tiles' format and the JPEG quality chosen in the panel are saved at the close with the
// rest, a refused quality never among them, and the next start shows them again.
TEST(NumberFields, TheTilesFormatAndTheQualityChosenInThePanelAreSavedAndShownAgain) {
    ProgramCopy program;
    program.WriteSettings(kBlockFourByThree);  // neither TYPE nor QUAL: the source's format, 90
    {
        Window window(program, true);
        ASSERT_TRUE(window.Shown());
        EXPECT_TRUE(window.Marked(IDC_TILE_TYPE_SOURCE));
        EXPECT_EQ(window.Text(IDC_JPEG_QUALITY), "90");
        EXPECT_FALSE(window.Enabled(IDC_JPEG_QUALITY));
        window.Click(IDC_TILE_TYPE_PNG);
        window.Click(IDC_TILE_TYPE_JPEG);
        ASSERT_TRUE(window.Enabled(IDC_JPEG_QUALITY));
        window.SelectAll(IDC_JPEG_QUALITY);
        window.Type(IDC_JPEG_QUALITY, "75");
        EXPECT_TRUE(window.Boxes().empty());
        window.CaretToEnd(IDC_JPEG_QUALITY);
        window.Type(IDC_JPEG_QUALITY, "5");  // 755: above 100
        EXPECT_EQ(window.Boxes(), std::vector<CaughtBox>{kRefusal});
        EXPECT_EQ(window.Text(IDC_JPEG_QUALITY), "75");
        window.Close();
    }
    EXPECT_EQ(SavedSetting(program, "TYPE"), 3);
    EXPECT_EQ(SavedSetting(program, "QUAL"), 75);
    EXPECT_EQ(SavedSetting(program, "DEVX"), 4);

    Window again(program, true);
    ASSERT_TRUE(again.Shown());
    EXPECT_TRUE(again.Marked(IDC_TILE_TYPE_JPEG));
    EXPECT_FALSE(again.Marked(IDC_TILE_TYPE_SOURCE));
    EXPECT_EQ(again.Text(IDC_JPEG_QUALITY), "75");
    EXPECT_TRUE(again.Enabled(IDC_JPEG_QUALITY));
    again.Click(IDC_TILE_TYPE_BMP);
    EXPECT_FALSE(again.Enabled(IDC_JPEG_QUALITY));
    again.Close();
    EXPECT_EQ(SavedSetting(program, "TYPE"), 1);
    EXPECT_EQ(SavedSetting(program, "QUAL"), 75);
}

}  // namespace
