// The choosers with real parts: drops built as the shell builds them, and the platform's own
// open-file dialog and folder browser, driven from a second thread as a user would.
#include "ui/choosers.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <commdlg.h>
#include <dlgs.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include "app/batch_list.h"
#include "tests/support/box_catcher.h"
#include "tests/support/temp_folder.h"
#include "tests/ui/support/template_dialog.h"

namespace {

// --- AcceptDroppedFile -----------------------------------------------------------------------

// A drop as the shell hands it over: a DROPFILES header followed by the ANSI names, each
// NUL-terminated, and one more NUL. Without names that leaves two NULs: a drop whose only
// name is empty.
HDROP MakeDrop(const std::vector<std::string>& names) {
    size_t bytes = sizeof(DROPFILES) + 2;
    for (const std::string& name : names) bytes += name.size() + 1;
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
    char* block = static_cast<char*>(GlobalLock(memory));
    DROPFILES* header = reinterpret_cast<DROPFILES*>(block);
    header->pFiles = sizeof(DROPFILES);
    header->fWide = FALSE;
    char* next = block + sizeof(DROPFILES);
    for (const std::string& name : names) {
        std::memcpy(next, name.c_str(), name.size() + 1);
        next += name.size() + 1;
    }
    GlobalUnlock(memory);
    return static_cast<HDROP>(memory);
}

// A drop that DragFinish has released no longer names a memory block.
bool Released(HDROP drop) { return GlobalFlags(drop) == GMEM_INVALID_HANDLE; }

struct DropCase {
    std::vector<std::string> names;
    int result;
};

// Several files are no source (the window runs them as a batch), and are left without a message.
TEST(AcceptDroppedFile, TakesOneBitmapOrJpegNameAndLeavesSeveralAndTheRest) {
    const DropCase cases[] = {
        {{"C:\\img\\photo.bmp"}, 1},
        {{"C:\\img\\photo.BMP"}, 1},
        {{"C:\\img\\photo.bmpx"}, 1},  // the extension only has to begin with .bmp
        {{"C:\\img\\photo.jpg"}, 1},   // for the load to refuse with its own message
        {{"C:\\img\\photo.jpeg"}, 1},
        {{"C:\\画像\\表.bmp"}, 1},
        {{"C:\\img\\notes.txt"}, 0},
        {{"C:\\img\\photo"}, 0},
        {{"C:\\img\\a.bmp", "C:\\img\\b.bmp"}, 0},
        {{"C:\\img\\notes.txt", "C:\\img\\b.bmp", "C:\\img\\c.jpg"}, 0},
        {{}, 0},  // no readable name
    };
    BoxCatcher boxes;
    TemplateDialog dialog;
    for (const DropCase& c : cases) {
        std::string names;
        for (const std::string& name : c.names) names += name + " ";
        SCOPED_TRACE(names);
        HDROP drop = MakeDrop(c.names);
        char path[MAX_PATH] = "C:\\before.bmp";
        EXPECT_EQ(AcceptDroppedFile(dialog.Handle(), path, drop), c.result);
        EXPECT_EQ(std::string(path), c.result == 1 ? c.names[0] : "C:\\before.bmp");
        EXPECT_TRUE(boxes.Take().empty());
        EXPECT_TRUE(Released(drop));
    }
}

// The drop's names, in its order, as the icon's command line holds them: each read back whole by
// the scan of that command line, a space, Shift_JIS or a name longer than a path buffer and all.
TEST(DroppedFilesAsCommandLine, GivesEveryNameInOrderForTheCommandLineScan) {
    const std::string longName = "C:\\img\\" + std::string(300, 'a') + ".bmp";
    const std::vector<std::vector<std::string>> drops = {
        {"C:\\img\\a.bmp", "C:\\img\\b.png"},
        {"C:\\my photos\\b.bmp", "C:\\img\\notes.txt", "C:\\画像\\表 ソ.jpg", "C:\\img\\a.bmp"},
        {longName, "C:\\img\\a.bmp"},
        {"C:\\img\\a.bmp"},
    };
    for (const std::vector<std::string>& names : drops) {
        HDROP drop = MakeDrop(names);
        EXPECT_EQ(DroppedFileCount(drop), int(names.size()));
        const std::string commandLine = DroppedFilesAsCommandLine(drop);
        EXPECT_TRUE(Released(drop));
        std::vector<std::string> scanned;
        for (const char* rest = commandLine.c_str(); rest != nullptr;) {
            char path[MAX_PATH];
            int found = 0;
            size_t fullLength = 0;
            rest = NextCommandLinePath(path, rest, MAX_PATH, &found, &fullLength);
            if (!found) continue;
            scanned.push_back(fullLength < MAX_PATH ? std::string(path) : "(" + std::to_string(fullLength) + " bytes)");
        }
        std::vector<std::string> expected = names;
        for (std::string& name : expected)
            if (name.size() >= MAX_PATH) name = "(" + std::to_string(name.size()) + " bytes)";
        EXPECT_EQ(scanned, expected) << commandLine;
    }
}

// --- The platform's dialogs ------------------------------------------------------------------

// The visible dialog window (class #32770) of this process that `owner` owns, or null.
HWND FindOwnedDialog(HWND owner) {
    struct Search {
        HWND owner;
        HWND found;
    } search = {owner, nullptr};
    EnumWindows(
        [](HWND window, LPARAM parameter) -> BOOL {
            Search* s = reinterpret_cast<Search*>(parameter);
            DWORD process = 0;
            GetWindowThreadProcessId(window, &process);
            char className[64] = "";
            GetClassNameA(window, className, sizeof className);
            if (process != GetCurrentProcessId() || lstrcmpA(className, "#32770") != 0 || !IsWindowVisible(window) ||
                GetWindow(window, GW_OWNER) != s->owner)
                return TRUE;
            s->found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::string WindowText(HWND window) {
    char text[1024] = "";
    GetWindowTextA(window, text, sizeof text);
    return text;
}

void Press(HWND dialog, int button) {
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, button)));
}

// While the code under test runs a platform dialog modally on the test's thread, a second
// thread waits for that dialog to show, does `action` to it once, and then keeps watching.
// Should the dialog (or a box of its own) still stand long after, the test has failed and the
// watcher cancels what stands, so that a failure ends the test instead of hanging it.
class DialogDriver {
public:
    DialogDriver(HWND owner, std::function<void(HWND dialog)> action)
        : watcher_([this, owner, action] { Watch(owner, action); }) {}
    ~DialogDriver() {
        stop_ = true;
        watcher_.join();
    }
    DialogDriver(const DialogDriver&) = delete;
    DialogDriver& operator=(const DialogDriver&) = delete;

    bool Acted() const { return acted_; }
    bool Rescued() const { return rescued_; }

private:
    void Watch(HWND owner, const std::function<void(HWND)>& action) {
        const DWORD kRescueAfterMs = 30000;
        DWORD actedAt = 0;
        while (!stop_) {
            HWND dialog = FindOwnedDialog(owner);
            if (dialog != nullptr && !acted_) {
                action(dialog);
                acted_ = true;
                actedAt = GetTickCount();
            } else if (dialog != nullptr && GetTickCount() - actedAt > kRescueAfterMs) {
                rescued_ = true;
                HWND box = FindOwnedDialog(dialog);
                Press(box != nullptr ? box : dialog, IDCANCEL);
            }
            Sleep(10);
        }
    }

    std::atomic<bool> stop_{false};
    std::atomic<bool> acted_{false};
    std::atomic<bool> rescued_{false};
    std::thread watcher_;
};

// The open-file dialog's file-name edit: edt1 in the older layout; in the newer one the edit
// inside the file-name combo box cmb13 (on Wine a ComboBoxEx32 around a ComboBox around it).
HWND FileNameEdit(HWND dialog) {
    if (HWND edit = GetDlgItem(dialog, edt1)) return edit;
    HWND combo = GetDlgItem(dialog, cmb13);
    if (combo == nullptr) return nullptr;
    HWND edit = nullptr;
    EnumChildWindows(
        combo,
        [](HWND child, LPARAM found) -> BOOL {
            char className[16] = "";
            GetClassNameA(child, className, sizeof className);
            if (lstrcmpiA(className, "Edit") != 0) return TRUE;
            *reinterpret_cast<HWND*>(found) = child;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&edit));
    return edit;
}

// What the watcher saw of the open-file dialog before acting on it.
struct FileDialogView {
    std::string fileName;
    std::vector<std::string> fileTypes;
    bool readOnlyBoxShown = true;
};

FileDialogView LookAtFileDialog(HWND dialog) {
    FileDialogView view;
    view.fileName = WindowText(FileNameEdit(dialog));
    HWND types = GetDlgItem(dialog, cmb1);
    LRESULT count = SendMessageA(types, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        char text[256] = "";
        SendMessageA(types, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
        view.fileTypes.push_back(text);
    }
    HWND readOnly = GetDlgItem(dialog, chx1);
    view.readOnlyBoxShown = readOnly != nullptr && IsWindowVisible(readOnly);
    return view;
}

class ChooserTest : public ::testing::Test {
protected:
    TempFolder folder_;
    TemplateDialog owner_;
};

TEST_F(ChooserTest, OpenFileDialogOffersEveryKindAndCancelledEmptiesTheBuffer) {
    FileDialogView view;
    char path[MAX_PATH] = "C:\\before.bmp";
    int result;
    {
        DialogDriver driver(owner_.Handle(), [&view](HWND dialog) {
            view = LookAtFileDialog(dialog);
            Press(dialog, IDCANCEL);
        });
        result = ChooseSourceFile(owner_.Handle(), path);
        EXPECT_TRUE(driver.Acted()) << "no open-file dialog came up";
        EXPECT_FALSE(driver.Rescued());
    }
    EXPECT_EQ(result, 0);
    EXPECT_STREQ(path, "");
    EXPECT_EQ(view.fileName, "*.BMP;*.PNG;*.JPG;*.JPEG;*.JPE;*.JFIF");
    EXPECT_EQ(view.fileTypes, (std::vector<std::string>{"画像ﾌｧｲﾙ (*.bmp;*.png;*.jpg;*.jpeg;*.jpe;*.jfif)",
                                                        "BMPﾌｧｲﾙ (*.bmp)", "PNGﾌｧｲﾙ (*.png)",
                                                        "JPEGﾌｧｲﾙ (*.jpg;*.jpeg;*.jpe;*.jfif)"}));
    EXPECT_FALSE(view.readOnlyBoxShown);
}

TEST_F(ChooserTest, OpenFileDialogReturnsTheFullPathOfTheFileConfirmed) {
    // Names are ASCII: Wine maps other names onto the Linux file system only under a locale
    // that can spell them, which a test machine need not have.
    const std::string names[] = {"photo.bmp", "PHOTO2.BMP", "photo3.png", "photo4.jpg", "photo5.JFIF"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        std::string chosen = folder_.File(name);
        WriteBytes(chosen, {'B', 'M'});
        std::string typed;
        char path[MAX_PATH] = "";
        int result;
        {
            DialogDriver driver(owner_.Handle(), [&chosen, &typed](HWND dialog) {
                HWND edit = FileNameEdit(dialog);
                SendMessageA(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(chosen.c_str()));
                typed = WindowText(edit);
                Press(dialog, IDOK);
            });
            result = ChooseSourceFile(owner_.Handle(), path);
            EXPECT_TRUE(driver.Acted()) << "no open-file dialog came up";
            EXPECT_FALSE(driver.Rescued()) << "the dialog did not take the typed path";
        }
        EXPECT_EQ(typed, chosen);
        EXPECT_EQ(result, 1);
        EXPECT_EQ(std::string(path), chosen);
    }
}

TEST_F(ChooserTest, FolderBrowserCancelledLeavesTheFolder) {
    std::string title;
    char folder[MAX_PATH] = "C:\\before";
    int result;
    {
        DialogDriver driver(owner_.Handle(), [&title](HWND dialog) {
            // The title is one of the browser's static texts.
            EnumChildWindows(
                dialog,
                [](HWND child, LPARAM found) -> BOOL {
                    if (WindowText(child) == "フォルダを選択してください")
                        *reinterpret_cast<std::string*>(found) = WindowText(child);
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(&title));
            Press(dialog, IDCANCEL);
        });
        result = ChooseSaveFolder(owner_.Handle(), folder);
        EXPECT_TRUE(driver.Acted()) << "no folder browser came up";
        EXPECT_FALSE(driver.Rescued());
    }
    EXPECT_EQ(result, 0);
    EXPECT_STREQ(folder, "C:\\before");
    EXPECT_EQ(title, "フォルダを選択してください");
}

TEST_F(ChooserTest, FolderBrowserReturnsTheFileSystemPathOfTheFolderConfirmed) {
    std::string inner = folder_.File("tiles");
    ASSERT_TRUE(MakeFolder(inner));
    // A drive's root keeps its backslash; any other folder comes without one.
    const std::string folders[] = {folder_.Path(), inner, "C:\\"};
    for (const std::string& wanted : folders) {
        SCOPED_TRACE(wanted);
        char folder[MAX_PATH] = "C:\\before";
        int result;
        {
            DialogDriver driver(owner_.Handle(), [&wanted](HWND dialog) {
                // What a click on the folder in the tree does: select it. The browser fills its
                // tree after it shows, and a selection made before that is lost: select again
                // for a while before confirming.
                for (int i = 0; i < 6; ++i) {
                    SendMessageA(dialog, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>(wanted.c_str()));
                    Sleep(100);
                }
                Press(dialog, IDOK);
            });
            result = ChooseSaveFolder(owner_.Handle(), folder);
            EXPECT_TRUE(driver.Acted()) << "no folder browser came up";
            EXPECT_FALSE(driver.Rescued());
        }
        EXPECT_EQ(result, 1);
        EXPECT_EQ(std::string(folder), wanted);
    }
}

}  // namespace
