#include "ui/main_dialog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/batch_list.h"
#include "app/batch_sequencer.h"
#include "app/private_commands.h"
#include "app/settings.h"
#include "formats/image_format.h"
#include "platform/threads.h"
#include "res/resource_ids.h"
#include "run/split_worker.h"
#include "tests/support/bitmap_fixture.h"
#include "tests/support/box_catcher.h"
#include "tests/support/kept_settings.h"
#include "tests/support/jpeg_fixture.h"
#include "tests/support/png_fixture.h"
#include "tests/support/temp_folder.h"
#include "tests/ui/support/display_scale.h"
#include "tests/ui/support/main_dialog_runner.h"

namespace {

const char kNothingOfTheDropCut[] =
    "2個のファイルを分割しませんでした\n\n分割できる画像ではないファイル:\n  notes.txt\n今の設定では分割できない画像:\n  "
    "b.bmp\n\n分割サイズか分割数を画面で設定してください";

const char kRefusedNumber[] =
    "■ 無効な数値は入力できません。\n■ 半角数字(0～9)以外は入力できません。\n■ 256文字以上は入力できません。\n";

class MainDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::memset(&context_, 0, sizeof context_);
        cancelRequested = 0;
    }
    // As at the program's end, after the window: a batch of dropped files leaves its step event
    // (and, closed during the batch, its sequencer and list) to the program's exit.
    void TearDown() override {
        StopBatchSequencer(&context_);
        if (context_.stepEvent != nullptr) CloseStepEvent(context_.stepEvent);
        ReleaseBatchList(&context_);
    }

    std::string Source(const std::string& name, int32_t width, int32_t height) {
        std::string path = folder_.File(name);
        WriteBytes(path, MakeBitmap(BitmapShape{width, height, 24}));
        return path;
    }

    // Waits for the next box and returns it.
    CaughtBox NextBox() {
        std::vector<CaughtBox> taken;
        MainDialogRunner::WaitUntil([&] {
            std::vector<CaughtBox> more = boxes_.Take();
            taken.insert(taken.end(), more.begin(), more.end());
            return !taken.empty();
        });
        EXPECT_EQ(taken.size(), 1u);
        return taken.empty() ? CaughtBox{} : taken.front();
    }

    static bool IsIdle(const MainDialogRunner& window) { return window.Text(IDOK) == "終了"; }

    KeptSettings settings_{kWindowTestSettings};
    TempFolder folder_;
    BoxCatcher boxes_;
    AppContext context_;
};

TEST_F(MainDialogTest, StartsCollapsedAndShowsWhatIsDropped) {
    MainDialogRunner window(&context_);
    RECT rect;
    GetWindowRect(window.Dialog(), &rect);
    EXPECT_EQ(rect.bottom - rect.top, AtDisplayDpi(155) + PaneBandHeight(window.Dialog()));
    EXPECT_EQ(window.Title(), "ビットマップ分割");
    EXPECT_EQ(window.Text(IDC_PANEL_TOGGLE), "設定 ▽");
    EXPECT_EQ(window.Text(IDC_QUICK_FIRST), "100");
    EXPECT_TRUE(window.Enabled(IDC_QUICK_FIRST));
    EXPECT_EQ(window.Text(IDC_SPLIT_SUMMARY), "───");
    EXPECT_EQ(window.Text(IDOK), "終了");
    EXPECT_EQ(window.Text(IDC_SOURCE_PATH), "");

    std::string photo = Source("photo.bmp", 640, 480);
    window.Drop({photo});
    EXPECT_EQ(window.Text(IDC_SOURCE_PATH), photo);
    EXPECT_EQ(window.Text(IDC_SOURCE_SIZE), "640 x 480");
    EXPECT_EQ(window.Text(IDC_SOURCE_GROUP), "  選択画像サイズ： [900.0KB]  ");
    EXPECT_EQ(window.Text(IDC_SPLIT_SUMMARY), "[ 7 ] x [ 5 ]");
    EXPECT_EQ(window.Text(IDC_SPLIT_GROUP), "  分割画像サイズ： [29.3KB]  ");

    window.Press(IDC_PANEL_TOGGLE);  // the mode radios are in the panel
    window.Click(IDC_MODE_BLOCK);
    EXPECT_EQ(currentSettings.MODE, kModeBlock);
    EXPECT_EQ(window.Text(IDC_SPLIT_SUMMARY), "320 x 240");
    EXPECT_EQ(window.Text(IDC_SPLIT_GROUP), "  分割画像サイズ： [225.0KB]  ");
    EXPECT_EQ(window.Text(IDC_SPLIT), "ﾌﾞﾛｯｸ分割");
    EXPECT_EQ(window.Text(IDC_QUICK_FIRST), "2");
    EXPECT_TRUE(window.Enabled(IDC_BLOCK_COLUMNS));
    EXPECT_FALSE(window.Enabled(IDC_SIZE_WIDTH));
    EXPECT_TRUE(boxes_.Take().empty());
}

TEST_F(MainDialogTest, ARunShowsItsReportAndReturnsToIdle) {
    MainDialogRunner window(&context_);
    window.Drop({Source("photo.bmp", 640, 480)});
    window.Press(IDC_SPLIT);
    CaughtBox report = NextBox();
    EXPECT_EQ(report.caption, "保存完了");
    EXPECT_EQ(report.text.substr(0, report.text.find("  ◇ photo[01][02]")),
              "ビットマップを分割しました   \n  photo.bmp\n    ↓\n  ◇ photo[01][01]\n");
    EXPECT_NE(report.text.find("  ◇ photo[05][07]\n"), std::string::npos);
    ASSERT_TRUE(MainDialogRunner::WaitUntil([&] { return IsIdle(window); }));
    EXPECT_EQ(window.Text(IDC_PROGRESS_COUNT), "");
    EXPECT_EQ(window.Text(IDC_PROGRESS_BAR), "");
    EXPECT_TRUE(window.Enabled(IDC_SPLIT));
    EXPECT_TRUE(window.Enabled(IDC_QUICK_FIRST));
    EXPECT_EQ(ListFolder(folder_.Path()).size(), 36u);
}

TEST_F(MainDialogTest, StopEndsTheRunAfterItsTileAndAnotherRunCanStart) {
    MainDialogRunner window(&context_);
    currentSettings.DEVW = currentSettings.DEVH = 4;
    window.Drop({Source("photo.bmp", 1000, 1000)});  // 62,500 tiles: long enough to stop
    window.Press(IDC_SPLIT);
    ASSERT_TRUE(MainDialogRunner::WaitUntil([&] {
        std::string count = window.Text(IDC_PROGRESS_COUNT);
        return !count.empty() && count != "0/62500";
    }));
    EXPECT_EQ(window.Text(IDOK), "停止");
    EXPECT_FALSE(window.Enabled(IDC_SPLIT));
    EXPECT_FALSE(window.Enabled(IDC_PANEL_TOGGLE));
    window.Drop({Source("other.bmp", 30, 30)});  // ignored while a run goes
    EXPECT_EQ(window.Text(IDC_SOURCE_SIZE), "1000 x 1000");
    window.Press(IDOK);
    CaughtBox report = NextBox();
    EXPECT_EQ(report.caption, "保存完了");
    // The report ends with the tile during which the stop came (after the gap lines when the
    // stop was seen before that tile's line was chosen).
    const std::string tileLine = "  ◇ photo[";
    size_t lastLine = report.text.rfind('\n', report.text.size() - 2);
    EXPECT_EQ(report.text.substr(lastLine + 1, tileLine.size()), tileLine) << report.text;
    ASSERT_TRUE(MainDialogRunner::WaitUntil([&] { return IsIdle(window); }));
    EXPECT_EQ(cancelRequested, 0);
    size_t written = ListFolder(folder_.Path()).size() - 2;
    EXPECT_LT(written, 62500u);

    window.Press(IDC_SPLIT);  // a new run starts
    ASSERT_TRUE(MainDialogRunner::WaitUntil([&] { return window.Text(IDOK) == "停止"; }));
    window.Press(IDCANCEL);  // and closing ends the dialog once its tile is done, without a report
    EXPECT_TRUE(window.WaitForEnd());
    EXPECT_TRUE(boxes_.Take().empty());
}

TEST_F(MainDialogTest, TheStartCheckTellsWhyARunCannotStart) {
    currentSettings.DIR = kDestinationFolder;
    MainDialogRunner window(&context_);
    window.Press(IDC_SPLIT);
    EXPECT_EQ(NextBox(), (CaughtBox{"エラー", "保存フォルダを設定してください"}));

    WriteBytes(folder_.File("plain.txt"), {1});
    std::strcpy(currentSettings.SAVE, (folder_.File("plain.txt") + "\\sub").c_str());
    window.Press(IDC_SPLIT);
    EXPECT_EQ(NextBox(), (CaughtBox{"エラー", "保存フォルダが作成できません\n設定を確認してください"}));

    std::string nested = folder_.File("new") + "\\deeper";
    std::strcpy(currentSettings.SAVE, nested.c_str());
    window.Press(IDC_SPLIT);
    EXPECT_EQ(NextBox(), (CaughtBox{"エラー", "ファイルを選択してください"}));
    EXPECT_TRUE(FileExists(nested));  // made before the image was looked at

    window.Drop({Source("small.bmp", 80, 60)});  // 100 × 100 gives a single tile
    window.Press(IDC_SPLIT);
    EXPECT_EQ(NextBox(), (CaughtBox{"エラー", "分割サイズを正しく設定してください"}));
    EXPECT_TRUE(IsIdle(window));
}

TEST_F(MainDialogTest, TypedValuesKeepBothSidesInStep) {
    MainDialogRunner window(&context_);
    window.Drop({Source("photo.bmp", 640, 480)});
    window.Type(IDC_QUICK_FIRST, "50");
    EXPECT_EQ(currentSettings.DEVW, 50);
    EXPECT_EQ(window.Text(IDC_SIZE_WIDTH), "50");
    EXPECT_EQ(window.Text(IDC_SPLIT_SUMMARY), "[ 13 ] x [ 5 ]");

    window.Type(IDC_QUICK_FIRST, "0");
    EXPECT_EQ(NextBox(), (CaughtBox{"エラー", kRefusedNumber}));
    EXPECT_EQ(window.Text(IDC_QUICK_FIRST), "50");
    EXPECT_EQ(currentSettings.DEVW, 50);

    window.Type(IDC_QUICK_FIRST, "007");
    EXPECT_EQ(window.Text(IDC_QUICK_FIRST), "007");
    EXPECT_EQ(window.Text(IDC_SIZE_WIDTH), "7");
    EXPECT_EQ(currentSettings.DEVW, 7);

    window.Press(IDC_PANEL_TOGGLE);
    EXPECT_EQ(window.Text(IDC_PANEL_TOGGLE), "閉じる △");
    EXPECT_FALSE(window.Enabled(IDC_QUICK_FIRST));
    window.Type(IDC_SIZE_HEIGHT, "30");
    EXPECT_EQ(currentSettings.DEVH, 30);
    EXPECT_EQ(window.Text(IDC_QUICK_SECOND), "30");
    // Refused, and given back its own text, the 7 that the quick field wrote into it, not the
    // 30 accepted last in the height.
    window.Type(IDC_SIZE_WIDTH, "12a");
    EXPECT_EQ(NextBox(), (CaughtBox{"エラー", kRefusedNumber}));
    EXPECT_EQ(window.Text(IDC_SIZE_WIDTH), "7");
    EXPECT_EQ(currentSettings.DEVW, 7);
    EXPECT_EQ(window.Text(IDC_QUICK_FIRST), "7");
    EXPECT_TRUE(boxes_.Take().empty());
}

TEST_F(MainDialogTest, DropsThatCannotBeLoadedLeaveTheImage) {
    MainDialogRunner window(&context_);
    std::string photo = Source("photo.bmp", 640, 480);
    window.Drop({photo});
    // Several files of which none can be cut: the batch's closing box, and no batch.
    window.Drop({Source("notes.txt", 10, 10), Source("b.bmp", 10, 10)});
    EXPECT_EQ(NextBox(), (CaughtBox{"エラー", kNothingOfTheDropCut}));
    EXPECT_TRUE(IsIdle(window));
    EXPECT_EQ(window.Title(), "ビットマップ分割");
    window.Drop({Source("notes.txt", 10, 10)});
    EXPECT_TRUE(boxes_.Take().empty());
    std::string text = folder_.File("notes.jpg");
    WriteBytes(text, std::vector<uint8_t>(100, 'x'));
    window.Drop({text});
    EXPECT_EQ(NextBox(), (CaughtBox{"エラー", "このファイルは分割できる画像ではありません"}));
    EXPECT_EQ(window.Text(IDC_SOURCE_PATH), photo);
    EXPECT_EQ(window.Text(IDC_SOURCE_SIZE), "640 x 480");
}

// A PNG dropped shows the sizes of a BMP of its pixels and is cut into PNG tiles; a PNG cut short
// is told and leaves the image.
TEST_F(MainDialogTest, APngIsShownAndCutIntoPngTilesAndANonPngIsTold) {
    MainDialogRunner window(&context_);
    std::string photo = folder_.File("photo.png");
    WriteBytes(photo, MakePng(PngShape{640, 480, 1, 0}));
    window.Drop({photo});
    EXPECT_EQ(window.Text(IDC_SOURCE_PATH), photo);
    EXPECT_EQ(window.Text(IDC_SOURCE_SIZE), "640 x 480");
    EXPECT_EQ(window.Text(IDC_SOURCE_GROUP), "  選択画像サイズ： [37.5KB]  ");
    EXPECT_EQ(window.Text(IDC_SPLIT_SUMMARY), "[ 7 ] x [ 5 ]");
    EXPECT_EQ(window.Text(IDC_SPLIT_GROUP), "  分割画像サイズ： [1.2KB]  ");
    std::vector<uint8_t> cut = MakePng(PngShape{640, 480, 1, 0});
    cut.resize(40);
    WriteBytes(folder_.File("cut.png"), cut);
    window.Drop({folder_.File("cut.png")});
    EXPECT_EQ(NextBox(), (CaughtBox{"エラー", "このPNG画像は壊れているため読み込めません"}));
    EXPECT_EQ(window.Text(IDC_SOURCE_PATH), photo);

    window.Press(IDC_SPLIT);
    CaughtBox report = NextBox();
    EXPECT_EQ(report.caption, "保存完了");
    EXPECT_EQ(report.text.substr(0, report.text.find("  ◇ photo[01][02]")),
              "画像を分割しました   \n  photo.png\n    ↓\n  ◇ photo[01][01]\n");
    ASSERT_TRUE(MainDialogRunner::WaitUntil([&] { return IsIdle(window); }));
    DecodedPng tile = DecodePng(ReadBytes(folder_.File("photo[05][07].png")));
    EXPECT_EQ(tile.width, 40);
    EXPECT_EQ(tile.height, 80);
    EXPECT_EQ(tile.bitDepth, 1);
    EXPECT_EQ(ListFolder(folder_.Path()).size(), 2u + 35u);
}

// A phone's portrait photo (stored on its side, EXIF orientation 6) dropped shows the picture as
// it is shown and the bytes of a 24-bit BMP of its pixels; it is cut into upright JPEG tiles, the
// report says which were re-encoded, and a JPEG cut short in its image data is refused in one box
// as it loads (the decode of its picture for the pane finds the damage), the photo before it
// staying.
TEST_F(MainDialogTest, AJpegIsShownUprightAndCutIntoJpegTiles) {
    MainDialogRunner window(&context_);
    std::string photo = folder_.File("photo.jpg");
    JpegShape shape;
    shape.width = 640;
    shape.height = 480;
    shape.exif = MakeExif(6, 640, 480, true);
    WriteBytes(photo, MakeJpeg(shape));
    window.Drop({photo});
    EXPECT_EQ(window.Text(IDC_SOURCE_PATH), photo);
    EXPECT_EQ(window.Text(IDC_SOURCE_SIZE), "480 x 640");
    EXPECT_EQ(window.Text(IDC_SOURCE_GROUP), "  選択画像サイズ： [900.0KB]  ");
    EXPECT_EQ(window.Text(IDC_SPLIT_SUMMARY), "[ 5 ] x [ 7 ]");

    window.Press(IDC_SPLIT);
    CaughtBox report = NextBox();
    EXPECT_EQ(report.caption, "保存完了");
    EXPECT_EQ(report.text.substr(0, report.text.find("  ◇ photo[01][02]")),
              "画像を分割しました   \n  photo.jpg\n    ↓\n  ◇ photo[01][01]\n");
    const std::string note = "  ※ 一部の分割画像は再圧縮しました（元画像のブロック境界に合わない位置）\n";
    ASSERT_GE(report.text.size(), note.size());
    EXPECT_EQ(report.text.substr(report.text.size() - note.size()), note);
    ASSERT_TRUE(MainDialogRunner::WaitUntil([&] { return IsIdle(window); }));
    EXPECT_EQ(ListFolder(folder_.Path()).size(), 1u + 35u);
    // The top right of what the user sees: upright, as wide as what is left of the picture.
    DecodedJpeg topRight = DecodeJpeg(ReadBytes(folder_.File("photo[01][05].jpg")), true);
    ASSERT_EQ(topRight.width, 80);
    ASSERT_EQ(topRight.height, 100);
    int32_t shownWidth = 0, shownHeight = 0;
    std::vector<uint8_t> upright = Upright(JpegPixels(shape), 640, 480, 3, 6, &shownWidth, &shownHeight);
    std::vector<uint8_t> expected = Region(upright, shownWidth, 3, 400, 0, 80, 100);
    double error = 0;
    for (size_t i = 0; i < expected.size(); ++i) error += std::abs(int(expected[i]) - int(topRight.pixels[i]));
    EXPECT_LT(error / double(expected.size()), 8.0);

    std::string cut = folder_.File("cut.jfif");
    std::vector<uint8_t> file = MakeJpeg(shape);
    file.resize(file.size() * 2 / 3);
    WriteBytes(cut, file);
    window.Drop({cut});
    EXPECT_EQ(NextBox(), (CaughtBox{"エラー", "このJPEG画像は壊れているため読み込めません"}));
    EXPECT_TRUE(MainDialogRunner::WaitUntil([&] { return window.Text(IDC_SOURCE_PATH) == photo; }));
    EXPECT_EQ(window.Text(IDC_SOURCE_SIZE), "480 x 640");
    EXPECT_TRUE(boxes_.Take().empty());
    EXPECT_EQ(ListFolder(folder_.Path()).size(), 2u + 35u);
}

// A JPEG that libjpeg cannot decompress (a fuzzer's find: its sampling factors do not divide the
// largest) is refused when it is dropped, as a kind that is not cut, in one box, and the image
// shown before stays.
TEST_F(MainDialogTest, AJpegOfFractionalSamplingIsRefusedAsAKindNotCut) {
    MainDialogRunner window(&context_);
    std::string photo = Source("photo.bmp", 640, 480);
    window.Drop({photo});
    std::string fractional = folder_.File("fractional.jpg");
    WriteBytes(fractional, FractionalSamplingJpeg());
    window.Drop({fractional});
    EXPECT_EQ(NextBox(), (CaughtBox{"エラー", "この種類のJPEG画像は対応していません"}));
    EXPECT_TRUE(boxes_.Take().empty());
    EXPECT_EQ(window.Text(IDC_SOURCE_PATH), photo);
    EXPECT_EQ(window.Text(IDC_SOURCE_SIZE), "640 x 480");
    EXPECT_EQ(ListFolder(folder_.Path()).size(), 2u);
}

// A PNG whose header reads well but whose image data is damaged is found out as it loads, by the
// decode of its picture for the pane (which reads every row): it is refused as the run would
// refuse it, in one box, the window has no image again, and nothing of it is written. (The run's
// own check of the rows, which a batch meets with no picture made, is the batch's test.)
TEST_F(MainDialogTest, APngFoundDamagedAsItLoadsIsRefusedInOneBox) {
    MainDialogRunner window(&context_);
    std::string photo = folder_.File("photo.png");
    std::vector<uint8_t> file = MakePng(PngShape{200, 100, 8, 2});
    file[file.size() - 13] ^= 0x55;  // the last image data chunk's checksum, before the end chunk
    WriteBytes(photo, file);
    window.Drop({photo});
    EXPECT_EQ(NextBox(), (CaughtBox{"エラー", "このPNG画像は壊れているため読み込めません"}));
    EXPECT_TRUE(MainDialogRunner::WaitUntil([&] { return window.Text(IDC_SOURCE_PATH).empty(); }));
    EXPECT_EQ(window.Text(IDC_SOURCE_SIZE), "");
    EXPECT_EQ(window.Text(IDC_SPLIT_SUMMARY), "───");
    EXPECT_TRUE(boxes_.Take().empty());
    EXPECT_EQ(ListFolder(folder_.Path()), std::vector<std::string>{"photo.png"});
}

// Downloads often carry another format's extension. A file with a taken name is loaded and cut as
// what it holds: the path line and the report show its real name, and its tiles take the
// extension of what they hold. A file that holds none of the formats is told so, by its kind
// where its first bytes show one, and leaves the image.
TEST_F(MainDialogTest, AFileIsLoadedAndCutAsWhatItHoldsWhateverItsTakenName) {
    MainDialogRunner window(&context_);
    JpegShape jpeg;
    jpeg.width = 200;
    jpeg.height = 160;
    const std::vector<uint8_t> jpegBytes = MakeJpeg(jpeg);
    const PngShape png{200, 160, 8, 2};
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* tileExtension;
    } misnamed[] = {
        {"download.png", jpegBytes, ".jpg"},  // a JPEG
        {"scan.bmp", jpegBytes, ".jpg"},
        {"screenshot.jpg", MakePng(png), ".png"},  // a PNG
    };
    std::string last;
    size_t files = 0;
    for (const auto& c : misnamed) {
        SCOPED_TRACE(c.name);
        last = folder_.File(c.name);
        WriteBytes(last, c.bytes);
        window.Drop({last});
        EXPECT_EQ(window.Text(IDC_SOURCE_PATH), last);
        EXPECT_EQ(window.Text(IDC_SOURCE_SIZE), "200 x 160");
        EXPECT_EQ(window.Text(IDC_SPLIT_SUMMARY), "[ 2 ] x [ 2 ]");
        window.Press(IDC_SPLIT);
        CaughtBox report = NextBox();
        EXPECT_EQ(report.caption, "保存完了");
        const std::string base = std::string(c.name).substr(0, std::string(c.name).rfind('.'));
        EXPECT_EQ(report.text.substr(0, report.text.find("  ◇ " + base + "[01][02]")),
                  "画像を分割しました   \n  " + std::string(c.name) + "\n    ↓\n  ◇ " + base + "[01][01]\n");
        ASSERT_TRUE(MainDialogRunner::WaitUntil([&] { return IsIdle(window); }));
        files += 1 + 4;
        EXPECT_EQ(ListFolder(folder_.Path()).size(), files);
        // The bottom right tile, read as what it holds: 100 × 60 pixels of the source's.
        std::vector<uint8_t> tile = ReadBytes(folder_.File(base + "[02][02]" + c.tileExtension));
        if (std::string(c.tileExtension) == ".png") {
            DecodedPng decoded = DecodePng(tile);
            ASSERT_EQ(decoded.width, 100);
            ASSERT_EQ(decoded.height, 60);
            EXPECT_EQ(decoded.pixels, PackedRegion(DecodePng(c.bytes).pixels, 200, 24, 100, 100, 100, 60));
        } else {
            DecodedJpeg decoded = DecodeJpeg(tile, true);
            ASSERT_EQ(decoded.width, 100);
            ASSERT_EQ(decoded.height, 60);
            std::vector<uint8_t> expected = Region(DecodeJpeg(c.bytes, true).pixels, 200, 3, 100, 100, 100, 60);
            ASSERT_EQ(decoded.pixels.size(), expected.size());
            double error = 0;
            for (size_t i = 0; i < expected.size(); ++i) error += std::abs(int(expected[i]) - int(decoded.pixels[i]));
            EXPECT_LT(error / double(expected.size()), 8.0);
        }
    }

    // A GIF of one pixel, as an image editor writes it.
    const std::vector<uint8_t> gif = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00,
                                      0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x21, 0xF9, 0x04, 0x01, 0x00,
                                      0x00, 0x00, 0x00, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00,
                                      0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};
    const std::string notes = "width,height\r\n200,160\r\n";
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* text;
    } refused[] = {
        {"empty.jpg", {}, "このファイルは分割できる画像ではありません"},
        {"notes.jpg", std::vector<uint8_t>(notes.begin(), notes.end()), "このファイルは分割できる画像ではありません"},
        {"animation.png", gif, "GIF画像は対応していません"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        WriteBytes(folder_.File(c.name), c.bytes);
        window.Drop({folder_.File(c.name)});
        EXPECT_EQ(NextBox(), (CaughtBox{"エラー", c.text}));
        EXPECT_EQ(window.Text(IDC_SOURCE_PATH), last);
        EXPECT_EQ(window.Text(IDC_SOURCE_SIZE), "200 x 160");
    }
    EXPECT_TRUE(boxes_.Take().empty());
}

// The tiles' format and the JPEG quality go into the settings as soon as they are chosen, and the
// tile's byte size follows the format at once: a 1-bit grey PNG's 100 × 100 tile is 1.2KB as a
// PNG, 29.3KB as a 24-bit BMP and 9.8KB as a grey JPEG. The quality can be typed only while JPEG
// tiles are chosen; the source's byte size never changes.
TEST_F(MainDialogTest, TheTilesFormatChosenInThePanelChangesTheTileBytesAtOnce) {
    MainDialogRunner window(&context_);
    std::string photo = folder_.File("photo.png");
    WriteBytes(photo, MakePng(PngShape{640, 480, 1, 0}));
    window.Drop({photo});
    window.Press(IDC_PANEL_TOGGLE);
    EXPECT_EQ(window.Text(IDC_JPEG_QUALITY), "90");
    EXPECT_FALSE(window.Enabled(IDC_JPEG_QUALITY));
    const struct {
        int radio;
        int32_t type;
        const char* bytes;
        bool quality;
    } choices[] = {
        {IDC_TILE_TYPE_BMP, kTileTypeBmp, "29.3KB", false},  {IDC_TILE_TYPE_JPEG, kTileTypeJpeg, "9.8KB", true},
        {IDC_TILE_TYPE_PNG, kTileTypePng, "1.2KB", false},   {IDC_TILE_TYPE_JPEG, kTileTypeJpeg, "9.8KB", true},
        {IDC_TILE_TYPE_SOURCE, kTileTypeSource, "1.2KB", false},
    };
    for (const auto& c : choices) {
        SCOPED_TRACE(c.type);
        window.Click(c.radio);
        EXPECT_EQ(currentSettings.TYPE, c.type);
        EXPECT_EQ(window.Text(IDC_SPLIT_GROUP), std::string("  分割画像サイズ： [") + c.bytes + "]  ");
        EXPECT_EQ(window.Text(IDC_SOURCE_GROUP), "  選択画像サイズ： [37.5KB]  ");
        EXPECT_EQ(window.Text(IDC_SPLIT_SUMMARY), "[ 7 ] x [ 5 ]");
        EXPECT_EQ(window.Enabled(IDC_JPEG_QUALITY), c.quality);
        EXPECT_EQ(window.Enabled(IDC_JPEG_QUALITY_SPIN), c.quality);
        if (c.quality) {
            window.Type(IDC_JPEG_QUALITY, "55");
            EXPECT_EQ(currentSettings.QUAL, 55);
            window.Type(IDC_JPEG_QUALITY, "101");
            EXPECT_EQ(NextBox(), (CaughtBox{"エラー", kRefusedNumber}));
            EXPECT_EQ(window.Text(IDC_JPEG_QUALITY), "55");
            EXPECT_EQ(currentSettings.QUAL, 55);
        }
    }
    // A mode change, which reads the whole panel, keeps both.
    window.Click(IDC_TILE_TYPE_JPEG);
    window.Click(IDC_MODE_BLOCK);
    EXPECT_EQ(currentSettings.TYPE, kTileTypeJpeg);
    EXPECT_EQ(currentSettings.QUAL, 55);
    EXPECT_EQ(window.Text(IDC_SPLIT_GROUP), "  分割画像サイズ： [75.0KB]  ");
    EXPECT_TRUE(boxes_.Take().empty());
}

TEST_F(MainDialogTest, ARunThatCouldNotWriteEveryTileEndsInAnErrorBox) {
    MainDialogRunner window(&context_);
    window.Drop({Source("photo.bmp", 200, 100)});
    ASSERT_TRUE(MakeFolder(folder_.File("photo[02].bmp")));
    window.Press(IDC_SPLIT);
    CaughtBox report = NextBox();
    EXPECT_EQ(report.caption, "エラー");
    const std::string last = "  ※ 保存できなかったファイル: 1\n";
    ASSERT_GE(report.text.size(), last.size());
    EXPECT_EQ(report.text.substr(report.text.size() - last.size()), last);
}

TEST_F(MainDialogTest, ExitAndCloseEndAnIdleDialogAtOnce) {
    for (int command : {IDOK, IDCANCEL}) {
        MainDialogRunner window(&context_);
        window.Press(command);
        EXPECT_TRUE(window.WaitForEnd());
    }
}

// Closed between a batch step and the run it posts, the window ends: its box of the batch's
// troubles serves the posted run, which must not start (it would cut behind the box, and its
// worker would outlive the window's record). The dialog's thread is held while the messages
// are posted, so that they arrive in this order whatever the timing.
TEST_F(MainDialogTest, ClosedBetweenABatchStepAndItsRunItCutsNothingMore) {
    MainDialogRunner window(&context_);
    context_.batchMode = 1;  // after the start: no sequencer, the test posts the steps itself
    const std::string missing = folder_.File("missing.bmp");
    const std::string photo = Source("photo.bmp", 640, 480);
    HANDLE dialogThread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, GetWindowThreadProcessId(window.Dialog(), nullptr));
    ASSERT_NE(dialogThread, nullptr);
    ASSERT_NE(SuspendThread(dialogThread), DWORD(-1));
    PostMessageA(window.Dialog(), WM_COMMAND, MAKEWPARAM(CMD_BATCH_NEXT, 0), LPARAM(missing.c_str()));
    PostMessageA(window.Dialog(), WM_COMMAND, MAKEWPARAM(CMD_BATCH_NEXT, 0), LPARAM(photo.c_str()));
    PostMessageA(window.Dialog(), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    ResumeThread(dialogThread);
    CloseHandle(dialogThread);
    EXPECT_EQ(NextBox(), (CaughtBox{"エラー", "1個のファイルを読み込めませんでした"}));
    EXPECT_TRUE(window.WaitForEnd());
    EXPECT_EQ(ListFolder(folder_.Path()), std::vector<std::string>{"photo.bmp"});
}

// --- Several files dropped together ----------------------------------------------------------

// What the window shows in its title and its source path, each text in the order set, seen on
// the window's own thread as the texts are set: none is missed however fast the batch runs.
class ShownTexts {
public:
    explicit ShownTexts(HWND dialog) {
        dialog_ = dialog;
        gWatched = this;
        hook_ = SetWindowsHookExA(WH_CALLWNDPROC, Watch, nullptr, GetWindowThreadProcessId(dialog, nullptr));
        EXPECT_NE(hook_, nullptr);
    }
    ~ShownTexts() {
        UnhookWindowsHookEx(hook_);
        gWatched = nullptr;
    }
    std::vector<std::string> Taken() {
        std::lock_guard<std::mutex> hold(lock_);
        return texts_;
    }

private:
    static LRESULT CALLBACK Watch(int code, WPARAM wParam, LPARAM lParam) {
        const CWPSTRUCT* message = reinterpret_cast<const CWPSTRUCT*>(lParam);
        ShownTexts* self = gWatched;
        if (code == HC_ACTION && self != nullptr && message->message == WM_SETTEXT && message->lParam != 0) {
            const char* text = reinterpret_cast<const char*>(message->lParam);
            std::lock_guard<std::mutex> hold(self->lock_);
            if (message->hwnd == self->dialog_)
                self->texts_.push_back(std::string("title ") + text);
            else if (message->hwnd == GetDlgItem(self->dialog_, IDC_SOURCE_PATH) && text[0] != '\0')
                self->texts_.push_back(std::string("source ") + text);
        }
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }
    static ShownTexts* gWatched;  // the hook's one watcher, process-wide as the hook is
    HWND dialog_ = nullptr;
    HHOOK hook_ = nullptr;
    std::mutex lock_;
    std::vector<std::string> texts_;
};
ShownTexts* ShownTexts::gWatched = nullptr;

// The window back in its idle look after a batch of dropped files, open and the user's.
bool IsIdleAfterBatch(const MainDialogRunner& window, const AppContext& context) {
    return context.batchMode == 0 && window.Text(IDOK) == "終了" && window.Visible(IDC_SPLIT) &&
           window.Visible(IDC_SOURCE_SELECT) && window.Title() == "ビットマップ分割";
}

std::string Base(const std::string& path) { return path.substr(path.rfind('\\') + 1); }

// Three files dropped: two images cut in the drop's order with the settings in force, the
// counter in the title for each, and the text file named .jpg left out and named in the one
// box at the end; then the window is idle and open with the last image, and a single file
// dropped loads as ever.
TEST_F(MainDialogTest, SeveralFilesDroppedAreCutAsABatchAndTheWindowStaysOpen) {
    MainDialogRunner window(&context_);
    ShownTexts shown(window.Dialog());
    const std::string first = Source("first photo.bmp", 250, 160);  // 3 × 2 tiles of 100 × 100
    const std::string text = folder_.File("notes.jpg");
    WriteBytes(text, std::vector<uint8_t>(100, 'x'));
    const std::string second = folder_.File("second.png");
    WriteBytes(second, MakePng(PngShape{160, 250, 8, 2}));
    window.Drop({first, text, second});
    EXPECT_EQ(NextBox(), (CaughtBox{"エラー", "1個のファイルを分割しませんでした\n\n分割できる画像ではないファイル:\n  notes.jpg"}));
    ASSERT_TRUE(MainDialogRunner::WaitUntil([&] { return IsIdleAfterBatch(window, context_); }));

    const std::vector<std::string> expected = {
        "title ビットマップ分割  [1/2 file]", "source " + first,
        "title ビットマップ分割  [2/2 file]", "source " + second,
        "title ビットマップ分割"};
    EXPECT_EQ(shown.Taken(), expected);
    std::set<std::string> files;
    for (const std::string& name : ListFolder(folder_.Path())) files.insert(name);
    std::set<std::string> tiles = {Base(first), Base(text), Base(second)};
    for (int row = 1; row <= 2; ++row)
        for (int column = 1; column <= 3; ++column) {
            char name[64];
            std::snprintf(name, sizeof name, "first photo[%02d][%02d].bmp", row, column);
            tiles.insert(name);
            std::snprintf(name, sizeof name, "second[%02d][%02d].png", column, row);  // 2 columns, 3 rows
            tiles.insert(name);
        }
    EXPECT_EQ(files, tiles);
    DecodedPng corner = DecodePng(ReadBytes(folder_.File("second[03][02].png")));
    EXPECT_EQ(corner.width, 60);
    EXPECT_EQ(corner.height, 50);

    EXPECT_EQ(window.Text(IDC_SOURCE_PATH), second);
    EXPECT_EQ(window.Text(IDC_SOURCE_SIZE), "160 x 250");
    EXPECT_EQ(window.Text(IDC_PROGRESS_COUNT), "");
    for (int id : {IDC_SPLIT, IDC_SOURCE_SELECT, IDC_PANEL_TOGGLE, IDC_QUICK_FIRST, IDC_QUICK_SECOND, IDOK})
        EXPECT_TRUE(window.Enabled(id)) << "control " << id;
    EXPECT_EQ(context_.batchList, nullptr);
    EXPECT_EQ(cancelRequested, 0);

    window.Drop({first});
    EXPECT_EQ(window.Text(IDC_SOURCE_PATH), first);
    EXPECT_EQ(window.Text(IDC_SPLIT_SUMMARY), "[ 3 ] x [ 2 ]");
    window.Press(IDC_SPLIT);  // and the split button is a user's again: one run, its report
    EXPECT_EQ(NextBox().caption, "保存完了");
    ASSERT_TRUE(MainDialogRunner::WaitUntil([&] { return IsIdle(window); }));
    EXPECT_FALSE(window.Ended());
}

// The files that tests/imagemagick/check_dropped_batch.py made with ImageMagick, dropped together
// in the order given in TOLVEK_DROPPED_FILES (paths split by "|"), and the window idle afterwards.
// The check reads what it is told of the batch (each source cut, in order, and the closing box)
// and the tiles back. Skipped without the check.
TEST_F(MainDialogTest, FilesOfTheImageMagickCheckDroppedAreCutInTheDropsOrder) {
    char list[8192] = "";
    if (GetEnvironmentVariableA("TOLVEK_DROPPED_FILES", list, sizeof list) == 0) GTEST_SKIP() << "run by the check";
    std::vector<std::string> paths;
    for (const char* part = list; *part != '\0';) {
        const char* end = std::strchr(part, '|');
        paths.emplace_back(part, end == nullptr ? std::strlen(part) : size_t(end - part));
        part = end == nullptr ? part + std::strlen(part) : end + 1;
    }
    MainDialogRunner window(&context_);
    ShownTexts shown(window.Dialog());
    window.Drop(paths);
    ASSERT_TRUE(MainDialogRunner::WaitUntil([&] { return IsIdleAfterBatch(window, context_); }));
    for (const CaughtBox& box : boxes_.Take()) {
        std::string text = box.text;
        for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2)) text.replace(at, 1, "\\n");
        std::printf("box %s %s\n", box.caption.c_str(), text.c_str());
    }
    // Every source shown was shown after its own counter: the order of the runs.
    std::vector<std::string> sources;
    for (const std::string& text : shown.Taken())
        if (text.rfind("source ", 0) == 0) sources.push_back(text.substr(7));
    for (const std::string& source : sources) std::printf("cut %s\n", source.c_str());
}

// Stop during a dropped batch ends its run after the tile and passes by the files still to come,
// neither loaded nor cut; the window is then idle with the stopped image, and the next drop of
// several files is a batch of its own.
TEST_F(MainDialogTest, StopDuringADroppedBatchGivesTheWindowBack) {
    MainDialogRunner window(&context_);
    currentSettings.DEVW = currentSettings.DEVH = 4;
    const std::string large = Source("large.bmp", 1000, 1000);  // 62,500 tiles: long enough to stop
    const std::string later = Source("later.bmp", 40, 40);
    window.Drop({large, later});
    ASSERT_TRUE(MainDialogRunner::WaitUntil([&] {
        std::string count = window.Text(IDC_PROGRESS_COUNT);
        return !count.empty() && count != "0/62500";
    }));
    EXPECT_EQ(window.Text(IDOK), "停止");
    EXPECT_FALSE(window.Visible(IDC_SPLIT));
    window.Drop({later});  // ignored while the batch goes
    window.Press(IDOK);
    ASSERT_TRUE(MainDialogRunner::WaitUntil([&] { return IsIdleAfterBatch(window, context_); }));
    EXPECT_TRUE(boxes_.Take().empty());
    EXPECT_EQ(window.Text(IDC_SOURCE_PATH), large);
    EXPECT_EQ(cancelRequested, 0);
    size_t laterTiles = 0;
    for (const std::string& name : ListFolder(folder_.Path())) laterTiles += name.rfind("later[", 0) == 0;
    EXPECT_EQ(laterTiles, 0u);
    EXPECT_LT(ListFolder(folder_.Path()).size(), 2u + 62500u);

    currentSettings.DEVW = currentSettings.DEVH = 20;
    const std::string small = Source("small.bmp", 40, 40);
    window.Drop({later, small});
    ASSERT_TRUE(MainDialogRunner::WaitUntil([&] { return IsIdleAfterBatch(window, context_) && window.Text(IDC_SOURCE_PATH) == small; }));
    for (const char* tile : {"later[02][02].bmp", "small[02][02].bmp"}) EXPECT_TRUE(FileExists(folder_.File(tile))) << tile;
    EXPECT_TRUE(boxes_.Take().empty());
}

// A dropped batch whose first run cannot start tells why once and goes no further: the window
// is the user's again to set the folder, rather than waiting to be closed.
TEST_F(MainDialogTest, ADroppedBatchThatCannotStartARunGivesTheWindowBack) {
    currentSettings.DIR = kDestinationFolder;  // and no folder chosen
    MainDialogRunner window(&context_);
    const std::string first = Source("first.bmp", 250, 160);
    window.Drop({first, Source("second.bmp", 250, 160)});
    EXPECT_EQ(NextBox(), (CaughtBox{"エラー", "保存フォルダを設定してください"}));
    ASSERT_TRUE(MainDialogRunner::WaitUntil([&] { return IsIdleAfterBatch(window, context_); }));
    EXPECT_EQ(window.Text(IDC_SOURCE_PATH), first);
    EXPECT_TRUE(boxes_.Take().empty());
    EXPECT_EQ(ListFolder(folder_.Path()).size(), 2u);
}

}  // namespace

namespace {

HWND FocusOf(HWND dialog) {
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &info);
    return info.hwndFocus;
}

// A marker posted behind a key: the dialog's thread takes posted messages in their order, so
// once its loop takes the marker, the key before it has been handled. (A message sent instead
// would be served before the posted key.)
const WPARAM kKeysHandledMarker = 0x7E57;
HANDLE gMarkerTaken = nullptr;  // set by the hook on the dialog's thread

LRESULT CALLBACK WatchForMarker(int code, WPARAM removal, LPARAM lParam) {
    const MSG* message = reinterpret_cast<const MSG*>(lParam);
    if (code == HC_ACTION && removal == PM_REMOVE && message->message == WM_NULL &&
        message->wParam == kKeysHandledMarker)
        SetEvent(gMarkerTaken);
    return CallNextHookEx(nullptr, code, removal, lParam);
}

// A key pressed on the focused control, handled by the dialog's own loop before this returns.
void PressKey(HWND dialog, UINT key) {
    if (gMarkerTaken == nullptr) gMarkerTaken = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    HHOOK hook = SetWindowsHookExA(WH_GETMESSAGE, WatchForMarker, nullptr, GetWindowThreadProcessId(dialog, nullptr));
    ASSERT_NE(hook, nullptr);
    HWND focus = FocusOf(dialog);
    PostMessageA(focus, WM_KEYDOWN, key, 1);
    PostMessageA(focus, WM_KEYUP, key, 0xc0000001);
    PostMessageA(dialog, WM_NULL, kKeysHandledMarker, 0);
    EXPECT_EQ(WaitForSingleObject(gMarkerTaken, 10000), WAIT_OBJECT_0) << "the dialog's loop took no posted key";
    UnhookWindowsHookEx(hook);
}

// With the panel collapsed the keyboard reaches only what the window shows: Tab and the arrow
// keys move among the visible controls, and no setting changes that the user cannot see.
TEST_F(MainDialogTest, TheKeyboardReachesNoControlOfTheCollapsedPanel) {
    currentSettings.DIR = kDestinationDesktop;
    currentSettings.TYPE = kTileTypeJpeg;  // the quality enabled, as far as the panel goes
    currentSettings.QUAL = 60;
    MainDialogRunner window(&context_);
    HWND dialog = window.Dialog();
    RECT client;
    GetClientRect(dialog, &client);
    SendMessageA(dialog, WM_NEXTDLGCTL, WPARAM(GetDlgItem(dialog, IDC_PANEL_TOGGLE)), TRUE);
    const UINT keys[] = {VK_TAB, VK_DOWN, VK_TAB, VK_RIGHT, VK_TAB, VK_UP, VK_TAB, VK_LEFT, VK_TAB, VK_DOWN,
                         VK_TAB, VK_TAB,  VK_DOWN, VK_TAB, VK_TAB, VK_RIGHT, VK_TAB, VK_TAB, VK_DOWN, VK_TAB};
    for (UINT key : keys) {
        PressKey(dialog, key);
        HWND focus = FocusOf(dialog);
        ASSERT_NE(focus, nullptr);
        EXPECT_TRUE(IsWindowVisible(focus)) << "focus on control " << GetDlgCtrlID(focus);
        RECT place;
        GetWindowRect(focus, &place);
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&place), 2);
        EXPECT_LE(place.bottom, client.bottom) << "focus on control " << GetDlgCtrlID(focus);
    }
    EXPECT_EQ(currentSettings.MODE, kModeSize);
    EXPECT_EQ(currentSettings.DIR, kDestinationDesktop);
    EXPECT_EQ(currentSettings.DEVW, 100);
    EXPECT_EQ(currentSettings.DEVH, 100);
    EXPECT_EQ(currentSettings.TYPE, kTileTypeJpeg);
    EXPECT_EQ(currentSettings.QUAL, 60);

    // Opened, the panel's controls take the focus again, also when a quick field had it (it is
    // disabled then, and the focus must not be lost with it).
    SendMessageA(dialog, WM_NEXTDLGCTL, WPARAM(GetDlgItem(dialog, IDC_QUICK_FIRST)), TRUE);
    window.Press(IDC_PANEL_TOGGLE);
    EXPECT_NE(FocusOf(dialog), nullptr) << "the focus went with the disabled quick field";
    EXPECT_TRUE(window.Visible(IDC_MODE_BLOCK));
    EXPECT_TRUE(window.Visible(IDC_SIZE_WIDTH));
    EXPECT_FALSE(window.Visible(IDC_INFO_LIST));
    // Tab goes round every tab stop, the panel's among them: the tiles' format group (one stop)
    // and the quality.
    std::set<int> reached;
    for (int i = 0; i < 30; ++i) {
        PressKey(dialog, VK_TAB);
        reached.insert(GetDlgCtrlID(FocusOf(dialog)));
    }
    EXPECT_EQ(reached.count(IDC_SIZE_WIDTH), 1u);
    EXPECT_EQ(reached.count(IDC_JPEG_QUALITY), 1u);
    const int formatRadios[] = {IDC_TILE_TYPE_SOURCE, IDC_TILE_TYPE_BMP, IDC_TILE_TYPE_PNG, IDC_TILE_TYPE_JPEG};
    int formatStops = 0;
    for (int id : formatRadios) formatStops += int(reached.count(id));
    EXPECT_EQ(formatStops, 1) << "the format group is one tab stop";

    // In the group the arrow keys choose: each step marks the next format and reads it at once,
    // from the marked one on.
    SendMessageA(dialog, WM_NEXTDLGCTL, WPARAM(GetDlgItem(dialog, IDC_TILE_TYPE_JPEG)), TRUE);
    const struct {
        UINT key;
        int radio;
        int32_t type;
    } steps[] = {{VK_UP, IDC_TILE_TYPE_PNG, kTileTypePng},
                 {VK_UP, IDC_TILE_TYPE_BMP, kTileTypeBmp},
                 {VK_DOWN, IDC_TILE_TYPE_PNG, kTileTypePng},
                 {VK_DOWN, IDC_TILE_TYPE_JPEG, kTileTypeJpeg}};
    for (const auto& step : steps) {
        PressKey(dialog, step.key);
        EXPECT_EQ(GetDlgCtrlID(FocusOf(dialog)), step.radio);
        EXPECT_EQ(currentSettings.TYPE, step.type);
        EXPECT_EQ(window.Enabled(IDC_JPEG_QUALITY), step.type == kTileTypeJpeg);
    }
}

}  // namespace
