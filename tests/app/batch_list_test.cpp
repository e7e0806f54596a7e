#include "app/batch_list.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/settings.h"
#include "tests/support/bitmap_fixture.h"
#include "tests/support/box_catcher.h"
#include "tests/support/png_fixture.h"
#include "tests/support/kept_settings.h"
#include "tests/support/temp_folder.h"

namespace {

struct ScanCase {
    const char* text;
    int found;
    const char* path;  // what `out` holds afterwards
    int restAt;        // offset where the scan goes on, or -1 when it is over
};

const ScanCase kScanCases[] = {
    {"\"a.bmp\" \"b.bmp\"", 1, "a.bmp", 7},
    {"\"a.bmp\"", 1, "a.bmp", -1},
    {"\"a.bmp\"\"b.bmp\"", 1, "a.bmp", 7},
    {"  /x \"a b.bmp\" tail", 1, "a b.bmp", 14},
    {"no quotes here", 0, "unchanged", -1},
    {"text\"", 0, "unchanged", -1},
    {"\"\" \"a.bmp\"", 0, "unchanged", -1},
    {"\"unterminated", 0, "unchanged", -1},
    {"", 0, "unchanged", -1},
};

// Runs one step of a scan on every case of a table.
template <size_t N>
void CheckScanStep(const char* (*step)(char*, const char*, int, int*, size_t*), const ScanCase (&cases)[N]) {
    for (const ScanCase& c : cases) {
        char out[260] = "unchanged";
        int found = -1;
        size_t fullLength = 999;
        const char* rest = step(out, c.text, 260, &found, &fullLength);
        EXPECT_EQ(found, c.found) << c.text;
        EXPECT_STREQ(out, c.path) << c.text;
        EXPECT_EQ(rest == nullptr ? -1 : int(rest - c.text), c.restAt) << c.text;
        if (c.found) {
            EXPECT_EQ(fullLength, std::strlen(c.path)) << c.text;
        }
    }
}

TEST(NextQuotedPath, OneStepOfTheScan) { CheckScanStep(NextQuotedPath, kScanCases); }

// One step of the command-line scan, bare words and quoted paths alike.
const ScanCase kCommandLineCases[] = {
    {"a.bmp", 1, "a.bmp", -1},
    {"  a.bmp b.bmp", 1, "a.bmp", 7},
    {"\ta.bmp\tb.bmp", 1, "a.bmp", 6},
    {"C:\\img\\r&d.bmp \"x y.bmp\"", 1, "C:\\img\\r&d.bmp", 14},
    {"\"x y.bmp\" a.bmp", 1, "x y.bmp", 9},
    {"a.bmp\"b c.bmp\"", 1, "a.bmp", 5},            // a quote ends a bare word
    {"(1),2;3.bmp", 1, "(1),2;3.bmp", -1},
    {"\x95\x5C\x8E\xA6.bmp x", 1, "\x95\x5C\x8E\xA6.bmp", 8},  // 表示.bmp: the trail byte 0x5C stays
    {"   ", 0, "unchanged", -1},
    {"", 0, "unchanged", -1},
    {" \"\" a.bmp", 0, "unchanged", -1},            // an empty pair still ends the scan
    {" \"a.bmp", 0, "unchanged", -1},                // and so does an unclosed quote
    {" \"", 0, "unchanged", -1},
};

TEST(NextCommandLinePath, OneStepOfTheScan) { CheckScanStep(NextCommandLinePath, kCommandLineCases); }

TEST(NextCommandLinePath, CutsALongBareWordTo259Bytes) {
    std::string text = std::string(300, 'p') + " q";
    char out[260];
    int found = 0;
    size_t fullLength = 0;
    const char* rest = NextCommandLinePath(out, text.c_str(), 260, &found, &fullLength);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(std::string(out), std::string(259, 'p'));
    EXPECT_EQ(fullLength, 300u);
    EXPECT_EQ(rest, text.c_str() + 300);  // the rest of the word is dropped, not read as a path
}

TEST(NextQuotedPath, CutsALongPathTo259Bytes) {
    std::string text = "\"" + std::string(300, 'p') + "\"";
    char out[260];
    int found = 0;
    size_t fullLength = 0;
    EXPECT_EQ(NextQuotedPath(out, text.c_str(), 260, &found, &fullLength), nullptr);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(std::string(out), std::string(259, 'p'));
    EXPECT_EQ(fullLength, 300u);
}

class BuildBatchListTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::memset(&context_, 0, sizeof context_);
        good_ = Write("good.bmp", BitmapShape{250, 80, 24});
        other_ = Write("other.bmp", BitmapShape{300, 200, 32});
    }
    void TearDown() override {
        ReleaseBatchList(&context_);
    }

    std::string Write(const std::string& name, const BitmapShape& shape) {
        std::string path = folder_.File(name);
        WriteBytes(path, MakeBitmap(shape));
        return path;
    }

    std::vector<std::string> Build(const std::string& commandLine) {
        ReleaseBatchList(&context_);
        BuildBatchList(&context_, commandLine.c_str());
        std::vector<std::string> paths;
        for (int32_t i = 0; i < context_.batchCount; ++i) {
            const char* slot = context_.batchList + size_t(i) * 260;
            paths.push_back(slot);
            for (size_t b = std::strlen(slot); b < 260; ++b) EXPECT_EQ(slot[b], 0) << "slot " << i << " byte " << b;
        }
        if (context_.batchCount == 0) {
            EXPECT_EQ(context_.batchList, nullptr);
        }
        return paths;
    }

    static std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

    KeptSettings settings_{SplitSettings{100, 100, 2, 2, 0, 0, "", 0, 90}};
    TempFolder folder_;
    BoxCatcher boxes_;
    AppContext context_;
    std::string good_, other_;
};

TEST_F(BuildBatchListTest, KeepsTheQuotedPathsThatCanBeCutInOrder) {
    std::string jpeg = folder_.File("photo.jpg");
    WriteBytes(jpeg, std::vector<uint8_t>(100, 'x'));  // a JPEG name with no image inside
    std::string deep = Write("deep.bmp", BitmapShape{250, 80, 16});
    std::string small = Write("small.bmp", BitmapShape{80, 60, 24});
    std::string text = Write("notes.txt", BitmapShape{250, 80, 24});
    const std::string g = Quoted(good_), o = Quoted(other_);
    const struct {
        std::string commandLine;
        std::vector<std::string> listed;
    } cases[] = {
        {g + " " + o, {good_, other_}},
        {g + " " + o + " ", {good_, other_}},
        {g + " " + o + " trailing /switch", {good_, other_}},
        {g + o, {good_, other_}},
        {good_, {good_}},                              // bare, as the shell hands it over
        {good_ + " " + o, {good_, other_}},
        {g + " " + other_ + " " + good_, {good_, other_, good_}},
        {"/x -y " + good_ + " " + Quoted(jpeg) + " " + jpeg + " " + other_ + " tail", {good_, other_}},
        {"\t " + good_ + "\t" + other_ + "\t", {good_, other_}},
        {g + " \"\" " + o, {good_}},
        {g + " \"" + other_, {good_}},
        {Quoted(jpeg) + " " + g + " " + Quoted(deep) + " " + Quoted(small) + " " + Quoted(text) + " " + o,
         {good_, other_}},
        {g + " " + g, {good_, good_}},
        {Quoted(folder_.File("missing.bmp")), {}},
    };
    for (const auto& c : cases) EXPECT_EQ(Build(c.commandLine), c.listed) << c.commandLine;
    EXPECT_TRUE(boxes_.Take().empty());
}

// PNG images are listed like bitmaps when their plan is valid; a PNG name that is no PNG inside,
// a damaged PNG and one that fits into a single tile are left out without a message.
TEST_F(BuildBatchListTest, KeepsThePngImagesThatCanBeCut) {
    std::string png = folder_.File("photo.PNG"), grey = folder_.File("grey.png");
    WriteBytes(png, MakePng(PngShape{250, 80, 8, 6}));
    WriteBytes(grey, MakePng(PngShape{300, 200, 1, 0}));
    std::string fake = folder_.File("fake.png");
    WriteBytes(fake, std::vector<uint8_t>(100, 'x'));
    std::string small = folder_.File("small.png"), cut = folder_.File("cut.png");
    WriteBytes(small, MakePng(PngShape{80, 60, 8, 2}));
    std::vector<uint8_t> header = MakePng(PngShape{250, 80, 8, 2});
    header.resize(30);
    WriteBytes(cut, header);
    EXPECT_EQ(Build(Quoted(fake) + " " + Quoted(png) + " " + Quoted(small) + " " + Quoted(cut) + " " +
                    Quoted(good_) + " " + Quoted(grey)),
              (std::vector<std::string>{png, good_, grey}));
    EXPECT_TRUE(boxes_.Take().empty());
}

TEST_F(BuildBatchListTest, KeepsBareNamesWithShellCharactersAndDoubleByteNames) {
    // Names that the shell does not quote: no space in them. 表 and ソ end in the byte 0x5C.
    const std::vector<std::string> names = {"r&d.bmp", "(1).bmp", "a,b.bmp", "a;b.bmp", "表示.bmp", "ソフト.bmp"};
    std::vector<std::string> paths;
    std::string commandLine;
    for (const std::string& name : names) {
        paths.push_back(Write(name, BitmapShape{250, 80, 24}));
        commandLine += " " + paths.back();
    }
    EXPECT_EQ(Build(commandLine), paths);
    EXPECT_TRUE(boxes_.Take().empty());
}

TEST_F(BuildBatchListTest, NeverJoinsBareWords) {
    // "x y.bmp" exists, but only its quoted form names it; the bare words are "x" and "y.bmp".
    std::string spaced = Write("x y.bmp", BitmapShape{250, 80, 24});
    std::string y = Write("y.bmp", BitmapShape{250, 80, 24});
    EXPECT_EQ(Build(spaced), (std::vector<std::string>{}));
    EXPECT_EQ(Build(Quoted(spaced)), (std::vector<std::string>{spaced}));
    EXPECT_EQ(Build(folder_.File("x") + " " + y), (std::vector<std::string>{y}));
}

TEST_F(BuildBatchListTest, JudgesEachPathWithTheModeInForce) {
    std::string narrow = Write("narrow.bmp", BitmapShape{3, 250, 24});
    std::string commandLine = Quoted(narrow) + Quoted(good_);
    EXPECT_EQ(Build(commandLine), (std::vector<std::string>{narrow, good_}));  // size mode, 100 × 100
    currentSettings.MODE = 5;  // block mode, 4 columns: too many for 3 pixels
    currentSettings.DEVX = 4;
    EXPECT_EQ(Build(commandLine), (std::vector<std::string>{good_}));
    currentSettings.DEVX = 1;
    currentSettings.DEVY = 1;  // a single tile is never cut
    EXPECT_EQ(Build(commandLine), (std::vector<std::string>{}));
}

// A path longer than 259 bytes is passed over as too long, even when its first 259 bytes name
// an image that could be cut; one of 259 bytes is listed.
TEST_F(BuildBatchListTest, PassesOverAPathLongerThan259Bytes) {
    size_t room = 259 - folder_.Path().size() - 1 - 4;
    std::string name = std::string(room, 'n') + ".bmp";
    std::string path = Write(name, BitmapShape{250, 80, 24});
    ASSERT_EQ(path.size(), 259u);
    EXPECT_EQ(Build(Quoted(path + std::string(41, 'x'))), (std::vector<std::string>{}));
    EXPECT_EQ(context_.batchSkips.counts[kSkipPathTooLong], 1);
    EXPECT_EQ(Build(path + std::string(41, 'x') + " " + path), (std::vector<std::string>{path}));
    EXPECT_EQ(SkippedTotal(context_.batchSkips), 1);
    EXPECT_EQ(context_.batchSkips.counts[kSkipPathTooLong], 1);
}

// The box that tells the paths passed over, as the batch's end shows it.
std::string SkipBox(const AppContext& context) {
    char text[1024];
    return ComposeBatchTroubles(text, sizeof text, RunTroubles{}, context.batchSkips) ? text : "(none)";
}

// Each path passed over is kept with its reason, once however often it is given, and the box
// groups them; when no image was listed and one was passed over for its plan, the box says
// where to set the plan. A path that names nothing at all leaves nothing to tell.
TEST_F(BuildBatchListTest, KeepsWhyEachPathIsPassedOver) {
    const std::string missing = folder_.File("missing.bmp");
    const std::string text = folder_.File("notes.txt");
    WriteBytes(text, std::vector<uint8_t>{'n', 'o', 't', 'e', 's', '\r', '\n'});
    const std::string deep = Write("deep.bmp", BitmapShape{250, 80, 16});
    const std::string small = Write("small.bmp", BitmapShape{80, 60, 24});
    ASSERT_TRUE(MakeFolder(folder_.File("sub")));
    const std::string missingToo = folder_.File("sub/missing.bmp");  // another file of the same name
    const std::string g = Quoted(good_);
    const std::string kAdvice = "\n\n分割サイズか分割数を画面で設定してください";
    const struct {
        const char* what;
        SplitSettings settings;
        std::string commandLine;
        std::vector<std::string> listed;
        std::string box;
    } cases[] = {
        {"one of each beside a good one", {100, 100, 2, 2, 0, 0, "", 0, 90},
         Quoted(missing) + " " + Quoted(text) + " " + g + " " + Quoted(deep) + " " + Quoted(small),
         {good_},
         "4個のファイルを分割しませんでした\n\n見つからないか開けないファイル:\n  missing.bmp\n"
         "分割できる画像ではないファイル:\n  notes.txt\n対応していない種類の画像:\n  deep.bmp\n"
         "今の設定では分割できない画像:\n  small.bmp"},
        {"the same paths again, bare and quoted", {100, 100, 2, 2, 0, 0, "", 0, 90},
         Quoted(deep) + " " + missing + " " + g + " " + deep + " " + Quoted(missing) + " " + g,
         {good_, good_},
         "2個のファイルを分割しませんでした\n\n見つからないか開けないファイル:\n  missing.bmp\n"
         "対応していない種類の画像:\n  deep.bmp"},
        {"two files of one name", {100, 100, 2, 2, 0, 0, "", 0, 90}, Quoted(missing) + " " + Quoted(missingToo), {},
         "2個のファイルを分割しませんでした\n\n見つからないか開けないファイル:\n  missing.bmp\n  missing.bmp"},
        {"only a small one and a text", {100, 100, 2, 2, 0, 0, "", 0, 90}, Quoted(small) + " " + Quoted(text), {},
         "2個のファイルを分割しませんでした\n\n分割できる画像ではないファイル:\n  notes.txt\n"
         "今の設定では分割できない画像:\n  small.bmp" + kAdvice},
        {"a tile width of 0", {0, 100, 2, 2, 0, 0, "", 0, 90}, g + " " + Quoted(other_) + " " + Quoted(missing), {},
         "3個のファイルを分割しませんでした\n\n見つからないか開けないファイル:\n  missing.bmp\n"
         "今の設定では分割できない画像:\n  good.bmp\n  other.bmp" + kAdvice},
        {"a block plan of one tile", {100, 100, 1, 1, 1, 0, "", 0, 90}, g, {},
         "1個のファイルを分割しませんでした\n\n今の設定では分割できない画像:\n  good.bmp" + kAdvice},
        {"no path at all", {100, 100, 2, 2, 0, 0, "", 0, 90}, "\"\" " + g, {}, "(none)"},
        {"every path cut", {100, 100, 2, 2, 0, 0, "", 0, 90}, g + " " + Quoted(other_), {good_, other_}, "(none)"},
    };
    for (const auto& c : cases) {
        currentSettings = c.settings;
        EXPECT_EQ(Build(c.commandLine), c.listed) << c.what;
        EXPECT_EQ(SkipBox(context_), c.box) << c.what;
    }
    EXPECT_TRUE(boxes_.Take().empty());
}

// However many paths are passed over, the record keeps its size and the box its bound: each
// group names a few and counts the rest.
TEST_F(BuildBatchListTest, TenThousandPathsPassedOverKeepTheBoxShort) {
    std::string commandLine;
    for (int i = 0; i < 5000; ++i) {
        commandLine += " " + folder_.File("m" + std::to_string(i) + ".bmp");
        commandLine += " " + folder_.File("t" + std::to_string(i) + ".txt");
    }
    commandLine += " " + Quoted(good_);
    EXPECT_EQ(Build(commandLine), (std::vector<std::string>{good_}));
    EXPECT_EQ(context_.batchSkips.counts[kSkipNotFound], 5000);
    EXPECT_EQ(context_.batchSkips.counts[kSkipNotAnImage], 5000);
    EXPECT_EQ(SkipBox(context_),
              "10000個のファイルを分割しませんでした\n\n見つからないか開けないファイル:\n"
              "  m0.bmp\n  m1.bmp\n  m2.bmp\n  m3.bmp\n  ほか4996個\n"
              "分割できる画像ではないファイル:\n  t0.txt\n  t1.txt\n  t2.txt\n  t3.txt\n  ほか4996個");
}

TEST_F(BuildBatchListTest, ReleaseIsHarmlessTwice) {
    Build(Quoted(good_));
    ASSERT_EQ(context_.batchCount, 1);
    ReleaseBatchList(&context_);
    EXPECT_EQ(context_.batchCount, 0);
    EXPECT_EQ(context_.batchList, nullptr);
    ReleaseBatchList(&context_);
    EXPECT_EQ(context_.batchList, nullptr);
}

}  // namespace
