/*
 * Checks how tiles are named and placed, first as strings alone and then as files on disk. The
 * string tests take an image from ImageWithPlan, which has a path and a plan but no file behind
 * it, and compare the results with tables of cases. The WriteTileTest cases load real bitmaps, cut
 * them with CutOneTile and list the folders afterwards. Indices passed in count from 0, numbers in
 * the names from 1, and the row's bracket comes before the column's.
 */
#include "formats/bmp/bmp_format.h"
#include "formats/bmp/bmp_tiles.h"
#include "formats/jpeg/jpeg_format.h"
#include "formats/png/png_format.h"
#include "formats/source_load.h"
#include "tests/support/one_tile_cut.h"
#include "tiles/tile_names.h"

#include <cstring>
#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "image/split_plan.h"
#include "tests/support/bitmap_fixture.h"
#include "tests/support/box_catcher.h"
#include "tests/support/temp_folder.h"

namespace {

// Fills in by hand what loading would set, so no file is needed. The picture is as many pixels
// wide and high as the plan has columns and rows, which leaves one pixel for each tile and lets a
// case ask for any count. `path` must fit in the image's own buffer, as strcpy does not check.
SourceImage ImageWithPlan(const char* path, int32_t columns, int32_t rows) {
    SourceImage image;
    InitSourceImage(&image);
    std::strcpy(image.path, path);
    image.loaded = 1;
    image.bitsPerPixel = 24;
    image.format = &kBitmapFormat;
    image.width = columns;
    image.height = rows;
    PlanByBlocks(&image, columns, rows);
    return image;
}

// One tile's position in a plan of `columns` by `rows`, and the full path and bare name expected
// for it.
struct PathCase {
    const char* source;
    int32_t columns, rows, column, row;
    const char* folder;  // null: next to the source
    const char* tilePath;
    const char* name;
};

// Column 2, row 1 of a 3 × 2 plan is [02][03]. A direction with a single tile gets no bracket: 12
// × 1 names only the column. The digits follow each direction's own count, so 12 × 150 gives three
// for the row and two for the column. A folder may end in a separator or not, with the same
// result.
const PathCase kPathCases[] = {
    {"C:\\img\\photo.bmp", 3, 2, 0, 0, nullptr, "C:\\img\\photo[01][01].bmp", "photo[01][01]"},
    {"C:\\img\\photo.bmp", 3, 2, 2, 1, nullptr, "C:\\img\\photo[02][03].bmp", "photo[02][03]"},
    {"C:\\img\\photo.bmp", 3, 2, 2, 1, "D:\\out", "D:\\out\\photo[02][03].bmp", "photo[02][03]"},
    {"C:\\img\\photo.bmp", 3, 2, 2, 1, "D:\\out\\", "D:\\out\\photo[02][03].bmp", "photo[02][03]"},
    {"C:\\img\\photo.bmp", 12, 1, 11, 0, nullptr, "C:\\img\\photo[12].bmp", "photo[12]"},
    {"C:\\img\\photo.bmp", 1, 150, 0, 4, nullptr, "C:\\img\\photo[005].bmp", "photo[005]"},
    {"C:\\img\\photo.bmp", 12, 150, 0, 149, nullptr, "C:\\img\\photo[150][01].bmp", "photo[150][01]"},
    {"C:\\img\\PHOTO.BMP", 2, 2, 0, 0, nullptr, "C:\\img\\PHOTO[01][01].BMP", "PHOTO[01][01]"},
    {"C:\\img\\photo.bmpx", 2, 1, 1, 0, nullptr, "C:\\img\\photo[02].bmpx", "photo[02]"},
    {"photo.bmp", 2, 1, 0, 0, nullptr, "photo[01].bmp", "photo[01]"},
    // A name without the format's extension gives tiles the format's usual one.
    {"C:\\img\\photo", 2, 1, 0, 0, nullptr, "C:\\img\\photo[01].bmp", "photo[01]"},
    {"C:\\img\\photo.jpg", 2, 2, 1, 1, "D:\\out", "D:\\out\\photo[02][02].bmp", "photo[02][02]"},
    // "表" ends in the byte 5C, which is no backslash.
    {"C:\\img\\photo.bmp", 2, 1, 0, 0, "D:\\表", "D:\\表\\photo[01].bmp", "photo[01]"},
    {"C:\\img\\photo.bmp", 2, 1, 0, 0, "D:\\表\\", "D:\\表\\photo[01].bmp", "photo[01]"},
};

TEST(MakeTilePath, NamesAndPlacesTiles) {
    for (const PathCase& c : kPathCases) {
        SourceImage image = ImageWithPlan(c.source, c.columns, c.rows);
        // Both buffers start with text that no case expects, so a call that reported success
        // without writing them would fail the comparison.
        char name[kPathBytes] = "stale", path[kPathBytes] = "stale";
        ASSERT_EQ(MakeTilePath(&image, c.column, c.row, c.folder, name, path), 1) << c.tilePath;
        EXPECT_STREQ(path, c.tilePath);
        EXPECT_STREQ(name, c.name);
    }
}

// A source name, the format its content is in, and the extension its tiles must get.
struct ExtensionCase {
    const char* source;
    const ImageFormat* holds;
    const char* tiles;
    const ImageFormat* tileFormat = nullptr;  // the format the tiles are written in; null: the source's
};

// The source's own extension, case kept, when it is one of the format's that the file holds;
// otherwise that format's usual one. Tiles converted into another format than the file holds
// take that format's usual one, whatever the source's name says.
TEST(TileExtension, IsTheSourcesWhenItMatchesWhatTheFileHolds) {
    const ExtensionCase cases[] = {
        {"photo.bmp", &kBitmapFormat, ".bmp"},   {"PHOTO.BMP", &kBitmapFormat, ".BMP"},
        {"photo.bmpx", &kBitmapFormat, ".bmpx"}, {"photo.png", &kBitmapFormat, ".bmp"},
        {"photo.JPG", &kBitmapFormat, ".bmp"},   {"photo.png", &kPngFormat, ".png"},
        {"photo.Png", &kPngFormat, ".Png"},      {"photo.jpg", &kPngFormat, ".png"},
        {"photo.BMP", &kPngFormat, ".png"},      {"photo.jpg", &kJpegFormat, ".jpg"},
        {"photo.jpeg", &kJpegFormat, ".jpeg"},   {"photo.JFIF", &kJpegFormat, ".JFIF"},
        {"photo.jpe", &kJpegFormat, ".jpe"},     {"photo.png", &kJpegFormat, ".jpg"},
        {"photo.bmp", &kJpegFormat, ".jpg"},     {"photo.PNG", &kJpegFormat, ".jpg"},
        // Converted tiles.
        {"photo.bmp", &kBitmapFormat, ".png", &kPngFormat},
        {"PHOTO.BMP", &kBitmapFormat, ".jpg", &kJpegFormat},
        {"photo.png", &kPngFormat, ".bmp", &kBitmapFormat},
        {"photo.png", &kPngFormat, ".jpg", &kJpegFormat},
        {"photo.jpeg", &kJpegFormat, ".png", &kPngFormat},
        {"photo.JPG", &kJpegFormat, ".bmp", &kBitmapFormat},
        {"download.png", &kJpegFormat, ".png", &kPngFormat},  // a JPEG under a PNG name, into PNG
        {"scan.bmp", &kJpegFormat, ".png", &kPngFormat},
        {"photo", &kPngFormat, ".jpg", &kJpegFormat},
        // Tiles of the format the file holds keep the rule above.
        {"PHOTO.BMP", &kBitmapFormat, ".BMP", &kBitmapFormat},
        {"photo.Png", &kPngFormat, ".Png", &kPngFormat},
        {"photo.png", &kJpegFormat, ".jpg", &kJpegFormat},
        {"photo.jpe", &kJpegFormat, ".jpe", &kJpegFormat},
    };
    for (const ExtensionCase& c : cases) {
        SourceImage image = ImageWithPlan(c.source, 2, 1);
        // Replaces the bitmap format that ImageWithPlan sets, so the name and the content can
        // disagree, as in a JPEG called photo.png.
        image.format = c.holds;
        PathParts parts;
        SplitPath(image.path, &parts);
        EXPECT_STREQ(TileExtension(&image, parts.extension, c.tileFormat), c.tiles) << c.source;
        char name[kPathBytes], path[kPathBytes];
        // MakeTilePath takes no tile format, so only the cases without conversion can go through
        // it. The sources have no folder, and neither has the path expected here.
        if (c.tileFormat == nullptr) {
            ASSERT_EQ(MakeTilePath(&image, 1, 0, nullptr, name, path), 1) << c.source;
            EXPECT_EQ(std::string(path), std::string(parts.baseName) + "[02]" + c.tiles) << c.source;
        }
        TileNaming naming;
        // The same rule through the two steps that a run takes: the naming is prepared once, then
        // gives the path of each tile. Here every case takes part, converted or not.
        StartTileNaming(&image, "D:\\out", &naming, c.tileFormat);
        ASSERT_EQ(MakeTilePathFrom(naming, &image, 1, 0, name, path), 1) << c.source;
        EXPECT_EQ(std::string(path), std::string("D:\\out\\") + parts.baseName + "[02]" + c.tiles) << c.source;
        EXPECT_STREQ(name, (std::string(parts.baseName) + "[02]").c_str()) << c.source;
    }
}

// The tile with the 1-based `number` among `count` in one direction, and the bracket it must get.
struct DigitsCase {
    int32_t count, number;
    const char* bracket;
};

// The cases stand on both sides of each change of width: 99 tiles take two digits, 100 take three,
// and so on up to six for 999999. From 1000000 on the padding is back at two digits, so tile 1 is
// [01], while the number 1000000 is still written in full.
const DigitsCase kDigitsCases[] = {
    {2, 1, "[01]"},          {99, 99, "[99]"},         {100, 1, "[001]"},         {100, 100, "[100]"},
    {999, 7, "[007]"},       {1000, 1, "[0001]"},      {9999, 10, "[0010]"},      {10000, 1, "[00001]"},
    {99999, 5, "[00005]"},   {100000, 1, "[000001]"},  {999999, 2, "[000002]"},   {1000000, 1, "[01]"},
    {1000000, 1000000, "[1000000]"},
};

// Each case runs twice, as a single row of `count` columns and as a single column of `count` rows,
// since both directions must follow the same rule.
TEST(MakeTileName, DigitsFollowTheCountOfEachDirection) {
    for (const DigitsCase& c : kDigitsCases) {
        SourceImage columns = ImageWithPlan("p.bmp", c.count, 1);
        char name[kPathBytes];
        ASSERT_EQ(MakeTileName(&columns, c.number - 1, 0, name), 1);
        EXPECT_EQ(std::string(name), std::string("p") + c.bracket) << c.count;
        SourceImage rows = ImageWithPlan("p.bmp", 1, c.count);
        ASSERT_EQ(MakeTileName(&rows, 0, c.number - 1, name), 1);
        EXPECT_EQ(std::string(name), std::string("p") + c.bracket) << c.count;
    }
    // Each direction has its own width: 12 rows take two digits beside the four of 1000 columns.
    SourceImage both = ImageWithPlan("p.bmp", 1000, 12);
    char name[kPathBytes];
    MakeTileName(&both, 999, 11, name);
    EXPECT_STREQ(name, "p[12][1000]");
}

TEST(MakeTilePath, NamesThatDoNotFitAreRefusedNeverCut) {
    // The 8 bytes of "[01][01]" bring the path to 265. The refusal must also empty the name, so
    // that the old text is not taken for a tile's.
    std::string longBase = "C:\\" + std::string(250, 'b') + ".bmp";  // 257 bytes, fits as a source
    SourceImage image = ImageWithPlan(longBase.c_str(), 2, 2);
    char name[kPathBytes] = "stale", path[kPathBytes];
    EXPECT_EQ(MakeTilePath(&image, 0, 0, nullptr, name, path), 0);
    EXPECT_STREQ(name, "");

    // With one bracket of 4 bytes this path comes to 251 and fits beside the source. The same
    // image then fails with the long folder, so it is the folder that makes the difference.
    SourceImage fitsAlone = ImageWithPlan(("C:\\" + std::string(240, 'b') + ".bmp").c_str(), 2, 1);
    EXPECT_EQ(MakeTilePath(&fitsAlone, 0, 0, nullptr, name, path), 1);
    std::string longFolder = "D:\\" + std::string(240, 'f');
    EXPECT_EQ(MakeTilePath(&fitsAlone, 0, 0, longFolder.c_str(), name, path), 0);

    // Here the name is short, a[01], and the folder is what is long: the source has 259 bytes and
    // the tile's path would have 263.
    SourceImage deep = ImageWithPlan(("C:\\" + std::string(250, 'd') + "\\a.bmp").c_str(), 2, 1);
    EXPECT_EQ(MakeTilePath(&deep, 0, 0, nullptr, name, path), 0);

    SourceImage plain = ImageWithPlan("C:\\img\\photo.bmp", 2, 1);
    EXPECT_EQ(MakeTilePath(&plain, 0, 0, "", name, path), 0);  // would land in the current folder
}

// googletest makes a new fixture object for each test, so every test starts with an empty folder
// of its own.
class WriteTileTest : public ::testing::Test {
protected:
    TempFolder folder_;
    BoxCatcher boxes_;
};

TEST_F(WriteTileTest, WritesEveryTileUnderItsNameBesideTheSourceOrInAFolder) {
    std::string source = folder_.File("photo.bmp");
    WriteBytes(source, MakeBitmap(BitmapShape{30, 20, 24}));
    std::string out = folder_.File("out");
    ASSERT_TRUE(MakeFolder(out));
    SourceImage image;
    InitSourceImage(&image);
    ASSERT_EQ(LoadSourceImage(&image, nullptr, source.c_str(), 1), 1);
    // 30 × 20 pixels in tiles of 10 × 10 make 3 columns and 2 rows, six files in each of the two
    // places.
    PlanBySize(&image, 10, 10);
    for (const char* folder : {static_cast<const char*>(nullptr), out.c_str()}) {
        for (int32_t row = 0; row < image.rows; ++row)
            for (int32_t column = 0; column < image.columns; ++column) {
                char name[kPathBytes];
                // Each call is a run of its own, so tiles of the second row also show that a run
                // can walk down past rows it does not cut.
                EXPECT_EQ(CutOneTile(&image, column, row, folder, name), 1);
            }
    }
    std::vector<std::string> tiles = {"photo[01][01].bmp", "photo[01][02].bmp", "photo[01][03].bmp",
                                      "photo[02][01].bmp", "photo[02][02].bmp", "photo[02][03].bmp"};
    EXPECT_EQ(ListFolder(out), tiles);
    // The source's folder also holds the source and the output folder. The list is sorted again
    // because "out" comes before the tiles, and so does "photo.bmp", '.' being a lower byte than
    // '['.
    tiles.push_back("out");
    tiles.push_back("photo.bmp");
    std::sort(tiles.begin(), tiles.end());
    EXPECT_EQ(ListFolder(folder_.Path()), tiles);
    EXPECT_TRUE(boxes_.Take().empty());
}

TEST_F(WriteTileTest, NamesWhoseTrailBytesAreBackslashes) {
    // "表" is 95 5C and "ソ" is 83 5C: neither holds a folder separator.
    std::string sourceFolder = folder_.File("表示ソ");
    ASSERT_TRUE(MakeFolder(sourceFolder));
    std::string source = sourceFolder + kSeparator + "ソ表.bmp";
    WriteBytes(source, MakeBitmap(BitmapShape{20, 10, 24}));
    std::string out = folder_.File("出力表");
    ASSERT_TRUE(MakeFolder(out));
    SourceImage image;
    InitSourceImage(&image);
    ASSERT_EQ(LoadSourceImage(&image, nullptr, source.c_str(), 1), 1);
    PlanBySize(&image, 10, 10);
    char name[kPathBytes];
    // The characters stand in the source's folder, its name and the output folder, so each place
    // where a path is split or joined meets them.
    for (const char* folder : {static_cast<const char*>(nullptr), out.c_str()}) {
        EXPECT_EQ(CutOneTile(&image, 0, 0, folder, name), 1);
        EXPECT_EQ(CutOneTile(&image, 1, 0, folder, name), 1);
        // The name left is that of the second cut, column 1, as both calls write to the same
        // buffer.
        EXPECT_STREQ(name, "ソ表[02]");
    }
    EXPECT_EQ(ListFolder(sourceFolder), (std::vector<std::string>{"ソ表.bmp", "ソ表[01].bmp", "ソ表[02].bmp"}));
    EXPECT_EQ(ListFolder(out), (std::vector<std::string>{"ソ表[01].bmp", "ソ表[02].bmp"}));
}

// An index equal to the count is the first one outside. CutOneTile checks the position and the
// plan before it prepares any naming, so the source need not exist and `name` keeps its text.
TEST_F(WriteTileTest, RefusesPositionsOutsideThePlanLeavingTheName) {
    SourceImage image = ImageWithPlan("C:\\img\\photo.bmp", 3, 2);
    char name[kPathBytes] = "kept";
    EXPECT_EQ(CutOneTile(&image, 3, 0, nullptr, name), 0);
    EXPECT_EQ(CutOneTile(&image, 0, 2, nullptr, name), 0);
    EXPECT_EQ(CutOneTile(&image, -1, 0, nullptr, name), 0);
    // An image that was only initialised has no plan, so even tile (0, 0) is refused.
    SourceImage cleared;
    InitSourceImage(&cleared);
    EXPECT_EQ(CutOneTile(&cleared, 0, 0, nullptr, name), 0);
    EXPECT_STREQ(name, "kept");
}

// The position is inside the plan, so the failure comes from the source that was never written.
// CutOneTile hands the name buffer to CutRunTile alone, so finding the name filled in shows that
// the run got as far as the cut. The empty folder shows that no partial tile is left behind.
TEST_F(WriteTileTest, ASourceThatCannotBeOpenedStillNamesTheTile) {
    SourceImage image = ImageWithPlan((folder_.File("gone.bmp")).c_str(), 3, 2);
    char name[kPathBytes] = "";
    EXPECT_EQ(CutOneTile(&image, 1, 0, nullptr, name), 0);
    EXPECT_STREQ(name, "gone[01][02]");
    EXPECT_EQ(ListFolder(folder_.Path()), std::vector<std::string>{});
}

}  // namespace
