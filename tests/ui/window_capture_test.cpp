// What a user sees after each action equals what the window shows when it is painted whole in
// that same state: the window is captured from the screen after every action, as it stands (no
// repaint forced), and compared with a fresh window brought straight into that state and
// painted whole. On a difference both captures are left beside the test for a look.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/batch_list.h"
#include "app/batch_sequencer.h"
#include "app/settings.h"
#include "formats/image_format.h"
#include "platform/threads.h"
#include "res/resource_ids.h"
#include "run/split_worker.h"
#include "tests/support/bitmap_fixture.h"
#include "tests/support/box_catcher.h"
#include "tests/support/kept_settings.h"
#include "tests/support/temp_folder.h"
#include "tests/ui/support/main_dialog_runner.h"
#include "tests/ui/support/screen_capture.h"

namespace {

enum Action { kDrop, kToggle, kSizeMode, kBlockMode, kRun, kSourceTiles, kPngTiles, kJpegTiles };

struct Look {
    int32_t mode;
    bool panelOpen;
    int32_t tileType = kTileTypeSource;
};

class WindowCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::memset(&context_, 0, sizeof context_);
        cancelRequested = 0;
        SetCursorPos(0, 0);  // no control under the pointer
        source_ = folder_.File("photo.bmp");
        WriteBytes(source_, MakeBitmap(BitmapShape{640, 480, 24}));
    }
    // As at the program's end: what a batch of dropped files left to it.
    void TearDown() override {
        StopBatchSequencer(&context_);
        if (context_.stepEvent != nullptr) CloseStepEvent(context_.stepEvent);
        ReleaseBatchList(&context_);
    }

    // The same control holds the focus in both windows, the pointer is off the window (Wine
    // moves it only while one of its windows shows, and the window now covers the middle of the
    // screen, where the pointer starts; the picture pane names no tile once it has seen the
    // pointer leave), and the display has shown what the window's thread has drawn.
    static ScreenCapture AsShown(MainDialogRunner& window) {
        // Wine may yet move the pointer back where X has it, and the pane name the tile there,
        // after it has reported the pointer off the window: a capture counts once the pointer
        // stayed off and the name empty until it was taken.
        auto pointerOff = [&] {
            POINT pointer;
            GetCursorPos(&pointer);
            return pointer.x == 0 && pointer.y == 0 && window.Text(IDC_PREVIEW_NAME).empty();
        };
        ScreenCapture capture;
        EXPECT_TRUE(MainDialogRunner::WaitUntil([&] {
            SetCursorPos(0, 0);  // refused while the window that has just come up is not yet active
            if (!pointerOff()) return false;
            SendMessageA(window.Dialog(), WM_NEXTDLGCTL, WPARAM(GetDlgItem(window.Dialog(), IDC_SPLIT)), TRUE);
            SendMessageA(window.Dialog(), WM_NULL, 0, 0);
            Sleep(300);
            SendMessageA(window.Dialog(), WM_NULL, 0, 0);
            capture = CaptureWindow(window.Dialog());
            return pointerOff();
        }));
        return capture;
    }

    void Do(MainDialogRunner& window, Action action) {
        switch (action) {
            case kDrop: window.Drop({source_}); break;
            case kToggle: window.Press(IDC_PANEL_TOGGLE); break;
            case kSizeMode: window.Click(IDC_MODE_SIZE); break;
            case kBlockMode: window.Click(IDC_MODE_BLOCK); break;
            case kSourceTiles: window.Click(IDC_TILE_TYPE_SOURCE); break;
            case kPngTiles: window.Click(IDC_TILE_TYPE_PNG); break;
            case kJpegTiles: window.Click(IDC_TILE_TYPE_JPEG); break;
            case kRun: {
                window.Press(IDC_SPLIT);
                std::vector<CaughtBox> taken;
                EXPECT_TRUE(MainDialogRunner::WaitUntil([&] {
                    std::vector<CaughtBox> more = boxes_.Take();
                    taken.insert(taken.end(), more.begin(), more.end());
                    return !taken.empty();
                }));
                EXPECT_TRUE(MainDialogRunner::WaitUntil([&] { return window.Text(IDOK) == "終了"; }));
                for (const std::string& name : ListFolder(folder_.Path()))
                    if (name != "photo.bmp") DeleteFileA(folder_.File(name).c_str());
                break;
            }
        }
    }

    // A fresh window with the image, in `look`, painted whole.
    ScreenCapture Direct(const Look& look) {
        SplitSettings kept = currentSettings;
        currentSettings.MODE = look.mode;
        currentSettings.TYPE = look.tileType;
        MainDialogRunner window(&context_);
        window.Drop({source_});
        if (look.panelOpen) window.Press(IDC_PANEL_TOGGLE);
        RedrawWindow(window.Dialog(), nullptr, nullptr,
                     RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
        ScreenCapture capture = AsShown(window);
        window.Press(IDOK);
        window.WaitForEnd();
        currentSettings = kept;
        return capture;
    }

    static void Keep(const ScreenCapture& capture, const std::string& name) {
        char folder[MAX_PATH] = "";
        GetCurrentDirectoryA(sizeof folder, folder);
        WriteCapture(capture, std::string(folder) + "\\" + name + ".bmp");
    }

    KeptSettings settings_{kWindowTestSettings};
    TempFolder folder_;
    BoxCatcher boxes_;
    AppContext context_;
    std::string source_;
};

TEST_F(WindowCaptureTest, EveryActionLeavesWhatTheWholeWindowPaintsInItsState) {
    const struct {
        Action action;
        const char* name;
        Look look;
    } steps[] = {
        {kDrop, "dropped", {kModeSize, false}},
        {kToggle, "opened", {kModeSize, true}},
        {kBlockMode, "block-open", {kModeBlock, true}},
        {kSizeMode, "size-open", {kModeSize, true}},
        {kBlockMode, "block-open-again", {kModeBlock, true}},
        {kToggle, "block-closed", {kModeBlock, false}},
        {kRun, "block-run", {kModeBlock, false}},
        {kToggle, "block-reopened", {kModeBlock, true}},
        {kSizeMode, "size-open-again", {kModeSize, true}},
        {kToggle, "size-closed", {kModeSize, false}},
        {kRun, "size-run", {kModeSize, false}},
        // The tiles' format: its mark and the quality's enabled look, in both modes and across
        // a collapse.
        {kToggle, "size-reopened", {kModeSize, true}},
        {kJpegTiles, "jpeg-open", {kModeSize, true, kTileTypeJpeg}},
        {kBlockMode, "jpeg-block-open", {kModeBlock, true, kTileTypeJpeg}},
        {kToggle, "jpeg-block-closed", {kModeBlock, false, kTileTypeJpeg}},
        {kToggle, "jpeg-block-reopened", {kModeBlock, true, kTileTypeJpeg}},
        {kPngTiles, "png-block-open", {kModeBlock, true, kTileTypePng}},
        {kSourceTiles, "source-block-open", {kModeBlock, true, kTileTypeSource}},
    };
    std::vector<ScreenCapture> seen;
    {
        MainDialogRunner window(&context_);
        for (const auto& step : steps) {
            Do(window, step.action);
            seen.push_back(AsShown(window));
        }
        window.Press(IDOK);
        window.WaitForEnd();
    }
    for (size_t i = 0; i < seen.size(); ++i) {
        ScreenCapture direct = Direct(steps[i].look);
        POINT first;
        size_t differing = DifferingPixels(seen[i], direct, &first);
        EXPECT_EQ(differing, 0u) << "after \"" << steps[i].name << "\", " << differing << " pixels differ, the first at ("
                                 << first.x << ", " << first.y << ")";
        if (differing != 0) {
            Keep(seen[i], std::string("capture-") + steps[i].name + "-seen");
            Keep(direct, std::string("capture-") + steps[i].name + "-direct");
        }
    }
}

// On the screen the tiles' format shows as one marked option, the one of TYPE, and the JPEG
// quality as enabled only with JPEG tiles: each option looks alike in every window where it is
// unmarked and different where it is marked, and the quality looks alike in the three windows
// without JPEG tiles and different in the one with them.
TEST_F(WindowCaptureTest, TheChosenFormatShowsItsMarkAndTheQualityShowsEnabledOnlyForJpeg) {
    const int radios[] = {IDC_TILE_TYPE_SOURCE, IDC_TILE_TYPE_BMP, IDC_TILE_TYPE_PNG, IDC_TILE_TYPE_JPEG};
    const int32_t types[] = {kTileTypeSource, kTileTypeBmp, kTileTypePng, kTileTypeJpeg};
    std::vector<std::vector<ScreenCapture>> shown(4);  // by TYPE: the four options, then the quality
    for (int t = 0; t < 4; ++t) {
        currentSettings.TYPE = types[t];
        MainDialogRunner window(&context_);
        window.Drop({source_});
        window.Press(IDC_PANEL_TOGGLE);
        AsShown(window);
        for (int radio : radios) shown[t].push_back(CaptureWindow(GetDlgItem(window.Dialog(), radio)));
        shown[t].push_back(CaptureWindow(GetDlgItem(window.Dialog(), IDC_JPEG_QUALITY)));
        window.Press(IDOK);
        window.WaitForEnd();
    }
    for (int a = 0; a < 4; ++a) {
        for (int b = a + 1; b < 4; ++b) {
            for (int r = 0; r < 5; ++r) {
                // An option differs between two windows exactly where one of them marks it; the
                // quality exactly where one of them has JPEG tiles.
                const int marker = r < 4 ? r : 3;
                const bool differ = (a == marker) != (b == marker);
                POINT first;
                size_t differing = DifferingPixels(shown[a][r], shown[b][r], &first);
                EXPECT_EQ(differing != 0, differ) << "control " << (r < 4 ? radios[r] : IDC_JPEG_QUALITY) << ", TYPE "
                                                  << types[a] << " and " << types[b] << ": " << differing
                                                  << " pixels differ";
                if ((differing != 0) != differ) {
                    Keep(shown[a][r], "capture-format-" + std::to_string(r) + "-type-" + std::to_string(types[a]));
                    Keep(shown[b][r], "capture-format-" + std::to_string(r) + "-type-" + std::to_string(types[b]));
                }
            }
        }
    }
}

// The rightmost column in which the control shows anything but its background (the colour most
// of its inside has), its frame left out; -1 when it shows nothing.
int RightmostInk(const ScreenCapture& control) {
    const int frame = 3;
    std::map<uint32_t, int> counts;
    for (uint32_t pixel : control.pixels) ++counts[pixel];
    uint32_t background = 0;
    int most = 0;
    for (const auto& [colour, count] : counts)
        if (count > most) background = colour, most = count;
    int rightmost = -1;
    for (int y = frame; y < control.height - frame; ++y)
        for (int x = frame; x < control.width - frame; ++x)
            if (control.pixels[size_t(y) * control.width + x] != background) rightmost = std::max(rightmost, x);
    return rightmost;
}

// A source path or a save folder holding "&" shows the sign itself, not a mark under the letter
// after it: on the screen the text with "&" reaches further right than the same text without it,
// by about the width of the sign.
TEST_F(WindowCaptureTest, AnAmpersandInAPathOrFolderShowsAsItself) {
    const struct {
        int id;
        const char* name;
    } labels[] = {{IDC_SOURCE_PATH, "source path"}, {IDC_FOLDER_LABEL, "save folder"}};
    for (const auto& label : labels) {
        SCOPED_TRACE(label.name);
        int reach[2] = {-1, -1};
        const char* names[2] = {"rd", "r&d"};
        for (int i = 0; i < 2; ++i) {
            std::string path = folder_.File(std::string(names[i]) + ".bmp");
            WriteBytes(path, MakeBitmap(BitmapShape{64, 48, 24}));
            currentSettings.DIR = kDestinationFolder;
            std::snprintf(currentSettings.SAVE, sizeof currentSettings.SAVE, "C:\\%s", names[i]);
            MainDialogRunner window(&context_);
            window.Drop({path});
            window.Press(IDC_PANEL_TOGGLE);
            ASSERT_TRUE(window.Visible(label.id));
            AsShown(window);
            ScreenCapture shown = CaptureWindow(GetDlgItem(window.Dialog(), label.id));
            reach[i] = RightmostInk(shown);
            if (i == 1 && reach[1] < reach[0] + 3) Keep(shown, std::string("capture-ampersand-") + label.name);
            window.Press(IDOK);
            window.WaitForEnd();
        }
        ASSERT_GT(reach[0], 0);
        EXPECT_GE(reach[1], reach[0] + 3) << "\"&\" shows no wider than nothing";
    }
}

// After a batch of dropped files the window shows what it shows when its last image is dropped
// alone on a fresh window: its idle look, the buttons back, the title without a counter, the
// fields enabled as the panel state has them, with the panel closed and open.
TEST_F(WindowCaptureTest, AfterADroppedBatchTheWindowLooksAsWithItsLastImageDropped) {
    const std::string first = folder_.File("first.bmp");
    WriteBytes(first, MakeBitmap(BitmapShape{300, 200, 24}));
    for (bool panelOpen : {false, true}) {
        SCOPED_TRACE(panelOpen ? "panel open" : "panel closed");
        ScreenCapture seen;
        {
            MainDialogRunner window(&context_);
            if (panelOpen) window.Press(IDC_PANEL_TOGGLE);
            window.Drop({first, source_});
            ASSERT_TRUE(MainDialogRunner::WaitUntil([&] {
                return context_.batchMode == 0 && window.Text(IDOK) == "終了" && window.Visible(IDC_SPLIT) &&
                       window.Title() == "ビットマップ分割";
            }));
            seen = AsShown(window);
            window.Press(IDOK);
            window.WaitForEnd();
        }
        EXPECT_TRUE(boxes_.Take().empty());
        EXPECT_TRUE(FileExists(folder_.File("photo[05][07].bmp")));  // the batch has cut both
        EXPECT_TRUE(FileExists(folder_.File("first[02][03].bmp")));
        ScreenCapture direct = Direct(Look{kModeSize, panelOpen});
        POINT firstDifference;
        size_t differing = DifferingPixels(seen, direct, &firstDifference);
        EXPECT_EQ(differing, 0u) << differing << " pixels differ, the first at (" << firstDifference.x << ", "
                                 << firstDifference.y << ")";
        if (differing != 0) {
            Keep(seen, std::string("capture-dropped-batch-") + (panelOpen ? "open" : "closed") + "-seen");
            Keep(direct, std::string("capture-dropped-batch-") + (panelOpen ? "open" : "closed") + "-direct");
        }
    }
}

}  // namespace
