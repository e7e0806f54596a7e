// The settings file at exit when it cannot be written: the old file stays byte for byte, no
// copy is left beside it, and the user is told once, in interactive and in batch mode.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/program/program_process.h"
#include "tests/support/bitmap_fixture.h"
#include "tests/support/box_catcher.h"
#include "tests/support/temp_folder.h"

namespace {

const CaughtBox kNotSaved{"エラー", "設定を保存できませんでした\n設定ファイルの場所を確認してください"};

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// A settings file that the save must change (keys to add) and whose other sections must stay.
const std::string kSettings =
    "[PARAM]\r\nDEVW=10\r\nDEVH=10\r\nMODE=0\r\n\r\n[LAST]\r\nFILE=C:\\photo.bmp\r\n[OTHER]\r\nkey=value\r\n";

// Runs the program in interactive mode (opened, then closed by the user) or in batch mode (one
// small image cut beside itself, then the window closes by itself); returns the boxes it showed.
std::vector<CaughtBox> RunOnce(const ProgramCopy& program, bool batch, const std::string& imagePath) {
    ProgramProcess process(program, batch ? " " + Quoted(imagePath) : "");
    BoxCatcher boxes(process.Id());
    // A batch of one small image may open its window and end between two looks for it.
    HWND window = process.WaitForWindow();
    if (!batch) {
        EXPECT_NE(window, nullptr);
        process.Close();
    }
    process.ExpectEndsByItself(120000);
    return boxes.Take();
}

// What the profile writer makes of `text` when it writes the nine keys in the program's order
// (the values that a copy of the program leaves unchanged): the file the save must leave.
std::vector<uint8_t> AsTheProfileWriterLeavesIt(const std::string& text) {
    TempFolder scratch;
    std::string path = scratch.File("scratch.ini");
    WriteBytes(path, Bytes(text));
    const char* keys[][2] = {{"DEVW", "10"}, {"DEVH", "10"}, {"DEVX", "2"}, {"DEVY", "2"},
                             {"MODE", "0"},  {"DIR", "0"},   {"SAVE", ""},  {"TYPE", "0"}, {"QUAL", "90"}};
    for (const auto& key : keys) WritePrivateProfileStringA("PARAM", key[0], key[1], path.c_str());
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, path.c_str());
    return ReadBytes(path);
}

struct ModeCase {
    const char* name;
    bool batch;
};
const ModeCase kModes[] = {{"interactive", false}, {"batch", true}};

TEST(SettingsSave, AReadOnlySettingsFileStaysAsItWasAndTheUserIsTold) {
    for (const ModeCase& mode : kModes) {
        SCOPED_TRACE(mode.name);
        ProgramCopy program;
        TempFolder images;
        std::string image = images.File("a.bmp");
        WriteBytes(image, MakeBitmap(BitmapShape{20, 10, 24}));
        WriteBytes(program.SettingsPath(), Bytes(kSettings));
        ASSERT_TRUE(SetFileAttributesA(program.SettingsPath().c_str(), FILE_ATTRIBUTE_READONLY));
        std::vector<CaughtBox> shown = RunOnce(program, mode.batch, image);
        SetFileAttributesA(program.SettingsPath().c_str(), FILE_ATTRIBUTE_NORMAL);
        EXPECT_EQ(shown, (std::vector<CaughtBox>{kNotSaved}));
        EXPECT_EQ(ReadBytes(program.SettingsPath()), Bytes(kSettings));
        EXPECT_EQ(ListFolder(program.Folder()), (std::vector<std::string>{"tolvek.exe", "tolvek.ini"}));
        if (mode.batch) {
            EXPECT_EQ(ListFolder(images.Path()).size(), 3u);  // the source and its two tiles
        }
    }
}

TEST(SettingsSave, AWritableSettingsFileGetsEveryKeyAndKeepsItsOtherSections) {
    ProgramCopy program;
    WriteBytes(program.SettingsPath(), Bytes(kSettings));
    EXPECT_TRUE(RunOnce(program, false, "").empty());
    std::vector<uint8_t> saved = ReadBytes(program.SettingsPath());
    EXPECT_EQ(saved, AsTheProfileWriterLeavesIt(kSettings));
    std::string tail = "[LAST]\r\nFILE=C:\\photo.bmp\r\n[OTHER]\r\nkey=value\r\n";
    EXPECT_EQ(std::string(saved.end() - tail.size(), saved.end()), tail);
    EXPECT_EQ(ListFolder(program.Folder()), (std::vector<std::string>{"tolvek.exe", "tolvek.ini"}));
}

// Fills the disk that holds `folder` up to its last byte, then gives `leave` bytes back.
void FillDisk(const std::string& folder, DWORD leave) {
    std::string filler = folder + "\\filler";
    HANDLE file = CreateFileA(filler.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    std::vector<char> block(65536, 'f');
    for (size_t size = block.size(); size > 0; size /= 2) {
        DWORD written = 0;
        while (WriteFile(file, block.data(), DWORD(size), &written, nullptr) && written == size) {
        }
    }
    LARGE_INTEGER end;
    GetFileSizeEx(file, &end);
    end.QuadPart = end.QuadPart > leave ? end.QuadPart - leave : 0;
    SetFilePointerEx(file, end, nullptr, FILE_BEGIN);
    SetEndOfFile(file);
    CloseHandle(file);
}

struct FullDiskCase {
    const char* name;
    size_t settingsBytes;  // padded with a section of its own to about this size
    DWORD leave;           // bytes given back after the disk was filled
};

// Run by tests/program/with_full_disk.sh, which mounts a small file system for it and names it
// in TOLVEK_FULL_PROGRAM_DISK (a Windows path). The program's own folder is on it.
TEST(SettingsSave, AFullDiskKeepsTheOldSettingsFile) {
    const char* disk = std::getenv("TOLVEK_FULL_PROGRAM_DISK");
    if (disk == nullptr || *disk == '\0') GTEST_SKIP() << "needs a small file system (with_full_disk.sh)";
    const FullDiskCase cases[] = {
        // No room even for the copy of the old file.
        {"no room at all", 200, 0},
        // Room for the copy (one page of the file system), none for the longer new content:
        // the profile writer's rewrite is cut short.
        {"room for the copy only", 4080, 4096},
    };
    for (const FullDiskCase& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramCopy program{std::string(disk)};
        std::string text = kSettings + "[PAD]\r\n";
        for (int i = 0; text.size() + 12 < c.settingsBytes; ++i) {
            char line[16];
            std::snprintf(line, sizeof line, "P%04d=012\r\n", i);
            text += line;
        }
        WriteBytes(program.SettingsPath(), Bytes(text));
        FillDisk(program.Folder(), c.leave);
        EXPECT_EQ(RunOnce(program, false, ""), (std::vector<CaughtBox>{kNotSaved}));
        EXPECT_EQ(ReadBytes(program.SettingsPath()), Bytes(text));
        EXPECT_EQ(ListFolder(program.Folder()), (std::vector<std::string>{"filler", "tolvek.exe", "tolvek.ini"}));
        DeleteFileA((program.Folder() + "\\filler").c_str());
    }
}

}  // namespace
