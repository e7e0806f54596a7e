// The program started with paths on its command line: it cuts each listed image in turn and
// closes itself.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "res/resource_ids.h"
#include "tests/program/program_process.h"
#include "tests/support/bitmap_fixture.h"
#include "tests/support/box_catcher.h"
#include "tests/support/jpeg_fixture.h"
#include "tests/support/png_fixture.h"
#include "tests/support/temp_folder.h"

namespace {

std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

class BatchRunTest : public ::testing::Test {
protected:
    // Settings for the program copy: a section and the given lines.
    void Settings(const std::string& lines) { program_.WriteSettings(lines); }

    std::string Image(const std::string& name, int32_t width, int32_t height, int bits = 24) {
        std::string path = images_.File(name);
        WriteBytes(path, MakeBitmap(BitmapShape{width, height, bits}));
        return path;
    }

    // Tiles beside the sources whose names start with `base` and a bracket.
    size_t TilesOf(const std::string& base) const {
        size_t count = 0;
        for (const std::string& name : ListFolder(images_.Path())) count += name.rfind(base + "[", 0) == 0;
        return count;
    }

    // Runs the program with `arguments` and follows its title until it ends by itself; returns
    // the titles seen, each once, in order.
    std::vector<std::string> RunToEnd(ProgramProcess& process, int timeoutMs = 120000) {
        std::vector<std::string> titles;
        // A batch of small images can open its window and end between two looks for it: the
        // titles then stay empty, which the tests that read them notice.
        process.WaitForWindow();
        DWORD start = GetTickCount(), exitCode = 99;
        while (!process.WaitForExit(&exitCode, 0)) {
            std::string title = process.Title();
            if (!title.empty() && (titles.empty() || titles.back() != title)) titles.push_back(title);
            if (GetTickCount() - start > DWORD(timeoutMs)) {
                ADD_FAILURE() << "the batch did not end by itself";
                return titles;
            }
            Sleep(2);
        }
        EXPECT_EQ(exitCode, 0u);
        return titles;
    }

    // Runs the program with `arguments`, which leave it nothing to cut: it shows no main window,
    // only the box `box` (none when empty), and ends with exit code 0.
    void ExpectEndsWithoutAWindow(const std::string& arguments, const std::string& box) {
        ProgramProcess process(program_, arguments);
        BoxCatcher boxes(process.Id());
        EXPECT_EQ(process.WaitForWindow(60000), nullptr) << arguments;  // polls until the program has ended
        DWORD exitCode = 99;
        ASSERT_TRUE(process.WaitForExit(&exitCode));
        EXPECT_EQ(exitCode, 0u);
        std::vector<CaughtBox> expected;
        if (!box.empty()) expected.push_back({"エラー", box});
        EXPECT_EQ(boxes.Take(), expected) << arguments;
    }

    static bool Saw(const std::vector<std::string>& titles, const std::string& counter) {
        return std::find(titles.begin(), titles.end(), "ビットマップ分割  " + counter) != titles.end();
    }

    ProgramCopy program_;
    TempFolder images_;
};

TEST_F(BatchRunTest, CutsEveryListedImageShowsTheCounterAndClosesItself) {
    Settings("DEVW=10\r\nDEVH=10\r\n");
    std::string a = Image("a.bmp", 200, 100), b = Image("b.bmp", 200, 100), c = Image("c.bmp", 200, 100);
    ProgramProcess process(program_, " " + Quoted(a) + " " + Quoted(b) + " " + Quoted(c));
    BoxCatcher boxes(process.Id());
    std::vector<std::string> titles = RunToEnd(process);
    EXPECT_TRUE(Saw(titles, "[1/3 file]") && Saw(titles, "[2/3 file]") && Saw(titles, "[3/3 file]"))
        << testing::PrintToString(titles);
    for (const char* base : {"a", "b", "c"}) EXPECT_EQ(TilesOf(base), 200u) << base;
    EXPECT_TRUE(boxes.Take().empty());  // no report box in batch mode
    EXPECT_EQ(Text(ReadBytes(program_.SettingsPath())),
              "[PARAM]\r\nDEVW=10\r\nDEVH=10\r\nDEVX=2\r\nDEVY=2\r\nMODE=0\r\nDIR=0\r\nSAVE=\r\nTYPE=0\r\nQUAL=90\r\n");
}

// PNG images among bitmaps: cut into PNG tiles; a file with a PNG name that is no PNG inside, or
// a damaged one, is skipped and named at the end.
TEST_F(BatchRunTest, PngImagesAreCutAndDamagedOnesSkipped) {
    Settings("DEVW=10\r\nDEVH=10\r\n");
    std::string a = Image("a.bmp", 20, 10);
    std::string p = images_.File("p.PNG"), fake = images_.File("fake.png"), broken = images_.File("broken.png");
    WriteBytes(p, MakePng(PngShape{30, 20, 16, 6}));
    WriteBytes(fake, std::vector<uint8_t>(100, 'x'));  // no image inside
    std::vector<uint8_t> damaged = MakePng(PngShape{30, 20, 8, 2});
    damaged[29] ^= 0xFF;  // the header's checksum
    WriteBytes(broken, damaged);
    ProgramProcess process(program_, " " + Quoted(fake) + " " + Quoted(p) + " " + Quoted(broken) + " " + Quoted(a));
    BoxCatcher boxes(process.Id());
    std::vector<std::string> titles = RunToEnd(process);
    EXPECT_TRUE(Saw(titles, "[1/2 file]") && Saw(titles, "[2/2 file]")) << testing::PrintToString(titles);
    EXPECT_EQ(TilesOf("p"), 6u);
    EXPECT_EQ(TilesOf("a"), 2u);
    EXPECT_EQ(TilesOf("fake") + TilesOf("broken"), 0u);
    DecodedPng tile = DecodePng(ReadBytes(images_.File("p[02][03].PNG")));
    EXPECT_EQ(tile.width, 10);
    EXPECT_EQ(tile.bitDepth, 16);
    EXPECT_EQ(tile.colorType, 6);
    EXPECT_EQ(boxes.Take(), (std::vector<CaughtBox>{{"エラー", "2個のファイルを分割しませんでした\n\n"
                                                               "分割できる画像ではないファイル:\n  fake.png\n"
                                                               "壊れている画像:\n  broken.png"}}));
}

TEST_F(BatchRunTest, CommandLinesOfEveryForm) {
    Settings("DEVW=10\r\nDEVH=10\r\n");
    std::string a = Image("a.bmp", 20, 10), b = Image("b.bmp", 20, 10);
    std::string gif = Image("j.gif", 20, 10), deep = Image("deep.bmp", 20, 10, 16), one = Image("one.bmp", 10, 10);
    const struct {
        std::string arguments;
        size_t aTiles, bTiles;
        std::string box;  // empty for none
    } cases[] = {
        {" " + Quoted(a), 2, 0, ""},
        {" " + Quoted(a) + Quoted(b), 2, 2, ""},                     // touching pairs
        {" " + Quoted(a) + " \"\" " + Quoted(b), 2, 0, ""},          // an empty pair ends the list
        {" " + Quoted(a) + " \"" + b, 2, 0, ""},                     // no closing quote
        // Bare words are taken for paths, as the shell writes a path without a space.
        {" /x " + Quoted(gif) + " " + Quoted(deep) + " " + Quoted(one) + " " + Quoted(b) + " tail", 0, 2,
         "5個のファイルを分割しませんでした\n\n分割できる画像ではないファイル:\n  x\n  j.gif\n  tail\n"
         "対応していない種類の画像:\n  deep.bmp\n今の設定では分割できない画像:\n  one.bmp"},
        {" " + Quoted(a) + " " + Quoted(a), 2, 0, ""},               // the same file twice: cut twice
    };
    for (const auto& c : cases) {
        for (const std::string& name : ListFolder(images_.Path()))
            if (name.find('[') != std::string::npos) DeleteFileA(images_.File(name).c_str());
        ProgramProcess process(program_, c.arguments);
        BoxCatcher boxes(process.Id());
        RunToEnd(process);
        EXPECT_EQ(TilesOf("a"), c.aTiles) << c.arguments;
        EXPECT_EQ(TilesOf("b"), c.bTiles) << c.arguments;
        std::vector<CaughtBox> expected;
        if (!c.box.empty()) expected.push_back({"エラー", c.box});
        EXPECT_EQ(boxes.Take(), expected) << c.arguments;
    }
}

// Command lines as the shell writes them for files dropped on the program, on a shortcut to it
// or sent with "Send to": a path in quotes only when it holds a space.
TEST_F(BatchRunTest, CommandLinesAsTheShellWritesThem) {
    Settings("DEVW=10\r\nDEVH=10\r\n");
    ASSERT_TRUE(MakeFolder(images_.File("with space")));
    const std::string spaced = Image("with space\\s.bmp", 20, 10);
    const std::string a = Image("a.bmp", 20, 10), and_ = Image("r&d.bmp", 20, 10), paren = Image("(1).bmp", 20, 10);
    const std::string comma = Image("c,d.bmp", 20, 10), semi = Image("e;f.bmp", 20, 10);
    const std::string show = Image("表示.bmp", 20, 10), so = Image("ソ.bmp", 20, 10);  // 表 95 5C, ソ 83 5C
    const std::string gif = Image("j.gif", 20, 10);
    const std::vector<std::string> bases = {"a", "r&d", "(1)", "c,d", "e;f", "表示", "ソ"};
    const struct {
        std::string arguments;
        std::vector<size_t> tiles;  // of each base, in the order above
        size_t spacedTiles;
        std::string box;  // empty for none
    } cases[] = {
        {" " + a, {2, 0, 0, 0, 0, 0, 0}, 0, ""},
        {" " + a + " " + Quoted(spaced) + " " + show, {2, 0, 0, 0, 0, 2, 0}, 2, ""},
        {" " + Quoted(spaced) + " " + and_ + " " + paren + " " + comma + " " + semi, {0, 2, 2, 2, 2, 0, 0}, 2, ""},
        {" " + so + " " + show, {0, 0, 0, 0, 0, 2, 2}, 0, ""},
        // The file given bare and quoted is named once.
        {" /x -y " + gif + " " + a + " " + Quoted(gif) + " " + so + " tail", {2, 0, 0, 0, 0, 0, 2}, 0,
         "4個のファイルを分割しませんでした\n\n分割できる画像ではないファイル:\n  x\n  -y\n  j.gif\n  tail"},
        {" " + a + " \"\" " + show, {2, 0, 0, 0, 0, 0, 0}, 0, ""},   // an empty pair still ends the list
        {" " + a + " \"" + spaced, {2, 0, 0, 0, 0, 0, 0}, 0, ""},    // and so does an unclosed quote
    };
    for (const auto& c : cases) {
        for (const std::string& folder : {images_.Path(), images_.File("with space")})
            for (const std::string& name : ListFolder(folder))
                if (name.find('[') != std::string::npos) DeleteFileA((folder + "\\" + name).c_str());
        ProgramProcess process(program_, c.arguments);
        BoxCatcher boxes(process.Id());
        RunToEnd(process);
        for (size_t i = 0; i < bases.size(); ++i) EXPECT_EQ(TilesOf(bases[i]), c.tiles[i]) << bases[i] << " in" << c.arguments;
        size_t spacedTiles = 0;
        for (const std::string& name : ListFolder(images_.File("with space"))) spacedTiles += name.rfind("s[", 0) == 0;
        EXPECT_EQ(spacedTiles, c.spacedTiles) << c.arguments;
        std::vector<CaughtBox> expected;
        if (!c.box.empty()) expected.push_back({"エラー", c.box});
        EXPECT_EQ(boxes.Take(), expected) << c.arguments;
    }
}

// A save folder whose names end their first character in the byte 0x5C: exactly the missing
// folders are made, and the tiles go into the last.
TEST_F(BatchRunTest, ASaveFolderWithTrailBytesIsMadeAsNamed) {
    const std::string a = Image("a.bmp", 20, 10);
    const struct {
        std::vector<std::string> existing;
        std::string save;
        std::string inOut;  // the one folder in out afterwards
    } cases[] = {
        {{}, "out\\表示\\x", "表示"},
        {{"out"}, "out\\ソフト\\機能\\", "ソフト"},
        {{"out", "out\\表示", "out\\表示\\x"}, "out\\表示\\x", "表示"},
    };
    for (const auto& c : cases) {
        TempFolder root;
        for (const std::string& folder : c.existing) ASSERT_TRUE(MakeFolder(root.File(folder)));
        Settings("DEVW=10\r\nDEVH=10\r\nDIR=2\r\nSAVE=" + root.File(c.save) + "\r\n");
        ProgramProcess process(program_, " " + a);
        BoxCatcher boxes(process.Id());
        RunToEnd(process);
        EXPECT_TRUE(boxes.Take().empty()) << c.save;
        std::string folder = root.File(c.save);
        if (folder.back() == '\\') folder.pop_back();
        EXPECT_EQ(ListFolder(folder), (std::vector<std::string>{"a[01].bmp", "a[02].bmp"})) << c.save;
        // Nothing beside the named folders: no folder cut at a trail byte.
        EXPECT_EQ(ListFolder(root.Path()), (std::vector<std::string>{"out"})) << c.save;
        EXPECT_EQ(ListFolder(root.File("out")), (std::vector<std::string>{c.inOut})) << c.save;
    }
}

// Nothing left to cut: the box of the paths passed over shows on its own, without the main
// window, and the program ends with exit code 0, its settings written back. A command line that
// names no path at all ends silently.
TEST_F(BatchRunTest, NoAcceptedPathEndsWithoutAWindowAndWritesTheSettingsBack) {
    Settings("DEVW=10\r\n");
    const struct {
        std::string arguments;
        std::string box;  // empty for none
    } cases[] = {
        {" " + Quoted(Image("j.gif", 20, 10)), "1個のファイルを分割しませんでした\n\n分割できる画像ではないファイル:\n  j.gif"},
        {" unquoted.bmp", "1個のファイルを分割しませんでした\n\n見つからないか開けないファイル:\n  unquoted.bmp"},
        {" \"\"", ""},
    };
    for (const auto& c : cases) {
        ExpectEndsWithoutAWindow(c.arguments, c.box);
        EXPECT_EQ(Text(ReadBytes(program_.SettingsPath())),
                  "[PARAM]\r\nDEVW=10\r\nDEVH=100\r\nDEVX=2\r\nDEVY=2\r\nMODE=0\r\nDIR=0\r\nSAVE=\r\nTYPE=0\r\nQUAL=90\r\n");
    }
}

// A batch of one image that can be cut and four files that cannot: the image is cut under its
// own counter, then one box names the four, grouped by why they were not cut.
TEST_F(BatchRunTest, FilesThatCannotBeCutAreNamedByReasonAtTheEnd) {
    Settings("DEVW=10\r\nDEVH=10\r\n");
    const std::string text = images_.File("notes.jpg");
    WriteBytes(text, std::vector<uint8_t>{'t', 'e', 'x', 't', '\r', '\n'});
    const std::string good = Image("good.bmp", 20, 10), deep = Image("deep.bmp", 20, 10, 16);
    const std::string small = Image("small.bmp", 10, 10), missing = images_.File("missing.bmp");
    ProgramProcess process(program_, " " + Quoted(text) + " " + Quoted(deep) + " " + Quoted(good) + " " +
                                         Quoted(small) + " " + Quoted(missing));
    BoxCatcher boxes(process.Id());
    std::vector<std::string> titles = RunToEnd(process);
    EXPECT_TRUE(Saw(titles, "[1/1 file]")) << testing::PrintToString(titles);
    EXPECT_EQ(TilesOf("good"), 2u);
    EXPECT_EQ(TilesOf("deep") + TilesOf("small") + TilesOf("notes"), 0u);
    EXPECT_EQ(boxes.Take(), (std::vector<CaughtBox>{{"エラー", "4個のファイルを分割しませんでした\n\n"
                                                               "見つからないか開けないファイル:\n  missing.bmp\n"
                                                               "分割できる画像ではないファイル:\n  notes.jpg\n"
                                                               "対応していない種類の画像:\n  deep.bmp\n"
                                                               "今の設定では分割できない画像:\n  small.bmp"}}));
}

// A batch of only such files: one box on its own, no main window, exit code 0 and the settings
// written back. When the settings themselves cut none of the images, the box says where to set them.
TEST_F(BatchRunTest, ABatchOfOnlyFilesThatCannotBeCutShowsOneBoxAlone) {
    const std::string text = images_.File("notes.jpg");
    WriteBytes(text, std::vector<uint8_t>{'t', 'e', 'x', 't', '\r', '\n'});
    const std::string deep = Image("deep.bmp", 20, 10, 16), small = Image("small.bmp", 10, 10);
    const std::string good = Image("good.bmp", 20, 10), missing = images_.File("missing.bmp");
    const std::string kAdvice = "\n\n分割サイズか分割数を画面で設定してください";
    // Images the program judges by what they hold: a GIF under a PNG name and a JPEG whose
    // sampling no decoder takes are kinds it does not cut; a PNG with a spoiled header is damaged.
    const std::string gif = images_.File("anim.png"), fractional = images_.File("odd.jpg");
    const std::string broken = images_.File("broken.png");
    WriteBytes(gif, std::vector<uint8_t>{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, ',', 0, 0, 0, 0,
                                         1, 0, 1, 0, 0, 2, 2, 'D', 1, 0, ';'});
    WriteBytes(fractional, FractionalSamplingJpeg());
    std::vector<uint8_t> damaged = MakePng(PngShape{30, 20, 8, 2});
    damaged[29] ^= 0xFF;  // the header's checksum
    WriteBytes(broken, damaged);
    const struct {
        std::string settings;
        std::string arguments;
        std::string box;
    } cases[] = {
        {"DEVW=10\r\nDEVH=10\r\nDEVX=2\r\nDEVY=2\r\nMODE=0\r\nDIR=0\r\nSAVE=\r\n",
         " " + Quoted(text) + " " + Quoted(deep) + " " + Quoted(small) + " " + Quoted(missing) + " " + Quoted(text),
         "4個のファイルを分割しませんでした\n\n見つからないか開けないファイル:\n  missing.bmp\n"
         "分割できる画像ではないファイル:\n  notes.jpg\n対応していない種類の画像:\n  deep.bmp\n"
         "今の設定では分割できない画像:\n  small.bmp" + kAdvice},
        {"DEVW=10\r\nDEVH=10\r\nDEVX=0\r\nDEVY=3\r\nMODE=1\r\nDIR=0\r\nSAVE=\r\n",
         " " + Quoted(good) + " " + Quoted(missing),
         "2個のファイルを分割しませんでした\n\n見つからないか開けないファイル:\n  missing.bmp\n"
         "今の設定では分割できない画像:\n  good.bmp" + kAdvice},
        {"DEVW=10\r\nDEVH=10\r\nDEVX=2\r\nDEVY=2\r\nMODE=0\r\nDIR=0\r\nSAVE=\r\n",
         " " + Quoted(gif) + " " + Quoted(broken) + " " + Quoted(fractional),
         "3個のファイルを分割しませんでした\n\n対応していない種類の画像:\n  anim.png\n  odd.jpg\n"
         "壊れている画像:\n  broken.png"},
        {"DEVW=10\r\nDEVH=10\r\nDEVX=2\r\nDEVY=2\r\nMODE=0\r\nDIR=0\r\nSAVE=\r\n", " " + Quoted(missing),
         "1個のファイルを分割しませんでした\n\n見つからないか開けないファイル:\n  missing.bmp"},
    };
    for (const auto& c : cases) {
        Settings(c.settings);
        ExpectEndsWithoutAWindow(c.arguments, c.box);
        EXPECT_EQ(Text(ReadBytes(program_.SettingsPath())), "[PARAM]\r\n" + c.settings + "TYPE=0\r\nQUAL=90\r\n");
        EXPECT_EQ(TilesOf("good"), 0u);
    }
}

TEST_F(BatchRunTest, StopDuringARunLetsTheRestPassWithoutATile) {
    Settings("DEVW=4\r\nDEVH=4\r\n");
    std::vector<std::string> paths;
    std::string arguments;
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp", "d.bmp"}) {
        paths.push_back(Image(name, 200, 100));  // 1,250 tiles each: a run of seconds
        arguments += " " + Quoted(paths.back());
    }
    ProgramProcess process(program_, arguments);
    BoxCatcher boxes(process.Id());
    ASSERT_NE(process.WaitForWindow(), nullptr);
    while (process.Title().find("[2/4 file]") == std::string::npos) Sleep(5);
    process.Click(IDOK);  // reads "停止" during the batch
    std::vector<std::string> titles = RunToEnd(process);
    EXPECT_EQ(TilesOf("a"), 1250u);
    EXPECT_LT(TilesOf("b"), 1250u);
    EXPECT_EQ(TilesOf("c"), 0u);
    EXPECT_EQ(TilesOf("d"), 0u);
    EXPECT_TRUE(boxes.Take().empty());
}

TEST_F(BatchRunTest, CloseDuringARunEndsTheBatch) {
    Settings("DEVW=4\r\nDEVH=4\r\n");
    std::string arguments;
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp", "d.bmp"}) arguments += " " + Quoted(Image(name, 200, 100));
    ProgramProcess process(program_, arguments);
    ASSERT_NE(process.WaitForWindow(), nullptr);
    while (process.Title().find("[2/4 file]") == std::string::npos) Sleep(5);
    process.Close();
    std::vector<std::string> titles = RunToEnd(process);
    EXPECT_FALSE(Saw(titles, "[3/4 file]"));
    EXPECT_EQ(TilesOf("c"), 0u);
    EXPECT_EQ(TilesOf("d"), 0u);
}

TEST_F(BatchRunTest, ASaveFolderModeWithoutAFolderStopsAtTheFirstFile) {
    Settings("DEVW=10\r\nDEVH=10\r\nDIR=2\r\nSAVE=\r\n");
    std::string a = Image("a.bmp", 20, 10);
    ProgramProcess process(program_, " " + Quoted(a) + " " + Quoted(Image("b.bmp", 20, 10)));
    BoxCatcher boxes(process.Id());
    ASSERT_NE(process.WaitForWindow(), nullptr);
    std::vector<CaughtBox> shown;
    for (int i = 0; i < 3000 && shown.empty(); ++i, Sleep(10)) shown = boxes.Take();
    EXPECT_EQ(shown, (std::vector<CaughtBox>{{"エラー", "保存フォルダを設定してください"}}));
    Sleep(300);
    DWORD exitCode = 99;
    EXPECT_FALSE(process.WaitForExit(&exitCode, 0));  // the batch goes no further...
    EXPECT_NE(process.Title().find("[1/2 file]"), std::string::npos);
    process.Close();  // ...until the user closes the window
    ASSERT_TRUE(process.WaitForExit(&exitCode));
    EXPECT_EQ(exitCode, 0u);
    EXPECT_EQ(TilesOf("a") + TilesOf("b"), 0u);
}

TEST_F(BatchRunTest, AFileGoneBeforeItsTurnIsSkipped) {
    Settings("DEVW=4\r\nDEVH=4\r\n");
    std::string a = Image("a.bmp", 200, 100), b = Image("b.bmp", 20, 10), c = Image("c.bmp", 20, 10);
    ProgramProcess process(program_, " " + Quoted(a) + " " + Quoted(b) + " " + Quoted(c));
    BoxCatcher boxes(process.Id());
    ASSERT_NE(process.WaitForWindow(), nullptr);
    DeleteFileA(b.c_str());  // the list was made at the start; a is still being cut
    RunToEnd(process);
    EXPECT_EQ(TilesOf("a"), 1250u);
    EXPECT_EQ(TilesOf("b"), 0u);
    EXPECT_EQ(TilesOf("c"), 15u);  // the batch went on: c was not the previous image cut again
    EXPECT_EQ(boxes.Take(), (std::vector<CaughtBox>{{"エラー", "1個のファイルを読み込めませんでした"}}));
}

// Closed during a batch, the window still tells what the batch could not do so far: in the
// same one box as at the end, both lines when both happened.
TEST_F(BatchRunTest, ClosedDuringABatchItTellsWhatWentWrongSoFar) {
    Settings("DEVW=4\r\nDEVH=4\r\n");
    // The first image has many tiles, so that the second is removed before its turn.
    std::string a = Image("a.bmp", 200, 100), b = Image("b.bmp", 20, 8), c = Image("c.bmp", 200, 100),
                d = Image("d.bmp", 20, 8);
    ASSERT_TRUE(MakeFolder(images_.File("a[01][02].bmp")));  // a folder where a tile should go
    ProgramProcess process(program_, " " + Quoted(a) + " " + Quoted(b) + " " + Quoted(c) + " " + Quoted(d));
    BoxCatcher boxes(process.Id());
    ASSERT_NE(process.WaitForWindow(), nullptr);
    DeleteFileA(b.c_str());
    while (process.Title().find("[3/4 file]") == std::string::npos) Sleep(5);
    process.Close();
    RunToEnd(process);
    EXPECT_EQ(boxes.Take(), (std::vector<CaughtBox>{{"エラー", "1個のファイルで、\n分割画像1個を保存できませんでした\n"
                                                              "1個のファイルを読み込めませんでした"}}));
    EXPECT_EQ(TilesOf("d"), 0u);
}

// Closed during a batch, the window also names the files the batch passed over at its start.
TEST_F(BatchRunTest, ClosedDuringABatchItNamesTheFilesPassedOver) {
    Settings("DEVW=4\r\nDEVH=4\r\n");
    std::string a = Image("a.bmp", 200, 100), b = Image("b.bmp", 200, 100);
    ProgramProcess process(program_, " " + Quoted(a) + " " + Quoted(images_.File("missing.bmp")) + " " + Quoted(b));
    BoxCatcher boxes(process.Id());
    ASSERT_NE(process.WaitForWindow(), nullptr);
    while (process.Title().find("[1/2 file]") == std::string::npos) Sleep(5);
    process.Close();
    std::vector<std::string> titles = RunToEnd(process);
    EXPECT_FALSE(Saw(titles, "[2/2 file]"));
    EXPECT_EQ(TilesOf("b"), 0u);
    EXPECT_EQ(boxes.Take(), (std::vector<CaughtBox>{{"エラー", "1個のファイルを分割しませんでした\n\n"
                                                               "見つからないか開けないファイル:\n  missing.bmp"}}));
}

TEST_F(BatchRunTest, UnsavedTilesAreToldOnceAtTheEnd) {
    Settings("DEVW=10\r\nDEVH=10\r\n");
    std::string a = Image("a.bmp", 20, 10), b = Image("b.bmp", 20, 10), c = Image("c.bmp", 20, 10);
    ASSERT_TRUE(MakeFolder(images_.File("a[01].bmp")));  // folders where tiles should go
    ASSERT_TRUE(MakeFolder(images_.File("c[01].bmp")));
    ASSERT_TRUE(MakeFolder(images_.File("c[02].bmp")));
    ProgramProcess process(program_, " " + Quoted(a) + " " + Quoted(b) + " " + Quoted(c));
    BoxCatcher boxes(process.Id());
    RunToEnd(process);
    EXPECT_EQ(boxes.Take(), (std::vector<CaughtBox>{{"エラー", "2個のファイルで、\n分割画像3個を保存できませんでした"}}));
    EXPECT_EQ(TilesOf("b"), 2u);
}

// Sources found damaged at their turn are skipped and named in the box at the end; the others,
// a JPEG among them, are cut.
TEST_F(BatchRunTest, DamagedSourcesAreSkippedAndNamedAtTheEnd) {
    Settings("DEVW=16\r\nDEVH=16\r\n");
    std::string a = Image("a.bmp", 32, 16);
    std::string damaged = images_.File("d.png");
    std::vector<uint8_t> file = MakePng(PngShape{32, 16, 8, 2});
    file[file.size() - 13] ^= 0x55;  // the last image data chunk's checksum
    WriteBytes(damaged, file);
    JpegShape shape;
    shape.width = 32;
    shape.height = 16;
    std::string photo = images_.File("p.jpg"), cut = images_.File("c.JPG");
    WriteBytes(photo, MakeJpeg(shape));
    std::vector<uint8_t> shortened = MakeJpeg(shape);
    shortened.resize(shortened.size() - 40);  // the end of its image data
    WriteBytes(cut, shortened);
    ProgramProcess process(program_, " " + Quoted(damaged) + " " + Quoted(a) + " " + Quoted(cut) + " " + Quoted(photo));
    BoxCatcher boxes(process.Id());
    RunToEnd(process);
    EXPECT_EQ(boxes.Take(), (std::vector<CaughtBox>{{"エラー", "2個のファイルを読み込めませんでした\n\n"
                                                               "読めなかった画像:\n  d.png\n  c.JPG"}}));
    EXPECT_EQ(TilesOf("a"), 2u);
    EXPECT_EQ(TilesOf("p"), 2u);
    EXPECT_EQ(TilesOf("d"), 0u);
    EXPECT_EQ(TilesOf("c"), 0u);
}

}  // namespace
