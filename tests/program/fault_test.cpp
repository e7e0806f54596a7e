// Faults met by the real program in batch mode: sources held, shortened or removed, a save
// folder that goes away, odd settings files. Whatever happens, the program ends, tells what
// went wrong, writes no wrong tile, leaves no partial file and changes nothing else.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/source_load.h"
#include "image/split_plan.h"
#include "res/resource_ids.h"
#include "tests/program/program_process.h"
#include "tests/support/bitmap_fixture.h"
#include "tests/support/box_catcher.h"
#include "tests/support/expected_tile.h"
#include "tests/support/temp_folder.h"
#include "tiles/tile_names.h"

namespace {

// Every file of a folder with its bytes.
std::map<std::string, std::vector<uint8_t>> Snapshot(const std::string& folder) {
    std::map<std::string, std::vector<uint8_t>> files;
    for (const std::string& name : ListFolder(folder)) files[name] = ReadBytes(folder + kSeparator + name);
    return files;
}

class FaultTest : public ::testing::Test {
protected:
    void Settings(const std::string& lines) { program_.WriteSettings(lines); }

    // A source made from `shape`, loaded and planned here as the program will plan it.
    std::string Source(const std::string& name, const BitmapShape& shape, int32_t tileWidth, int32_t tileHeight) {
        std::string path = images_.File(name);
        sources_[name] = {shape, MakeBitmap(shape)};
        WriteBytes(path, sources_[name].bytes);
        SourceImage image;
        InitSourceImage(&image);
        EXPECT_EQ(LoadSourceImage(&image, nullptr, path.c_str(), 0), 1);
        PlanBySize(&image, tileWidth, tileHeight);
        images_by_name_[name] = image;
        return path;
    }

    // Every tile of the source that exists in `folder` is complete and right. Returns how many.
    size_t CheckTiles(const std::string& name, const std::string& folder) {
        const SourceImage& image = images_by_name_[name];
        size_t present = 0;
        for (int32_t row = 0; row < image.rows; ++row)
            for (int32_t column = 0; column < image.columns; ++column) {
                char tileName[kPathBytes], tilePath[kPathBytes];
                MakeTilePath(&image, column, row, folder.c_str(), tileName, tilePath);
                if (!FileExists(tilePath)) continue;
                ++present;
                EXPECT_EQ(ReadBytes(tilePath),
                          ExpectedTile(sources_[name].shape, sources_[name].bytes, image, column, row))
                    << tilePath;
            }
        return present;
    }

    // Runs until the program ends by itself; fails the test when it does not.
    void RunToEnd(ProgramProcess& process) { process.ExpectEndsByItself(120000); }

    // Waits until the run has written some tiles: its progress count has moved.
    static void WaitForProgress(ProgramProcess& process) {
        ASSERT_NE(process.WaitForWindow(), nullptr);
        for (int i = 0; i < 6000; ++i, Sleep(5)) {
            std::string count = process.ControlText(IDC_PROGRESS_COUNT);
            if (!count.empty() && count.rfind("0/", 0) != 0 && count.find('/') != std::string::npos) return;
        }
        FAIL() << "the run did not start";
    }

    struct Made {
        BitmapShape shape;
        std::vector<uint8_t> bytes;
    };
    ProgramCopy program_;
    TempFolder images_;
    std::map<std::string, Made> sources_;
    std::map<std::string, SourceImage> images_by_name_;
};

TEST_F(FaultTest, ASourceHeldByAnotherProgramAtItsTurnIsSkipped) {
    Settings("DEVW=4\r\nDEVH=4\r\n");
    std::string a = Source("a.bmp", BitmapShape{200, 100, 24}, 4, 4), b = Source("b.bmp", BitmapShape{20, 10, 24}, 4, 4),
                c = Source("c.bmp", BitmapShape{20, 10, 24}, 4, 4);
    ProgramProcess process(program_, " " + Quoted(a) + " " + Quoted(b) + " " + Quoted(c));
    BoxCatcher boxes(process.Id());
    ASSERT_NE(process.WaitForWindow(), nullptr);
    HANDLE holder = CreateFileA(b.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    RunToEnd(process);
    CloseHandle(holder);
    EXPECT_EQ(CheckTiles("a.bmp", images_.Path()), 1250u);
    EXPECT_EQ(CheckTiles("b.bmp", images_.Path()), 0u);
    EXPECT_EQ(CheckTiles("c.bmp", images_.Path()), 15u);
    // A file that cannot be opened is skipped, and told in the one box at the end.
    EXPECT_EQ(boxes.Take(), (std::vector<CaughtBox>{{"エラー", "1個のファイルを読み込めませんでした"}}));
    EXPECT_EQ(ReadBytes(b), sources_["b.bmp"].bytes);
}

TEST_F(FaultTest, ASourceShortenedDuringItsRunWritesNoWrongTile) {
    Settings("DEVW=4\r\nDEVH=4\r\n");
    std::string a = Source("a.bmp", BitmapShape{400, 200, 24}, 4, 4);
    ProgramProcess process(program_, " " + Quoted(a));
    BoxCatcher boxes(process.Id());
    WaitForProgress(process);
    // The program holds the source only while it cuts a tile: try until the file is ours.
    std::vector<uint8_t> shortened(sources_["a.bmp"].bytes.begin(), sources_["a.bmp"].bytes.end() - 1000);
    bool done = false;
    for (int i = 0; i < 2000 && !done; ++i) {
        HANDLE file = CreateFileA(a.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) continue;
        SetFilePointer(file, LONG(shortened.size()), nullptr, FILE_BEGIN);
        done = SetEndOfFile(file) != 0;
        CloseHandle(file);
    }
    ASSERT_TRUE(done);
    RunToEnd(process);
    size_t written = CheckTiles("a.bmp", images_.Path());  // those written before are right
    EXPECT_LT(written, 5000u);
    std::vector<CaughtBox> shown = boxes.Take();
    ASSERT_EQ(shown.size(), 1u);
    // The file is no longer the one loaded: its run ends there, as any format's does, and the box
    // names it among the images that could not be read.
    EXPECT_EQ(shown[0].text, "1個のファイルで、\n分割画像" + std::to_string(5000 - written) +
                                 "個を保存できませんでした\n\n読めなかった画像:\n  a.bmp");
}

TEST_F(FaultTest, ASaveFolderRemovedDuringARunIsToldAtTheEnd) {
    std::string out = images_.File("out");
    ASSERT_TRUE(MakeFolder(out));
    Settings("DEVW=4\r\nDEVH=4\r\nDIR=2\r\nSAVE=" + out + "\r\n");
    std::string a = Source("a.bmp", BitmapShape{400, 200, 24}, 4, 4);
    ProgramProcess process(program_, " " + Quoted(a));
    BoxCatcher boxes(process.Id());
    WaitForProgress(process);
    ASSERT_TRUE(MoveFileA(out.c_str(), (out + "-gone").c_str()));  // gone from where the run writes
    ASSERT_FALSE(FileExists(out));
    RunToEnd(process);
    std::vector<CaughtBox> shown = boxes.Take();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, "エラー");
    EXPECT_NE(shown[0].text.find("1個のファイルで、\n分割画像"), std::string::npos);
    EXPECT_EQ(ReadBytes(a), sources_["a.bmp"].bytes);
}

TEST_F(FaultTest, OddSettingsFilesNeverStopTheProgram) {
    std::string a = Source("a.bmp", BitmapShape{250, 80, 24}, 100, 100);  // the defaults give 3 tiles
    const struct {
        const char* label;
        std::vector<uint8_t> content;  // empty: the settings "file" is a folder
    } cases[] = {
        {"a folder", {}},
        {"not text", {0x00, 0xFF, 0x1A, '[', 0x81, ']', '\n', 0x80, '=', 0xFE, 0x00, 0x00}},
        {"only other sections", {'[', 'X', ']', '\r', '\n', 'D', 'E', 'V', 'W', '=', '9', '\r', '\n'}},
    };
    for (const auto& c : cases) {
        RemoveDirectoryA(program_.SettingsPath().c_str());
        DeleteFileA(program_.SettingsPath().c_str());
        if (c.content.empty()) {
            ASSERT_TRUE(MakeFolder(program_.SettingsPath()));
        } else {
            WriteBytes(program_.SettingsPath(), c.content);
        }
        for (const std::string& name : ListFolder(images_.Path()))
            if (name.find('[') != std::string::npos) DeleteFileA(images_.File(name).c_str());
        ProgramProcess process(program_, " " + Quoted(a));
        BoxCatcher boxes(process.Id());
        RunToEnd(process);
        EXPECT_EQ(CheckTiles("a.bmp", images_.Path()), 3u) << c.label;
        if (c.content.empty()) {
            EXPECT_TRUE(GetFileAttributesA(program_.SettingsPath().c_str()) & FILE_ATTRIBUTE_DIRECTORY);
            // A folder cannot be replaced by the new settings file: said once at the end.
            EXPECT_EQ(boxes.Take(), (std::vector<CaughtBox>{
                                        {"エラー", "設定を保存できませんでした\n設定ファイルの場所を確認してください"}}));
        } else {
            EXPECT_TRUE(boxes.Take().empty()) << c.label;
        }
    }
}

TEST_F(FaultTest, ARunChangesNothingButItsTilesAndItsSettings) {
    std::string settings = "[OTHER]\r\nKEEP=this\r\n[PARAM]\r\nDEVW=10\r\nDEVH=10\r\nNOTE=mine\r\n[LAST]\r\nX=1\r\n";
    WriteBytes(program_.SettingsPath(), std::vector<uint8_t>(settings.begin(), settings.end()));
    std::string a = Source("a.bmp", BitmapShape{30, 20, 24}, 10, 10);
    WriteBytes(images_.File("a[01][01].bmp"), {9, 9, 9});  // an old tile: replaced
    WriteBytes(images_.File("unrelated.txt"), {1, 2, 3});
    WriteBytes(images_.File("a.bmp.bak"), {4, 5});
    auto before = Snapshot(images_.Path());
    auto programBefore = Snapshot(program_.Folder());

    ProgramProcess process(program_, " " + Quoted(a));
    RunToEnd(process);

    auto after = Snapshot(images_.Path());
    EXPECT_EQ(CheckTiles("a.bmp", images_.Path()), 6u);
    for (const auto& file : before)
        if (file.first.find('[') == std::string::npos) {
            EXPECT_EQ(after[file.first], file.second) << file.first;
        }
    for (const auto& file : after)
        if (!before.count(file.first)) {
            EXPECT_EQ(file.first.rfind("a[", 0), 0u) << "unexpected " << file.first;
        }
    std::vector<uint8_t> settingsAfter = ReadBytes(program_.SettingsPath());
    std::string written(settingsAfter.begin(), settingsAfter.end());
    EXPECT_NE(written.find("[OTHER]\r\nKEEP=this\r\n"), std::string::npos) << written;
    EXPECT_NE(written.find("NOTE=mine\r\n"), std::string::npos) << written;
    EXPECT_NE(written.find("[LAST]\r\nX=1\r\n"), std::string::npos) << written;
    auto programAfter = Snapshot(program_.Folder());
    EXPECT_EQ(programAfter.size(), programBefore.size());  // nothing beside the program but its settings
}

}  // namespace
