// The real program under load: long command lines, long paths, double-byte names, a full disk.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/program/program_process.h"
#include "tests/support/bitmap_fixture.h"
#include "tests/support/box_catcher.h"
#include "tests/support/temp_folder.h"

namespace {

class LoadTest : public ::testing::Test {
protected:
    void Settings(const std::string& lines) { program_.WriteSettings(lines); }

    void RunToEnd(ProgramProcess& process) { process.ExpectEndsByItself(240000); }

    ProgramCopy program_;
    TempFolder images_;
};

TEST_F(LoadTest, ABatchOf200Files) {
    Settings("DEVW=10\r\nDEVH=10\r\n");
    std::string arguments;
    std::vector<uint8_t> bitmap = MakeBitmap(BitmapShape{20, 10, 24});
    for (int i = 0; i < 200; ++i) {
        std::string path = images_.File("image" + std::to_string(i) + ".bmp");
        WriteBytes(path, bitmap);
        arguments += " " + Quoted(path);
    }
    ProgramProcess process(program_, arguments);
    BoxCatcher boxes(process.Id());
    RunToEnd(process);
    EXPECT_EQ(ListFolder(images_.Path()).size(), 600u);  // 200 sources and 400 tiles
    EXPECT_TRUE(boxes.Take().empty());
}

TEST_F(LoadTest, PathsAtTheLimitAndDoubleByteNames) {
    Settings("DEVW=10\r\nDEVH=10\r\n");
    // Folders whose names hold "表" (95 5C) and "ソ" (83 5C): a trail byte that is a backslash.
    std::string folder = images_.File("表ソ表");
    ASSERT_TRUE(MakeFolder(folder));
    std::string dbcs = folder + "\\ソース表.bmp";
    // A source whose tiles' paths are 259 bytes, and one whose tiles' paths would be longer.
    size_t room = 259 - folder.size() - 1 - std::string("[01].bmp").size();
    std::string fits = folder + "\\" + std::string(room, 'f') + ".bmp";
    std::string tooLong = folder + "\\" + std::string(room + 4, 'g') + ".bmp";
    ASSERT_EQ(tooLong.size(), 259u);
    for (const std::string& path : {dbcs, fits, tooLong}) WriteBytes(path, MakeBitmap(BitmapShape{20, 10, 24}));

    ProgramProcess process(program_, " " + Quoted(dbcs) + " " + Quoted(fits) + " " + Quoted(tooLong));
    BoxCatcher boxes(process.Id());
    RunToEnd(process);
    std::vector<std::string> names = ListFolder(folder);
    auto has = [&](const std::string& name) { return std::find(names.begin(), names.end(), name) != names.end(); };
    EXPECT_TRUE(has("ソース表[01].bmp") && has("ソース表[02].bmp"));
    EXPECT_TRUE(has(std::string(room, 'f') + "[01].bmp") && has(std::string(room, 'f') + "[02].bmp"));
    EXPECT_EQ(names.size(), 3u + 4u);  // nothing of the source whose tiles cannot be named
    EXPECT_EQ(boxes.Take(), (std::vector<CaughtBox>{{"エラー", "1個のファイルで、\n分割画像2個を保存できませんでした"}}));
}

// Run by tests/program/with_full_disk.sh, which mounts a small file system for it and names
// it in TOLVEK_FULL_DISK (a Windows path).
TEST_F(LoadTest, AFullDiskLeavesNoPartialTile) {
    const char* full = std::getenv("TOLVEK_FULL_DISK");
    if (full == nullptr || *full == '\0') GTEST_SKIP() << "needs a small file system (with_full_disk.sh)";
    Settings("DEVW=50\r\nDEVH=50\r\nDIR=2\r\nSAVE=" + std::string(full) + "\r\n");
    std::string source = images_.File("big.bmp");
    std::vector<uint8_t> bytes = MakeBitmap(BitmapShape{500, 400, 24});  // 80 tiles of 7.6 KB: more than fits
    const size_t tileBytes = 54 + 152 * 50;
    WriteBytes(source, bytes);
    ProgramProcess process(program_, " " + Quoted(source));
    BoxCatcher boxes(process.Id());
    RunToEnd(process);
    size_t complete = 0;
    for (const std::string& name : ListFolder(full)) {
        std::vector<uint8_t> tile = ReadBytes(std::string(full) + "\\" + name);
        EXPECT_EQ(tile.size(), tileBytes) << name << " is not a whole tile";
        complete += tile.size() == tileBytes;
    }
    EXPECT_GT(complete, 0u);
    EXPECT_LT(complete, 80u);
    EXPECT_EQ(boxes.Take(), (std::vector<CaughtBox>{{"エラー", "1個のファイルで、\n分割画像" +
                                                                  std::to_string(80 - complete) +
                                                                  "個を保存できませんでした"}}));
    EXPECT_EQ(ReadBytes(source), bytes);
}

}  // namespace
