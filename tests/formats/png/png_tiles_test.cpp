#include "formats/png/png_tiles.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/private_commands.h"
#include "app/settings.h"
#include "image/split_plan.h"
#include "platform/threads.h"
#include "res/resource_ids.h"
#include "run/progress_bar.h"
#include "run/run_report.h"
#include "run/split_worker.h"
#include "tests/support/box_catcher.h"
#include "tests/support/kept_settings.h"
#include "tests/support/png_fixture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_window.h"
#include "tiles/tile_names.h"
#include "tiles/tile_run.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

int Samples(int colorType) { return colorType == 2 ? 3 : colorType == 4 ? 2 : colorType == 6 ? 4 : 1; }

class PngTilesTest : public ::testing::Test {
protected:
    void Load(const PngShape& shape, int32_t tileWidth, int32_t tileHeight) {
        shape_ = shape;
        source_ = folder_.File("photo.png");
        WriteBytes(source_, MakePng(shape));
        InitSourceImage(&image_);
        ASSERT_EQ(LoadSourceImage(&image_, nullptr, source_.c_str(), 0), 1);
        PlanBySize(&image_, tileWidth, tileHeight);
        ASSERT_EQ(image_.planValid, 1);
    }

    // Cuts every tile into `folder` through the PNG path with bands of at most `budget` bytes; the
    // numbers of tiles written and the answer that ended the run (1 when it ran to its end).
    int Cut(const std::string& folder, uint64_t budget, int* last = nullptr, void (*afterRow)(const std::string&) = nullptr) {
        RunStart start;
        start.image = &image_;
        start.bandBudget = budget;
        PngTileRun* run = OpenPngTileRun(start);
        int written = 0, result = 1;
        for (int32_t row = 0; row < image_.rows && result >= 0; ++row) {
            result = PreparePngBand(run, row);
            if (result != kTileWritten) break;
            for (int32_t column = 0; column < image_.columns && result >= 0; ++column) {
                char name[kPathBytes], path[kPathBytes];
                EXPECT_EQ(MakeTilePath(&image_, column, row, folder.c_str(), name, path), 1);
                result = CutPngTile(run, column, row, path);
                written += result == kTileWritten;
            }
            if (afterRow != nullptr) afterRow(source_);
        }
        ClosePngTileRun(run);
        if (last != nullptr) *last = result;
        return written;
    }

    std::string TilePath(const std::string& folder, int32_t column, int32_t row) {
        char name[kPathBytes], path[kPathBytes];
        MakeTilePath(&image_, column, row, folder.c_str(), name, path);
        std::string readable = path;  // the platform takes "\\" for the separator
        for (char& c : readable)
            if (c == '\\') c = kSeparator;
        return readable;
    }

    // Every tile present holds exactly the source's region, in its depth and colour type.
    void ExpectTilesExact(const std::string& folder, int rowsPresent) {
        std::vector<uint8_t> pixels = PngPixels(shape_);
        int bits = Samples(shape_.colorType) * shape_.bitDepth;
        for (int32_t row = 0; row < image_.rows; ++row)
            for (int32_t column = 0; column < image_.columns; ++column) {
                std::vector<uint8_t> file = ReadBytes(TilePath(folder, column, row));
                if (row >= rowsPresent) {
                    EXPECT_TRUE(file.empty()) << column << "," << row;
                    continue;
                }
                DecodedPng tile = DecodePng(file);
                int32_t width = column == image_.columns - 1 ? image_.lastTileWidth : image_.tileWidth;
                int32_t height = row == image_.rows - 1 ? image_.lastTileHeight : image_.tileHeight;
                ASSERT_EQ(tile.width, width) << column << "," << row << " (" << file.size() << " bytes)";
                EXPECT_EQ(tile.height, height);
                EXPECT_EQ(tile.bitDepth, shape_.bitDepth);
                EXPECT_EQ(tile.colorType, shape_.colorType);
                EXPECT_EQ(tile.interlaced, 0);
                EXPECT_EQ(tile.pixels, PackedRegion(pixels, shape_.width, bits, column * image_.tileWidth,
                                                    row * image_.tileHeight, width, height))
                    << column << "," << row;
            }
    }

    TempFolder folder_;
    BoxCatcher boxes_;
    PngShape shape_;
    SourceImage image_;
    std::string source_;
};

// Bands served in slices of columns (down to one column a slice) give the same files as whole
// bands, and every tile holds its region exactly, also where low-depth rows are repacked.
TEST_F(PngTilesTest, SlicedBandsGiveTheSameTilesAsWholeOnes) {
    const struct {
        PngShape shape;
        int32_t tileWidth, tileHeight;
    } cases[] = {
        {{61, 17, 8, 2}, 16, 5},  {{61, 17, 1, 0}, 7, 4},  {{33, 9, 2, 3}, 5, 3},  {{33, 9, 4, 0}, 3, 2},
        {{29, 11, 16, 6}, 8, 4},  {{29, 11, 16, 4}, 28, 10}, {{29, 11, 8, 2, true}, 6, 5},
        {{40, 6, 8, 3}, 1, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "depth " << c.shape.bitDepth << " type " << c.shape.colorType << " "
                                        << c.shape.width << "x" << c.shape.height);
        Load(c.shape, c.tileWidth, c.tileHeight);
        const uint64_t budgets[] = {kBandBudgetBytes, 1, uint64_t(c.tileHeight) * 20};
        std::vector<std::vector<uint8_t>> first;
        for (uint64_t budget : budgets) {
            std::string folder = folder_.File("cut-" + std::to_string(budget) + "-" + std::to_string(c.shape.width) +
                                              "-" + std::to_string(c.shape.bitDepth) + "-" +
                                              std::to_string(c.shape.colorType));
            ASSERT_TRUE(MakeFolder(folder));
            EXPECT_EQ(Cut(folder, budget), image_.columns * image_.rows);
            ExpectTilesExact(folder, image_.rows);
            std::vector<std::vector<uint8_t>> files;
            for (int32_t row = 0; row < image_.rows; ++row)
                for (int32_t column = 0; column < image_.columns; ++column)
                    files.push_back(ReadBytes(TilePath(folder, column, row)));
            if (first.empty())
                first = files;
            else
                EXPECT_TRUE(files == first) << "budget " << budget;
        }
    }
    EXPECT_TRUE(boxes_.Take().empty());
}

#ifndef _WIN32
// A source cut short while it is read: the tiles of the bands before stay whole, nothing more is
// written, and the run ends. (Under Wine only a Linux process could shorten the open file.)
TEST_F(PngTilesTest, ASourceShortenedDuringTheRunEndsItAfterWholeTiles) {
    Load(PngShape{512, 512, 8, 2, false, 7}, 128, 64);  // stored rows: about 768 KiB
    std::string folder = folder_.File("tiles");
    ASSERT_TRUE(MakeFolder(folder));
    static bool cut;
    cut = false;
    int last = 0;
    int written = Cut(folder, kBandBudgetBytes, &last, [](const std::string& source) {
        if (!cut) {
            ASSERT_EQ(truncate(source.c_str(), 400 * 1024), 0);
        }
        cut = true;
    });
    EXPECT_EQ(last, kTileSourceFailed);
    EXPECT_GE(written, 4);
    EXPECT_LT(written, 32);
    EXPECT_EQ(written % 4, 0) << "a band's tiles are encoded before any is written";
    ExpectTilesExact(folder, written / 4);
}
#endif

// Through the worker: a source whose image data ends early gives the tiles before the damage, and
// the report counts the rest unsaved; the progress stops at the tiles written.
TEST_F(PngTilesTest, TheWorkerCountsTheTilesADamagedSourceCannotGiveAsUnsaved) {
    KeptSettings settings{SplitSettings{}};
    cancelRequested = 0;
    TestWindow window{IDC_PROGRESS_BAR, IDC_PROGRESS_COUNT};
    shape_ = PngShape{200, 200, 8, 2};
    source_ = folder_.File("photo.png");
    std::vector<uint8_t> file = MakePng(shape_);  // stored rows: 601 bytes each
    file.resize(601 * 130);  // the file ends within row 130; the decoder reads 8 KiB at a time
    WriteBytes(source_, file);
    InitSourceImage(&image_);
    ASSERT_EQ(LoadSourceImage(&image_, window.Handle(), source_.c_str(), 1), 1);
    PlanBySize(&image_, 100, 50);  // 2 columns, 4 rows; rows 0 and 1 decodable
    ThreadHandle worker = StartSplitWorker(&image_);
    int command = 0;
    intptr_t report = 0;
    ASSERT_TRUE(window.WaitForCommand(&command, &report));
    JoinThread(worker);
    EXPECT_EQ(std::string(runReport.text), "画像を分割しました   \n  photo.png\n    ↓\n"
                                           "  ◇ photo[01][01]\n  ◇ photo[01][02]\n  ◇ photo[02][01]\n"
                                           "  ◇ photo[02][02]\n  ※ 元の画像が読めなくなったため、以降は分割していません\n"
                                           "  ※ 保存できなかったファイル: 4\n");
    EXPECT_EQ(runReport.unsavedTiles, 4);
    EXPECT_EQ(window.Text(IDC_PROGRESS_COUNT), "4/8");
    ExpectTilesExact(folder_.Path(), 2);
    EXPECT_TRUE(boxes_.Take().empty());
}

}  // namespace
