// The byte sizes, and the source and split displays on the real main dialog template.
#include "ui/info_displays.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "app/settings.h"
#include "formats/image_format.h"
#include "formats/source_load.h"
#include "res/resource_ids.h"
#include "tests/support/bitmap_fixture.h"
#include "tests/support/box_catcher.h"
#include "tests/support/temp_folder.h"
#include "tests/ui/support/template_dialog.h"
#include "ui/byte_size.h"

namespace {

// U+2500 three times in code page 932.
const char kNoPlan[] = "\x84\x9F\x84\x9F\x84\x9F";

// --- FormatByteSize --------------------------------------------------------------------------

struct ByteSizeCase {
    // A double, because the cases run past 32 bits, up to 2^53, and below zero.
    double bytes;
    const char* text;
};

// The unit is chosen from the exact value, and the rounding to one decimal comes after: 30000 /
// 1024 = 29.297 gives "29.3KB". A negative value is below 1024 whatever its magnitude, so it stays
// in whole bytes.
TEST(FormatByteSize, WholeBytesBelow1024ThenOneDecimalOfTheLargestUnitBelow1024) {
    // Powers of two are exact in a double, so the cases at a unit and one byte under it test the
    // boundary itself.
    const double kilo = 1024, mega = kilo * 1024, giga = mega * 1024, tera = giga * 1024;
    const ByteSizeCase cases[] = {
        {0, "0B"},
        {1, "1B"},
        {1023, "1023B"},
        {1024, "1.0KB"},
        {1536, "1.5KB"},
        {30000, "29.3KB"},
        {921600, "900.0KB"},
        {1048575, "1024.0KB"},  // just under a unit shows as 1024.0 of the one below
        {mega, "1.0MB"},
        {2.5 * mega, "2.5MB"},
        {giga - 1, "1024.0MB"},
        {giga, "1.0GB"},
        {30000.0 * 30000 * 3, "2.5GB"},
        {tera, "1.0TB"},
        {2048 * tera, "2048.0TB"},  // no unit above TB
        {9007199254740992.0, "8192.0TB"},
        {-921600, "-921600B"},
    };
    for (const ByteSizeCase& c : cases) {
        char text[kByteSizeTextBytes];
        // The buffer starts with no terminating zero in it, so the comparison can succeed only if
        // FormatByteSize writes its own.
        std::memset(text, 'x', sizeof text);
        FormatByteSize(c.bytes, text);
        EXPECT_STREQ(text, c.text) << c.bytes;
    }
}

// --- ShowSourceInfo --------------------------------------------------------------------------

SourceImage Loaded(int32_t width, int32_t height, int32_t bitsPerPixel, const char* path = "C:\\img\\photo.bmp") {
    // Builds a record by hand, without a file, setting only the fields these tests need.
    // InitSourceImage must come first, as it would otherwise undo them. The path copy stops one
    // byte short of the array, so the last byte keeps what InitSourceImage left there.
    SourceImage image;
    InitSourceImage(&image);
    image.loaded = 1;
    image.width = width;
    image.height = height;
    image.bitsPerPixel = bitsPerPixel;
    std::strncpy(image.path, path, sizeof image.path - 1);
    return image;
}

// A top-down file as the load leaves it: its rows counted without the sign.
SourceImage TopDown(int32_t width, int32_t height, int32_t bitsPerPixel) {
    // The height stays positive and only the flag differs, so the displays must show the same
    // texts as for the bottom-up image of that size.
    SourceImage image = Loaded(width, height, bitsPerPixel);
    image.topDown = 1;
    return image;
}

struct SourceCase {
    SourceImage image;
    const char* size;
    const char* caption;
};

TEST(ShowSourceInfo, ShowsPathSizeAndPixelBytesOrNothing) {
    SourceImage none;
    InitSourceImage(&none);
    // The bytes are width x height x bytes per pixel, without row padding: 640 x 480 x 3 = 921600
    // is 900.0KB, and a single 24-bit pixel is 3B where a padded row would give 4. 30000 x 30000 x
    // 3 = 2.7 billion does not fit a signed 32-bit integer, so that case fails if the product is
    // taken in one.
    const SourceCase cases[] = {
        {Loaded(640, 480, 24), "640 x 480", "  選択画像サイズ： [900.0KB]  "},
        {none, "", ""},
        {Loaded(640, 480, 32, "C:\\画像\\表.bmp"), "640 x 480", "  選択画像サイズ： [1.2MB]  "},
        {TopDown(640, 480, 24), "640 x 480", "  選択画像サイズ： [900.0KB]  "},
        {Loaded(30000, 30000, 24), "30000 x 30000", "  選択画像サイズ： [2.5GB]  "},
        {Loaded(1, 1, 24), "1 x 1", "  選択画像サイズ： [3B]  "},
        {none, "", ""},
    };
    // One dialog for all: an empty record must clear what the one before showed.
    TemplateDialog dialog;
    for (const SourceCase& c : cases) {
        SCOPED_TRACE(c.size);
        ShowSourceInfo(dialog.Handle(), &c.image);
        EXPECT_EQ(dialog.Text(IDC_SOURCE_PATH), c.image.loaded ? c.image.path : "");
        EXPECT_EQ(dialog.Text(IDC_SOURCE_SIZE), c.size);
        EXPECT_EQ(dialog.Text(IDC_SOURCE_GROUP), c.caption);
    }
}

// --- ShowSplitInfo ---------------------------------------------------------------------------

struct SplitCase {
    const char* name;
    SourceImage image;
    SplitSettings settings;
    const char* summary;
    // Also decides the planValid expected below: 1 with a caption, 0 without.
    const char* caption;  // empty: no plan
    int32_t columns, rows;
};

SplitSettings Request(int32_t mode, int32_t w, int32_t h, int32_t x, int32_t y) {
    return SplitSettings{w, h, x, y, mode, kDestinationSource, "", 0, 90};
}

TEST(ShowSplitInfo, ShowsTheGridOrTheTileSizeWithTheTileBytesOrThePlaceholder) {
    SourceImage none;
    InitSourceImage(&none);
    const SourceImage photo = Loaded(640, 480, 24);
    // Size mode rounds the grid up: 640 / 100 gives 7 columns and 480 / 100 gives 5 rows, with
    // tiles of 100 x 100 x 3 = 30000 bytes, 29.3KB. Block mode rounds the tile down: 640 / 3 gives
    // 213, and 213 x 160 x 3 = 102240 bytes is 99.8KB, where rows padded to four bytes would give
    // 100.0KB. A grid of a single tile counts as no plan in either mode.
    const SplitCase cases[] = {
        {"size 100 x 100", photo, Request(kModeSize, 100, 100, 2, 2), "[ 7 ] x [ 5 ]", "  分割画像サイズ： [29.3KB]  ",
         7, 5},
        {"size 640 x 480, one tile", photo, Request(kModeSize, 640, 480, 2, 2), kNoPlan, "", 0, 0},
        {"block 2 x 2", photo, Request(kModeBlock, 100, 100, 2, 2), "320 x 240", "  分割画像サイズ： [225.0KB]  ", 2, 2},
        {"block 1 x 1", photo, Request(kModeBlock, 100, 100, 1, 1), kNoPlan, "", 0, 0},
        // The requested width, not the image's 640, makes the tile's bytes.
        {"size 1000 x 100", photo, Request(kModeSize, 1000, 100, 2, 2), "[ 1 ] x [ 5 ]",
         "  分割画像サイズ： [293.0KB]  ", 1, 5},
        {"size 1000 x 1000", photo, Request(kModeSize, 1000, 1000, 2, 2), kNoPlan, "", 0, 0},
        // The regular tile, not the wider last column or the taller last row.
        {"block 3 x 3", photo, Request(kModeBlock, 100, 100, 3, 3), "213 x 160", "  分割画像サイズ： [99.8KB]  ", 3, 3},
        {"negative width", photo, Request(kModeSize, -5, 100, 2, 2), kNoPlan, "", 0, 0},
        {"any other mode is block mode", photo, Request(7, 100, 100, 2, 2), "320 x 240",
         "  分割画像サイズ： [225.0KB]  ", 2, 2},
        {"block columns above the width", photo, Request(kModeBlock, 100, 100, 641, 2), kNoPlan, "", 0, 0},
        {"32 bits", Loaded(640, 480, 32), Request(kModeSize, 100, 100, 2, 2), "[ 7 ] x [ 5 ]",
         "  分割画像サイズ： [39.1KB]  ", 7, 5},
        {"no image, size mode", none, Request(kModeSize, 100, 100, 2, 2), kNoPlan, "", 0, 0},
        {"top-down image", TopDown(640, 480, 24), Request(kModeSize, 100, 100, 2, 2), "[ 7 ] x [ 5 ]",
         "  分割画像サイズ： [29.3KB]  ", 7, 5},
        {"no image, block mode", none, Request(kModeBlock, 100, 100, 2, 2), kNoPlan, "", 0, 0},
    };
    // One dialog for all, valid and invalid plans in turn: no plan must clear the display.
    TemplateDialog dialog;
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy, because PlanForSettings writes the plan into the record and the case table is
        // const.
        SourceImage image = c.image;
        currentSettings = c.settings;
        // Must run before ShowSplitInfo, which shows the plan found in the record. ShowSplitInfo
        // is passed no settings, so the case's settings are put in the global rather than handed
        // to the planner alone.
        PlanForSettings(&image, currentSettings);
        ShowSplitInfo(dialog.Handle(), &image);
        EXPECT_EQ(dialog.Text(IDC_SPLIT_SUMMARY), c.summary);
        EXPECT_EQ(dialog.Text(IDC_SPLIT_GROUP), c.caption);
        // The plan is left in the record, valid or cleared, for the start check.
        EXPECT_EQ(image.planValid, c.caption[0] != '\0' ? 1 : 0);
        EXPECT_EQ(image.columns, c.columns);
        EXPECT_EQ(image.rows, c.rows);
    }
}

// Plans the same record twice, unlike the table above, where each case starts from a fresh copy:
// what the first plan left in the record must go as well as what the dialog showed.
TEST(ShowSplitInfo, ReplacesAPlanThatTheNewSettingsNoLongerGive) {
    TemplateDialog dialog;
    SourceImage image = Loaded(640, 480, 24);
    currentSettings = Request(kModeSize, 100, 100, 2, 2);
    PlanForSettings(&image, currentSettings);
    ShowSplitInfo(dialog.Handle(), &image);
    // Stops here if the first plan failed, since the checks below would then pass without anything
    // having been replaced.
    ASSERT_EQ(image.planValid, 1);
    // A zero tile width gives no grid, so the 7 x 5 plan has to be cleared, its columns included.
    currentSettings.DEVW = 0;
    PlanForSettings(&image, currentSettings);
    ShowSplitInfo(dialog.Handle(), &image);
    EXPECT_EQ(image.planValid, 0);
    EXPECT_EQ(image.columns, 0);
    EXPECT_EQ(dialog.Text(IDC_SPLIT_SUMMARY), kNoPlan);
    EXPECT_EQ(dialog.Text(IDC_SPLIT_GROUP), "");
}

// A loaded source of the format that takes `extension`, whose reader serves `layout`.
SourceImage OfFormat(const char* extension, int32_t bitsPerPixel, PixelLayout layout) {
    SourceImage image = Loaded(640, 480, bitsPerPixel);
    image.format = FormatForExtension(extension);
    image.layout = layout;
    return image;
}

struct TileBytesCase {
    const char* name;
    SourceImage image;
    const char* bytes[5];  // the tile's bytes for TYPE 0 (the source's format), 1 BMP, 2 PNG, 3 JPEG, and 9
};

// A tile of the source's own format counts at the source's depth; one of another format at the
// depth that format writes the reader's pixels at: a BMP 24 bits, or 32 with alpha; a PNG the
// layout's own (16-bit samples kept); a JPEG 24 bits, or 8 for grey. Any TYPE not listed is the
// source's format. The source's own byte size never changes.
TEST(ShowSplitInfo, TheTileBytesFollowTheTilesFormat) {
    const TileBytesCase cases[] = {
        {"BMP 24 bits", OfFormat(".bmp", 24, kPixelsRgb8), {"29.3KB", "29.3KB", "29.3KB", "29.3KB", "29.3KB"}},
        {"BMP 32 bits with alpha", OfFormat(".bmp", 32, kPixelsRgba8),
         {"39.1KB", "39.1KB", "39.1KB", "29.3KB", "39.1KB"}},
        {"PNG 1-bit grey", OfFormat(".png", 1, kPixelsGrey8), {"1.2KB", "29.3KB", "1.2KB", "9.8KB", "1.2KB"}},
        {"PNG 8-bit grey and alpha", OfFormat(".png", 16, kPixelsRgba8),
         {"19.5KB", "39.1KB", "19.5KB", "29.3KB", "19.5KB"}},
        {"PNG 16-bit RGB", OfFormat(".png", 48, kPixelsRgb16), {"58.6KB", "29.3KB", "58.6KB", "29.3KB", "58.6KB"}},
        {"PNG 16-bit grey", OfFormat(".png", 16, kPixelsGrey16), {"19.5KB", "29.3KB", "19.5KB", "9.8KB", "19.5KB"}},
        {"JPEG colour", OfFormat(".jpg", 24, kPixelsRgb8), {"29.3KB", "29.3KB", "29.3KB", "29.3KB", "29.3KB"}},
        {"JPEG grey", OfFormat(".jpg", 24, kPixelsGrey8), {"29.3KB", "29.3KB", "9.8KB", "29.3KB", "29.3KB"}},
    };
    const int32_t types[] = {kTileTypeSource, kTileTypeBmp, kTileTypePng, kTileTypeJpeg, 9};
    TemplateDialog dialog;
    for (const TileBytesCase& c : cases) {
        for (size_t t = 0; t < 5; ++t) {
            SCOPED_TRACE(std::string(c.name) + ", TYPE " + std::to_string(types[t]));
            SourceImage image = c.image;
            currentSettings = Request(kModeSize, 100, 100, 2, 2);
            currentSettings.TYPE = types[t];
            PlanForSettings(&image, currentSettings);
            ShowSplitInfo(dialog.Handle(), &image);
            EXPECT_EQ(dialog.Text(IDC_SPLIT_GROUP), std::string("  分割画像サイズ： [") + c.bytes[t] + "]  ");
            EXPECT_EQ(dialog.Text(IDC_SPLIT_SUMMARY), "[ 7 ] x [ 5 ]");
        }
    }
    // Block mode counts the regular tile (320 × 240) at the same depth.
    const struct {
        SourceImage image;
        int32_t type;
        const char* bytes;
    } blocks[] = {{OfFormat(".png", 1, kPixelsGrey8), kTileTypeJpeg, "75.0KB"},
                  {OfFormat(".png", 1, kPixelsGrey8), kTileTypeBmp, "225.0KB"},
                  {OfFormat(".bmp", 32, kPixelsRgba8), kTileTypeJpeg, "225.0KB"},
                  {OfFormat(".png", 48, kPixelsRgb16), kTileTypeSource, "450.0KB"}};
    for (const auto& c : blocks) {
        SCOPED_TRACE(std::string("block mode, ") + c.bytes);
        SourceImage image = c.image;
        currentSettings = Request(kModeBlock, 100, 100, 2, 2);
        currentSettings.TYPE = c.type;
        PlanForSettings(&image, currentSettings);
        ShowSplitInfo(dialog.Handle(), &image);
        EXPECT_EQ(dialog.Text(IDC_SPLIT_SUMMARY), "320 x 240");
        EXPECT_EQ(dialog.Text(IDC_SPLIT_GROUP), std::string("  分割画像サイズ： [") + c.bytes + "]  ");
    }
}

// The worked example end to end, from a real file through the loader.
TEST(InfoDisplays, ALoadedBitmapShowsItsSizeAndItsSplit) {
    TempFolder folder;
    std::string path = folder.File("photo.bmp");
    WriteBytes(path, MakeBitmap(BitmapShape{640, 480, 24}));
    // Set up before the load, so that the check at the end covers message boxes from the load as
    // well as from the displays.
    BoxCatcher boxes;
    TemplateDialog dialog;
    SourceImage image;
    InitSourceImage(&image);
    // An assertion, because without a loaded image every later check would fail for the same
    // reason. From here the record holds what the loader read, not fields filled in by hand.
    ASSERT_EQ(LoadSourceImage(&image, reinterpret_cast<WindowHandle>(dialog.Handle()), path.c_str(), 1), 1);
    currentSettings = Request(kModeSize, 100, 100, 2, 2);
    ShowSourceInfo(dialog.Handle(), &image);
    PlanForSettings(&image, currentSettings);
    ShowSplitInfo(dialog.Handle(), &image);
    EXPECT_EQ(dialog.Text(IDC_SOURCE_PATH), path);
    EXPECT_EQ(dialog.Text(IDC_SOURCE_SIZE), "640 x 480");
    EXPECT_EQ(dialog.Text(IDC_SOURCE_GROUP), "  選択画像サイズ： [900.0KB]  ");
    EXPECT_EQ(dialog.Text(IDC_SPLIT_SUMMARY), "[ 7 ] x [ 5 ]");
    EXPECT_EQ(dialog.Text(IDC_SPLIT_GROUP), "  分割画像サイズ： [29.3KB]  ");
    EXPECT_TRUE(boxes.Take().empty());
}

}  // namespace
