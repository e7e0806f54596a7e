#include "formats/png/png_tiles.h"
#include "formats/png/png_run_probe.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "app/private_commands.h"
#include "app/settings.h"
#include "formats/source_load.h"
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
#include <sys/stat.h>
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

    void Load(const std::vector<uint8_t>& file, int32_t tileWidth, int32_t tileHeight) {
        source_ = folder_.File("photo.png");
        WriteBytes(source_, file);
        InitSourceImage(&image_);
        ASSERT_EQ(LoadSourceImage(&image_, nullptr, source_.c_str(), 0), 1);
        PlanBySize(&image_, tileWidth, tileHeight);
        ASSERT_EQ(image_.planValid, 1);
    }

    // Cuts every tile into `folder` through the PNG path with bands of at most `budget` bytes; the
    // number of tiles written and the answer that ended the run (1 when it ran to its end; a tile
    // not written does not end it).
    int Cut(const std::string& folder, uint64_t budget, int* last = nullptr, void (*afterRow)(const std::string&) = nullptr) {
        RunStart start;
        start.image = &image_;
        start.bandBudget = budget;
        start.stop = &stop_;
        start.earlyTilesHeldBytes = heldBytes_;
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
        held_ = PngRunHeld(run);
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
                int32_t width = TileWidthAt(&image_, column);
                int32_t height = TileHeightAt(&image_, row);
                ASSERT_EQ(tile.width, width) << column << "," << row << " (" << file.size() << " bytes)";
                EXPECT_EQ(tile.height, height);
                EXPECT_EQ(tile.bitDepth, shape_.bitDepth);
                EXPECT_EQ(tile.colorType, shape_.colorType);
                EXPECT_EQ(tile.interlaced, 0);
                EXPECT_EQ(tile.pixels, PackedRegion(pixels, shape_.width, bits, TileLeftAt(&image_, column),
                                                    TileTopAt(&image_, row), width, height))
                    << column << "," << row;
            }
    }

    TempFolder folder_;
    BoxCatcher boxes_;
    PngShape shape_;
    SourceImage image_;
    std::string source_;
    PngRunHolding held_;
    // The tiles kept in memory while a large source is verified; 0: every one under a temporary name.
    uint64_t heldBytes_ = kUnverifiedTilesHeldBytes;
    std::atomic<int32_t> stop_{0};
};

// The files in `folder`.
int FilesIn(const std::string& folder) {
    int count = 0;
    for (const std::string& name : ListFolder(folder)) count += name != "." && name != "..";
    return count;
}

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
        // Interlaced, one row high: its last passes hold no rows.
        {{13, 1, 8, 2, true}, 5, 1},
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
            // The band keeps to the budget, but holds one tile column at least.
            const int64_t bits = Samples(c.shape.colorType) * c.shape.bitDepth;
            const uint64_t oneColumn = uint64_t((int64_t(c.tileWidth) * bits + 7) / 8 + 1) * uint64_t(c.tileHeight);
            if (!c.shape.interlaced) {
                EXPECT_LE(held_.bandBytes, std::max(budget, oneColumn)) << "budget " << budget;
            }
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
// A source cut short while it is read, after it was verified: the tiles of the bands before stay
// whole, nothing more is written, and the run ends. (Under Wine only a Linux process could
// shorten the open file.)
TEST_F(PngTilesTest, ASourceShortenedDuringTheRunEndsItAfterWholeTiles) {
    // The encoding threads decode bands ahead of the writer by at most their window of tiles
    // (twice the threads, or a band's tiles and the threads): the picture is tall enough that
    // what they can have read when the first row is written stays well before the cut, at half
    // the file, whatever the machine's cores.
    const int32_t bandsAhead = (2 * ProcessorCount() + 4) / 4 + 2;
    const int32_t bands = 4 * bandsAhead + 8;
    Load(PngShape{512, 64 * bands, 8, 2, false, 7}, 128, 64);  // 4 tiles a band
    std::string folder = folder_.File("tiles");
    ASSERT_TRUE(MakeFolder(folder));
    static bool cut;
    cut = false;
    int last = 0;
    int written = Cut(folder, kBandBudgetBytes, &last, [](const std::string& source) {
        if (!cut) {
            struct stat status;
            ASSERT_EQ(stat(source.c_str(), &status), 0);
            ASSERT_EQ(truncate(source.c_str(), status.st_size / 2), 0);
        }
        cut = true;
    });
    EXPECT_EQ(last, kTileSourceFailed) << "a source that fails after its first tile was not damaged at the start";
    EXPECT_GE(written, 4);
    EXPECT_LT(written, 4 * bands);
    EXPECT_EQ(written % 4, 0) << "a band is decoded whole before any of its tiles is written";
    ExpectTilesExact(folder, written / 4);
}
#endif

// The files in `folder` under the temporary names of tiles written before the verification ended.
int TemporaryFilesIn(const std::string& folder) {
    int count = 0;
    for (const std::string& name : ListFolder(folder)) count += name.rfind("~tolvek-", 0) == 0;
    return count;
}

// A damaged source gives no tile at all, with whole bands and with slices: the run answers
// kTileSourceDamaged before its first tile. A large one, whose tiles are written under temporary
// names before the damage is found, leaves none of them either.
TEST_F(PngTilesTest, ADamagedSourceGivesNoTile) {
    const struct {
        PngShape shape;
        uint64_t budget;
        uint64_t heldBytes;
    } sources[] = {{{200, 200, 8, 2}, kBandBudgetBytes, kUnverifiedTilesHeldBytes},
                   {{200, 200, 8, 2}, 1, kUnverifiedTilesHeldBytes},
                   {kLargePngShape, kBandBudgetBytes, kUnverifiedTilesHeldBytes},
                   {kLargePngShape, kBandBudgetBytes, 0}};
    for (const char* kind : kDamagedPngKinds) {
        for (const auto& source : sources) {
            const uint64_t budget = source.budget;
            heldBytes_ = source.heldBytes;
            SCOPED_TRACE(testing::Message() << kind << ", " << source.shape.width << " wide, budget " << budget
                                            << ", held in memory up to " << heldBytes_);
            Load(DamagedPng(kind, source.shape), source.shape.width > 200 ? 256 : 100, 50);
            std::string folder = folder_.File(std::string("damaged-") + std::to_string(budget) + "-" +
                                              std::to_string(source.shape.width) + "-" + std::to_string(heldBytes_) +
                                              "-" + kind);
            ASSERT_TRUE(MakeFolder(folder));
            int last = 0;
            EXPECT_EQ(Cut(folder, budget, &last), 0);
            EXPECT_EQ(last, kTileSourceDamaged);
            EXPECT_EQ(FilesIn(folder), 0);
        }
    }
    EXPECT_TRUE(boxes_.Take().empty());
}

// A large source is cut whole, its tiles kept while it is verified (in memory, and every one under
// a temporary name): each takes its own name, a tile whose name is taken by a folder is counted
// unsaved (its temporary file removed), and nothing else is left in the folder.
TEST_F(PngTilesTest, ALargeSourceIsCutWholeThroughTemporaryNames) {
    Load(kLargePngShape, 256, 256);  // 7 × 7 tiles
    for (uint64_t held : {kUnverifiedTilesHeldBytes, uint64_t(0)}) {
        SCOPED_TRACE(held);
        heldBytes_ = held;
        std::string folder = folder_.File("large-" + std::to_string(held));
        ASSERT_TRUE(MakeFolder(folder));
        ASSERT_TRUE(MakeFolder(TilePath(folder, 3, 2)));
        EXPECT_EQ(Cut(folder, kBandBudgetBytes), 7 * 7 - 1);
        EXPECT_EQ(FilesIn(folder), 7 * 7);
        EXPECT_EQ(TemporaryFilesIn(folder), 0);
        std::vector<uint8_t> pixels = PngPixels(shape_);
        for (int32_t row = 0; row < image_.rows; ++row)
            for (int32_t column = 0; column < image_.columns; ++column) {
                if (row == 2 && column == 3) continue;
                DecodedPng tile = DecodePng(ReadBytes(TilePath(folder, column, row)));
                int32_t width = TileWidthAt(&image_, column), height = TileHeightAt(&image_, row);
                ASSERT_EQ(tile.width, width) << column << "," << row;
                EXPECT_TRUE(tile.pixels == PackedRegion(pixels, shape_.width, 24, column * 256, row * 256, width, height))
                    << column << "," << row;
            }
    }
    EXPECT_TRUE(boxes_.Take().empty());
}

// A large source whose tiles cannot be written early (here none can be written at all) waits for
// its verification without them: every tile is counted unsaved, and a damaged one is refused.
TEST_F(PngTilesTest, ALargeSourceWhoseTilesCannotBeWrittenIsVerifiedWithoutThem) {
    heldBytes_ = 0;  // kept in files only, which cannot be written
    Load(kLargePngShape, 256, 256);
    int last = 0;
    EXPECT_EQ(Cut(folder_.File("no-such-folder"), kBandBudgetBytes, &last), 0);
    EXPECT_EQ(last, kTileNotWritten);
    EXPECT_EQ(FilesIn(folder_.Path()), 1) << "only the source";
    std::vector<uint8_t> damaged = DamagedPng("a row of an unknown filter, every checksum right", kLargePngShape);
    Load(damaged, 256, 256);
    EXPECT_EQ(Cut(folder_.File("no-such-folder"), kBandBudgetBytes, &last), 0);
    EXPECT_EQ(last, kTileSourceDamaged);
    EXPECT_TRUE(boxes_.Take().empty());
}

// A stop while a large source is verified, once tiles are written under temporary names, leaves
// no file; where the verification ends before the stop comes, the run writes every tile (the
// worker, not the run, reads the stop between tiles). Either way no temporary file is left.
TEST_F(PngTilesTest, AStopDuringTheVerificationLeavesNoFile) {
    heldBytes_ = 0;  // the stop comes once a tile is under a temporary name
    Load(kLargePngShape, 128, 128);  // 14 × 14 tiles
    std::string folder = folder_.File("stopped");
    ASSERT_TRUE(MakeFolder(folder));
    std::atomic<int32_t> cutEnded{0};
    std::thread stopper([&] {
        while (cutEnded == 0 && TemporaryFilesIn(folder) == 0) std::this_thread::yield();
        stop_ = 1;
    });
    int last = 0;
    int written = Cut(folder, kBandBudgetBytes, &last);
    cutEnded = 1;
    stopper.join();
    EXPECT_EQ(TemporaryFilesIn(folder), 0);
    if (written == 0) {
        EXPECT_EQ(last, kTileStopped);
        EXPECT_EQ(FilesIn(folder), 0);
    } else {
        EXPECT_EQ(written, 14 * 14);
        ExpectTilesExact(folder, image_.rows);
    }
}

// A source written again since it was loaded is refused at the first tile, with no tile written:
// one of another size or depth, and one of the same size and depth that holds another picture.
TEST_F(PngTilesTest, ASourceChangedSinceTheLoadIsRefused) {
    PngShape otherPicture{200, 200, 8, 2};
    otherPicture.seed = 7;
    const PngShape replacements[] = {{201, 200, 8, 2}, {200, 200, 16, 2}, {200, 200, 8, 6}, otherPicture};
    for (const PngShape& replacement : replacements) {
        Load(PngShape{200, 200, 8, 2}, 100, 50);
        WriteBytes(source_, MakePng(replacement));
        std::string folder = folder_.File("changed-" + std::to_string(replacement.width) + "-" +
                                          std::to_string(replacement.bitDepth) + "-" +
                                          std::to_string(replacement.colorType) + "-" +
                                          std::to_string(replacement.seed));
        ASSERT_TRUE(MakeFolder(folder));
        int last = 0;
        EXPECT_EQ(Cut(folder, kBandBudgetBytes, &last), 0);
        EXPECT_EQ(last, kTileSourceFailed);
        EXPECT_EQ(FilesIn(folder), 0);
    }
}

// A tile whose file cannot be created is counted unsaved, and the run goes on to every other tile.
TEST_F(PngTilesTest, ATileThatCannotBeWrittenIsCountedUnsaved) {
    Load(PngShape{40, 30, 8, 2}, 20, 10);
    TileNaming naming;
    std::string missing = folder_.File("no-such-folder");
    StartTileNaming(&image_, missing.c_str(), &naming);
    struct Seen {
        std::vector<int> results;
    } seen;
    RunTally tally = CutAllTiles(&image_, &naming, nullptr,
                                 [](void* data, int32_t, int32_t, int result, const char*) {
                                     static_cast<Seen*>(data)->results.push_back(result);
                                     return false;
                                 },
                                 &seen);
    EXPECT_EQ(tally.written, 0);
    EXPECT_EQ(tally.unsaved, 6);
    EXPECT_EQ(tally.failure, 0);
    EXPECT_EQ(seen.results, std::vector<int>(6, kTileNotWritten));
}

// Tiles carry a 2 MiB colour profile and the background colour; however many tiles a band has,
// the encoding threads hold at most twice their number of tiles ahead of the writer.
TEST_F(PngTilesTest, ALargeProfileIsCarriedWithFewTilesHeldAtOnce) {
    PngShape shape{2000, 40, 8, 2};
    shape.iccpBytes = 2u << 20;
    shape.background = true;
    Load(shape, 10, 40);  // 200 tiles in one band
    std::string folder = folder_.File("profile");
    ASSERT_TRUE(MakeFolder(folder));
    EXPECT_EQ(Cut(folder, kBandBudgetBytes), 200);
    ExpectTilesExact(folder, 1);
    size_t largest = 0;
    const std::vector<uint8_t> profile = PngProfile(shape);
    for (int32_t column = 0; column < image_.columns; column += 37) {
        std::vector<uint8_t> file = ReadBytes(TilePath(folder, column, 0));
        largest = std::max(largest, file.size());
        DecodedPng tile = DecodePng(file);
        EXPECT_TRUE(tile.iccp == profile) << column;
        EXPECT_TRUE(tile.hasBackground) << column;
    }
    EXPECT_EQ(held_.window, 2 * ProcessorCount());
    EXPECT_GE(held_.mostTilesAhead, 1);
    EXPECT_LE(held_.mostTilesAhead, held_.window);
    EXPECT_LE(held_.mostEncodedBytes, size_t(held_.window) * (largest + 4096));
}

// Through the worker: a source whose image data ends early gives no tile, and the report counts
// every tile unsaved.
TEST_F(PngTilesTest, TheWorkerWritesNoTileOfADamagedSource) {
    KeptSettings settings{SplitSettings{}};
    cancelRequested = 0;
    TestWindow window{IDC_PROGRESS_BAR, IDC_PROGRESS_COUNT};
    shape_ = PngShape{200, 200, 8, 2};
    source_ = folder_.File("photo.png");
    std::vector<uint8_t> file = MakePng(shape_);  // stored rows: 601 bytes each
    file.resize(601 * 130);  // the file ends within row 130: rows 0 to 99 would decode
    WriteBytes(source_, file);
    InitSourceImage(&image_);
    ASSERT_EQ(LoadSourceImage(&image_, window.Handle(), source_.c_str(), 1), 1);
    PlanBySize(&image_, 100, 50);  // 2 columns, 4 rows; rows 0 and 1 decodable
    ThreadHandle worker = StartSplitWorker(&image_);
    int command = 0;
    intptr_t report = 0;
    ASSERT_TRUE(window.WaitForCommand(&command, &report));
    JoinThread(worker);
    // Refused whole, as a load refuses it: the window tells the format's refusal instead of the
    // report, and no tile counts as unsaved.
    EXPECT_EQ(runReport.sourceTrouble, kTileSourceDamaged);
    EXPECT_EQ(runReport.unsavedTiles, 0);
    EXPECT_EQ(window.Text(IDC_PROGRESS_COUNT), "0/8");
    EXPECT_EQ(FilesIn(folder_.Path()), 1) << "only the source";
}

}  // namespace
