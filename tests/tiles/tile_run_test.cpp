// The walk over a plan, whatever the source's format: what each format's results come to for the
// run as a whole.
#include "tiles/tile_run.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/source_load.h"
#include "image/split_plan.h"
#include "tests/support/bitmap_fixture.h"
#include "tests/support/box_catcher.h"
#include "tests/support/jpeg_fixture.h"
#include "tests/support/png_fixture.h"
#include "tests/support/temp_folder.h"

namespace {

struct Source {
    const char* name;
    std::vector<uint8_t> bytes;
};

std::vector<Source> EveryFormat() {
    PngShape png;
    png.width = 40;
    png.height = 30;
    JpegShape jpeg;
    jpeg.width = 48;
    jpeg.height = 32;
    return {{"photo.bmp", MakeBitmap(BitmapShape{40, 30, 24})},
            {"photo.png", MakePng(png)},
            {"photo.jpg", MakeJpeg(jpeg)}};
}

size_t FilesIn(const std::string& folder) {
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) count += entry.is_regular_file() ? 1 : 0;
    return count;
}

RunTally CutInto(const SourceImage& image, const std::string& folder) {
    TileNaming naming;
    StartTileNaming(&image, folder.c_str(), &naming);
    return CutAllTiles(&image, &naming, nullptr, [](void*, int32_t, int32_t, int, const char*) { return false; },
                       nullptr);
}

// A source changed since it was loaded ends the run at once in every format, with no tile written
// and every tile unsaved, and without a box. Here the file keeps its picture and its header and
// gains one byte after its end: only its stamp (size and last write) tells it from the one loaded.
TEST(TileRun, ASourceChangedSinceItsLoadServesNoTileInAnyFormat) {
    BoxCatcher boxes;
    for (const Source& source : EveryFormat()) {
        SCOPED_TRACE(source.name);
        TempFolder folder;
        const std::string path = folder.File(source.name);
        WriteBytes(path, source.bytes);
        SourceImage image;
        InitSourceImage(&image);
        ASSERT_EQ(LoadSourceImage(&image, nullptr, path.c_str(), 1), 1);
        PlanBySize(&image, 16, 16);
        const int32_t total = image.columns * image.rows;

        // As loaded, every tile is written.
        const std::string tiles = folder.File("tiles");
        std::filesystem::create_directory(tiles);
        RunTally tally = CutInto(image, tiles);
        EXPECT_EQ(tally.failure, 0);
        EXPECT_EQ(tally.written, total);
        EXPECT_EQ(FilesIn(tiles), size_t(total));

        std::vector<uint8_t> longer = source.bytes;
        longer.push_back(0);
        WriteBytes(path, longer);
        const std::string after = folder.File("after");
        std::filesystem::create_directory(after);
        tally = CutInto(image, after);
        EXPECT_EQ(tally.failure, kTileSourceFailed);
        EXPECT_EQ(tally.written, 0);
        EXPECT_EQ(tally.unsaved, total);
        EXPECT_FALSE(tally.stopped);
        EXPECT_EQ(FilesIn(after), 0u);
    }
    EXPECT_TRUE(boxes.Take().empty());
}

}  // namespace
