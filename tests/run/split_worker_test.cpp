#include "run/split_worker.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/private_commands.h"
#include "app/settings.h"
#include "formats/bmp/bmp_format.h"
#include "formats/image_format.h"
#include "formats/jpeg/jpeg_format.h"
#include "formats/png/png_format.h"
#include "formats/source_load.h"
#include "image/split_plan.h"
#include "platform/files.h"
#include "platform/shell_folders.h"
#include "platform/threads.h"
#include "res/resource_ids.h"
#include "run/progress_bar.h"
#include "run/run_report.h"
#include "tests/support/bitmap_fixture.h"
#include "tests/support/box_catcher.h"
#include "tests/support/kept_settings.h"
#include "tests/support/permissions.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_window.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

const std::string kHeading = "ビットマップを分割しました   \n  photo.bmp\n    ↓\n";
const std::string kGap = "  　　・\n";

std::string Line(const std::string& name) { return "  ◇ " + name + "\n"; }

class SplitWorkerTest : public ::testing::Test {
protected:
    void SetUp() override {
        cancelRequested = 0;
        source_ = folder_.File("photo.bmp");
        WriteBytes(source_, MakeBitmap(BitmapShape{30, 20, 24}));
    }
    void TearDown() override { cancelRequested = 0; }

    // Loads the source with the test window as owner and plans it in block mode.
    void Plan(int32_t columns, int32_t rows) {
        InitSourceImage(&image_);
        ASSERT_EQ(LoadSourceImage(&image_, window_.Handle(), source_.c_str(), 1), 1);
        PlanByBlocks(&image_, columns, rows);
        ASSERT_EQ(image_.planValid, 1);
    }

    // Runs the worker on its thread while this thread serves the window, as the main window
    // would, and returns the report handed over with the end message.
    std::string Run() {
        ThreadHandle worker = StartSplitWorker(&image_);
        EXPECT_NE(worker, nullptr);
        int command = 0;
        intptr_t report = 0;
        EXPECT_TRUE(window_.WaitForCommand(&command, &report));
        EXPECT_EQ(command, CMD_RUN_FINISHED);
        EXPECT_EQ(report, reinterpret_cast<intptr_t>(&runReport));
        JoinThread(worker);
        ShowProgressCount(window_.Handle());  // as the main window does when it handles the end
        return runReport.text;
    }

    KeptSettings settings_{SplitSettings{}};
    TempFolder folder_;
    BoxCatcher boxes_;
    TestWindow window_{IDC_PROGRESS_BAR, IDC_PROGRESS_COUNT};
    SourceImage image_;
    std::string source_;
};

TEST_F(SplitWorkerTest, CutsEveryTileBesideTheSourceAndReportsThem) {
    Plan(3, 2);
    std::string report = Run();
    EXPECT_EQ(report, kHeading + Line("photo[01][01]") + Line("photo[01][02]") + Line("photo[01][03]") +
                          Line("photo[02][01]") + Line("photo[02][02]") + Line("photo[02][03]"));
    EXPECT_EQ(window_.Text(IDC_PROGRESS_COUNT), "6/6");
    EXPECT_EQ(window_.Text(IDC_PROGRESS_BAR), "------");
    EXPECT_EQ(ListFolder(folder_.Path()).size(), 7u);
    EXPECT_EQ(runReport.unsavedTiles, 0);
    EXPECT_TRUE(boxes_.Take().empty());
}

TEST_F(SplitWorkerTest, WritesIntoTheSaveFolderAndElidesLongRuns) {
    std::string out = folder_.File("out");
    ASSERT_TRUE(MakeFolder(out));
    currentSettings.DIR = kDestinationFolder;
    std::strcpy(currentSettings.SAVE, out.c_str());
    Plan(11, 1);
    std::string expected = kHeading;
    for (int i = 1; i <= 7; ++i) expected += Line("photo[0" + std::to_string(i) + "]");
    expected += kGap + kGap + kGap + Line("photo[11]");
    EXPECT_EQ(Run(), expected);
    EXPECT_EQ(ListFolder(out).size(), 11u);
    EXPECT_EQ(ListFolder(folder_.Path()).size(), 2u);  // the source and the folder
}

TEST_F(SplitWorkerTest, AnyOtherDestinationValuePutsTilesBesideTheSource) {
    currentSettings.DIR = 3;
    std::strcpy(currentSettings.SAVE, folder_.File("unused").c_str());
    Plan(2, 1);
    Run();
    EXPECT_EQ(ListFolder(folder_.Path()), (std::vector<std::string>{"photo.bmp", "photo[01].bmp", "photo[02].bmp"}));
}

TEST_F(SplitWorkerTest, AStopBeforeTheFirstTileWritesNothing) {
    Plan(4, 5);
    cancelRequested = 1;
    EXPECT_EQ(Run(), kHeading);
    EXPECT_EQ(window_.Text(IDC_PROGRESS_COUNT), "0/20");
    EXPECT_EQ(window_.Text(IDC_PROGRESS_BAR), std::string(20, '*'));
    EXPECT_EQ(ListFolder(folder_.Path()).size(), 1u);
}

struct StopCase {
    int32_t columns, rows;
    const char* stopAt;    // the progress count whose showing brings the Stop
    std::string report;    // the tile lines after the heading
    size_t filesAfter;     // the source and the tiles written
};

TEST_F(SplitWorkerTest, AStopEndsTheWalkAfterTheCurrentTileWithItsClosingLines) {
    // The Stop arrives while the progress step of a tile is being shown, which is where the
    // window handles it: that tile closes the report (after the three gap lines when the run
    // has more than ten tiles and a tile is listed before it) and no further tile is started.
    const std::string gaps = kGap + kGap + kGap;
    std::string firstSeven;
    for (int i = 1; i <= 7; ++i) firstSeven += Line("photo[01][0" + std::to_string(i) + "]");
    const StopCase cases[] = {
        {5, 4, "3/20", Line("photo[01][01]") + Line("photo[01][02]") + gaps + Line("photo[01][03]"), 4},
        {5, 4, "1/20", Line("photo[01][01]"), 2},  // no gap lines with no tile line above them
        {10, 2, "12/20", firstSeven + gaps + Line("photo[02][02]"), 13},
        {5, 2, "4/10", Line("photo[01][01]") + Line("photo[01][02]") + Line("photo[01][03]") + Line("photo[01][04]"), 5},
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(std::string(c.stopAt) + " of " + std::to_string(c.columns * c.rows));
        for (const std::string& name : ListFolder(folder_.Path()))
            if (name != "photo.bmp") RemoveFile(folder_.File(name).c_str());
        Plan(c.columns, c.rows);
        std::string stopAt = c.stopAt;
        window_.OnTextSet([stopAt](int id, const std::string& text) {
            if (id == IDC_PROGRESS_COUNT && text == stopAt) cancelRequested = 1;
        });
        EXPECT_EQ(Run(), kHeading + c.report);
        window_.OnTextSet(nullptr);
        EXPECT_EQ(window_.Text(IDC_PROGRESS_COUNT), c.stopAt);
        EXPECT_EQ(ListFolder(folder_.Path()).size(), c.filesAfter);
        EXPECT_EQ(runReport.unsavedTiles, 0);  // tiles never attempted are not failures
        cancelRequested = 0;
    }
}

struct TileTypeCase {
    int32_t type;
    const ImageFormat* tiles;  // the format its tiles are written in
    const char* extension;
    const char* closingLine;  // after the tile lines, or null
};

// TYPE chooses the tiles' format: the source's own (0, or its own format named) keeps today's
// tiles and report; another is converted, its tiles named with that format's extension, each
// read back as that format, and the report's last line says so. A conversion whose reader or
// writer this build lacks is not run.
TEST_F(SplitWorkerTest, TheTileTypeChoosesTheTilesFormatTheirNamesAndTheReportsLastLine) {
    const TileTypeCase cases[] = {
        {kTileTypeSource, &kBitmapFormat, ".bmp", nullptr},
        {kTileTypeBmp, &kBitmapFormat, ".bmp", nullptr},
        {7, &kBitmapFormat, ".bmp", nullptr},  // a value not listed is the source's own
        {kTileTypePng, &kPngFormat, ".png", "  ※ PNG形式に変換しました\n"},
        {kTileTypeJpeg, &kJpegFormat, ".jpg", "  ※ JPEG形式に変換しました\n"},
    };
    for (const TileTypeCase& c : cases) {
        SCOPED_TRACE(c.type);
        if (c.tiles != &kBitmapFormat && (kBitmapFormat.openReader == nullptr || c.tiles->encodeTile == nullptr)) {
            std::cout << "[ SKIPPED  ] TYPE " << c.type << ": no BMP reader or " << c.tiles->name << " writer yet\n";
            continue;
        }
        for (const std::string& name : ListFolder(folder_.Path()))
            if (name != "photo.bmp") RemoveFile(folder_.File(name).c_str());
        currentSettings.TYPE = c.type;
        currentSettings.QUAL = 90;
        Plan(2, 1);
        const std::string first = std::string("photo[01]") + c.extension, second = std::string("photo[02]") + c.extension;
        EXPECT_EQ(Run(), kHeading + Line("photo[01]") + Line("photo[02]") + (c.closingLine ? c.closingLine : ""));
        EXPECT_EQ(ListFolder(folder_.Path()), (std::vector<std::string>{"photo.bmp", first, second}));
        for (const std::string& name : {first, second}) {
            const std::vector<uint8_t> head = ReadBytes(folder_.File(name));
            EXPECT_EQ(FormatOfSignature(head.data(), uint32_t(std::min<size_t>(head.size(), kSignatureBytes))), c.tiles)
                << name;
        }
        EXPECT_TRUE(boxes_.Take().empty());
    }
}

TEST_F(SplitWorkerTest, TilesThatCouldNotBeWrittenAreCountedAndTold) {
    Plan(3, 2);
    ASSERT_TRUE(MakeFolder(folder_.File("photo[01][02].bmp")));  // a folder where a tile should go
    std::string report = Run();
    EXPECT_EQ(report, kHeading + Line("photo[01][01]") + Line("photo[01][03]") + Line("photo[02][01]") +
                          Line("photo[02][02]") + Line("photo[02][03]") + "  ※ 保存できなかったファイル: 1\n");
    EXPECT_EQ(runReport.unsavedTiles, 1);
    EXPECT_EQ(window_.Text(IDC_PROGRESS_COUNT), "6/6");
    EXPECT_EQ(window_.Text(IDC_PROGRESS_BAR), "-*----");
}

#ifndef _WIN32
struct ReadOnlyPlace {
    const char* name;
    bool folder;  // the folder beside the source is read-only; else one old tile is
};

// Tiles that permissions keep from being written are counted and told like any other, and
// whatever stood there stays as it was. Permissions bind only an ordinary user (root writes
// anyway): as root the case is skipped, and the tests run once more as a user whom they bind.
TEST_F(SplitWorkerTest, ReadOnlyPlacesKeepWhatTheyHoldAndTheReportSaysSo) {
    const ReadOnlyPlace places[] = {{"read-only folder", true}, {"read-only old tile", false}};
    for (const ReadOnlyPlace& place : places) {
        SCOPED_TRACE(place.name);
        for (const std::string& name : ListFolder(folder_.Path()))
            if (name != "photo.bmp") RemoveFile(folder_.File(name).c_str());
        const std::string oldTile = folder_.File("photo[01][02].bmp");
        const std::vector<uint8_t> oldBytes = {'o', 'l', 'd'};
        if (!place.folder) WriteBytes(oldTile, oldBytes);
        const std::string locked = place.folder ? folder_.Path() : oldTile;
        ASSERT_EQ(chmod(locked.c_str(), place.folder ? 0555 : 0444), 0);
        const bool enforced = access(locked.c_str(), W_OK) != 0;
        std::string report;
        if (enforced) {
            Plan(3, 2);
            report = Run();
        }
        chmod(locked.c_str(), place.folder ? 0755 : 0644);
        if (!enforced) {
            NoteUnenforcedPermissions();
            continue;
        }
        if (place.folder) {
            EXPECT_EQ(report, kHeading + "  ※ 保存できなかったファイル: 6\n");
            EXPECT_EQ(runReport.unsavedTiles, 6);
            EXPECT_EQ(ListFolder(folder_.Path()), std::vector<std::string>{"photo.bmp"});
            EXPECT_EQ(window_.Text(IDC_PROGRESS_COUNT), "0/6");  // no tile processed
        } else {
            EXPECT_EQ(report, kHeading + Line("photo[01][01]") + Line("photo[01][03]") + Line("photo[02][01]") +
                                  Line("photo[02][02]") + Line("photo[02][03]") + "  ※ 保存できなかったファイル: 1\n");
            EXPECT_EQ(runReport.unsavedTiles, 1);
            EXPECT_EQ(ReadBytes(oldTile), oldBytes);
            EXPECT_EQ(ListFolder(folder_.Path()).size(), 7u);
            EXPECT_EQ(window_.Text(IDC_PROGRESS_COUNT), "6/6");
        }
    }
}
#endif

// 165 tiles: the bar (16 characters of 10 tiles) last turns at 160; the last five steps only
// store the count, and the end's handling shows it whole.
TEST_F(SplitWorkerTest, ALongRunEndsWithTheWholeCount) {
    Plan(15, 11);
    Run();
    EXPECT_EQ(window_.Text(IDC_PROGRESS_COUNT), "165/165");
    EXPECT_EQ(window_.Text(IDC_PROGRESS_BAR), std::string(16, '-'));
    EXPECT_EQ(ListFolder(folder_.Path()).size(), 166u);
    EXPECT_EQ(runReport.unsavedTiles, 0);
}

TEST(GetDesktopFolder, NamesAnExistingFolderOrNothing) {
    char desktop[260] = "stale";
    GetDesktopFolder(nullptr, desktop);
#ifdef _WIN32
    EXPECT_STRNE(desktop, "");
#endif
    if (desktop[0] != '\0') {
        TempFolder probe;  // the folder exists: a file can be made in it
        EXPECT_TRUE(FileExists(desktop));
    }
}

#ifndef _WIN32
// Natively the desktop is found through HOME; without one, the run has no folder to write to.
TEST_F(SplitWorkerTest, DesktopDestinationNatively) {
    const char* home = std::getenv("HOME");
    std::string savedHome = home != nullptr ? home : "";
    const char* xdg = std::getenv("XDG_DESKTOP_DIR");
    std::string savedXdg = xdg != nullptr ? xdg : "";
    unsetenv("XDG_DESKTOP_DIR");
    setenv("HOME", folder_.Path().c_str(), 1);
    currentSettings.DIR = kDestinationDesktop;
    Plan(2, 1);

    std::string report = Run();  // no Desktop folder: nothing written, and said so
    EXPECT_EQ(report, kHeading + "  ※ 保存できなかったファイル: 2\n");
    ASSERT_TRUE(MakeFolder(folder_.File("Desktop")));
    Run();
    EXPECT_EQ(ListFolder(folder_.File("Desktop")), (std::vector<std::string>{"photo[01].bmp", "photo[02].bmp"}));

    setenv("HOME", savedHome.c_str(), 1);
    if (!savedXdg.empty()) setenv("XDG_DESKTOP_DIR", savedXdg.c_str(), 1);
}
#endif

}  // namespace
