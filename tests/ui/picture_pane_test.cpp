// The picture pane of the real window, as the screen shows it: the window is driven as a user
// drives it and the pane is copied from the screen's pixels; what the test finds there (the
// picture's place, the grid's lines, the hatched tiles) is compared with the image and the plan,
// never with what the code meant to draw. The sources are made by ImageMagick and Pillow
// (tests/ui/pane_fixtures.py) in the folder that TOLVEK_PANE_FIXTURES names; without it the
// tests are skipped (tests/ui/pane_at_dpi.sh makes them and runs these tests at a DPI).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/settings.h"
#include "formats/image_format.h"
#include "res/resource_ids.h"
#include "run/split_worker.h"
#include "tests/support/box_catcher.h"
#include "tests/support/kept_settings.h"
#include "tests/support/temp_folder.h"
#include "tests/ui/support/display_scale.h"
#include "tests/ui/support/main_dialog_runner.h"
#include "tests/ui/support/screen_capture.h"

namespace {

const uint32_t kBlack = 0x000000, kWhite = 0xffffff;
const uint32_t kHatchDark = 0xc00000;      // the stripes of a tile encoded again
const uint32_t kHatchLight = 0xffe000;
const uint32_t kWaitingPicture = 0xc0c0c0;  // where no row of the picture has come yet

struct Rect {
    int left = 0, top = 0, width = 0, height = 0;
};

// The pane's client area as the screen shows it.
struct PaneShot {
    ScreenCapture pixels;
    POINT origin = {};  // its top-left corner on the screen
    uint32_t At(int x, int y) const { return pixels.pixels[size_t(y) * pixels.width + x]; }
};

PaneShot ShootPane(HWND dialog) {
    HWND pane = GetDlgItem(dialog, IDC_PREVIEW_PANE);
    ScreenCapture whole = CaptureWindow(pane);
    RECT window, client;
    GetWindowRect(pane, &window);
    GetClientRect(pane, &client);
    POINT corner = {0, 0};
    ClientToScreen(pane, &corner);
    PaneShot shot;
    shot.origin = corner;
    shot.pixels.width = client.right;
    shot.pixels.height = client.bottom;
    const int dx = corner.x - window.left, dy = corner.y - window.top;
    for (int y = 0; y < client.bottom; ++y)
        for (int x = 0; x < client.right; ++x)
            shot.pixels.pixels.push_back(whole.pixels[size_t(y + dy) * whole.width + x + dx]);
    return shot;
}

// The picture: every pixel that is not the pane's own background (its corner's colour).
Rect PictureIn(const PaneShot& shot) {
    const uint32_t background = shot.At(0, 0);
    int left = shot.pixels.width, top = shot.pixels.height, right = -1, bottom = -1;
    for (int y = 0; y < shot.pixels.height; ++y)
        for (int x = 0; x < shot.pixels.width; ++x)
            if (shot.At(x, y) != background) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    if (right < 0) return Rect{};
    return Rect{left, top, right - left + 1, bottom - top + 1};
}

int CountColour(const PaneShot& shot, const Rect& area, uint32_t colour) {
    int count = 0;
    for (int y = area.top; y < area.top + area.height; ++y)
        for (int x = area.left; x < area.left + area.width; ++x)
            if (shot.At(x, y) == colour) ++count;
    return count;
}

// The grid's lines across the picture, found as runs of columns (or rows) that are black over
// nine tenths of the picture at least; each line given by where its dark part ends, counted from
// the picture's edge: that is the tile edge it stands for.
std::vector<int> DarkLines(const PaneShot& shot, const Rect& picture, bool columns) {
    std::vector<int> lines;
    const int length = columns ? picture.height : picture.width;
    const int across = columns ? picture.width : picture.height;
    bool inRun = false;
    for (int i = 0; i <= across; ++i) {
        int dark = 0;
        if (i < across)
            for (int j = 0; j < length; ++j)
                if ((columns ? shot.At(picture.left + i, picture.top + j) : shot.At(picture.left + j, picture.top + i)) ==
                    kBlack)
                    ++dark;
        bool line = i < across && dark * 10 >= length * 9;
        if (inRun && !line) lines.push_back(i);
        inRun = line;
    }
    return lines;
}

// The plan's inner edges in image pixels, scaled to a side of the picture `shown` pixels long.
std::vector<int> ExpectedLines(const std::vector<int64_t>& edges, int imageSize, int shown) {
    std::vector<int> lines;
    for (int64_t edge : edges) lines.push_back(int(std::lround(double(edge) * shown / imageSize)));
    return lines;
}

std::vector<int64_t> RegularEdges(int tile, int imageSize) {
    std::vector<int64_t> edges;
    for (int64_t at = tile; at < imageSize; at += tile) edges.push_back(at);
    return edges;
}

void ExpectLinesNear(const std::vector<int>& found, const std::vector<int>& expected, const char* what) {
    ASSERT_EQ(found.size(), expected.size()) << what;
    for (size_t i = 0; i < found.size(); ++i) EXPECT_NEAR(found[i], expected[i], 1) << what << " line " << i;
}

// The picture's own colour near (x, y): the first pixel around it that no line or stripe covers.
uint32_t PictureColourNear(const PaneShot& shot, int x, int y) {
    for (int radius = 0; radius < 6; ++radius)
        for (int dy = -radius; dy <= radius; ++dy)
            for (int dx = -radius; dx <= radius; ++dx) {
                int px = x + dx, py = y + dy;
                if (px < 0 || py < 0 || px >= shot.pixels.width || py >= shot.pixels.height) continue;
                uint32_t pixel = shot.At(px, py);
                if (pixel != kBlack && pixel != kWhite && pixel != kHatchDark && pixel != kHatchLight) return pixel;
            }
    return kBlack;
}

// Puts the pointer at (x, y) on the screen and waits until the window has named what is there;
// Wine refuses the move now and then while a window that has just come up is not yet active, so
// it is asked again until the pointer is there.
bool PointAt(MainDialogRunner& window, int x, int y, const std::string& line) {
    return MainDialogRunner::WaitUntil([&] {
        SetCursorPos(x, y);
        POINT pointer;
        GetCursorPos(&pointer);
        return pointer.x == x && pointer.y == y && window.Text(IDC_PREVIEW_NAME) == line;
    }, 10000);
}

uint32_t Channel(uint32_t pixel, int shift) { return (pixel >> shift) & 0xff; }
bool Near(uint32_t pixel, uint32_t want, int tolerance) {
    for (int shift : {0, 8, 16})
        if (std::abs(int(Channel(pixel, shift)) - int(Channel(want, shift))) > tolerance) return false;
    return true;
}

class PicturePaneTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* fixtures = std::getenv("TOLVEK_PANE_FIXTURES");
        if (fixtures == nullptr || fixtures[0] == '\0') GTEST_SKIP() << "TOLVEK_PANE_FIXTURES names no folder";
        fixtures_ = fixtures;
        std::memset(&context_, 0, sizeof context_);
        cancelRequested = 0;
        SetCursorPos(0, 0);  // off the window
    }

    // A copy of fixture `name` in the test's folder, so that nothing is written beside the fixtures.
    std::string Source(const std::string& name) {
        std::string path = folder_.File(name);
        WriteBytes(path, ReadBytes(fixtures_ + "\\" + name));
        return path;
    }

    // The pane once the whole picture has come and the screen shows what `ready` looks for (the
    // lines of a new plan, say): the display shows a repaint a little after the window's thread
    // has made it, so the screen is read until it does.
    static PaneShot Settled(MainDialogRunner& window, const std::function<bool(const PaneShot&)>& ready = nullptr) {
        PaneShot shot;
        EXPECT_TRUE(MainDialogRunner::WaitUntil([&] {
            SendMessageA(window.Dialog(), WM_NULL, 0, 0);
            shot = ShootPane(window.Dialog());
            Rect picture = PictureIn(shot);
            return picture.width > 0 && CountColour(shot, picture, kWaitingPicture) == 0 &&
                   (ready == nullptr || ready(shot));
        }, 20000));
        return shot;
    }

    // The pane once its grid shows `columns` and `rows` lines.
    static PaneShot SettledToGrid(MainDialogRunner& window, size_t columns, size_t rows) {
        return Settled(window, [&](const PaneShot& shot) {
            Rect picture = PictureIn(shot);
            return DarkLines(shot, picture, true).size() == columns && DarkLines(shot, picture, false).size() == rows;
        });
    }

    static void Keep(const PaneShot& shot, const std::string& name) {
        char folder[MAX_PATH] = "";
        GetCurrentDirectoryA(sizeof folder, folder);
        WriteCapture(shot.pixels, std::string(folder) + "\\pane-" + name + ".bmp");
    }

    KeptSettings settings_{kWindowTestSettings};
    TempFolder folder_;
    BoxCatcher boxes_;
    AppContext context_;
    std::string fixtures_;
};

// A 1200 × 800 photo (the gradient from #406080 at the top to #c0a060 at the bottom) shows at
// its 3 : 2 proportions, centred, with a line at every edge of the 100 × 100 plan; after a field
// changes, the lines stand at the new plan's edges. Both looks of the window show it.
TEST_F(PicturePaneTest, ThePictureShowsAtItsProportionsWithTheGridAtThePlansEdges) {
    const std::string photo = Source("photo.jpg");
    for (bool open : {false, true}) {
        SCOPED_TRACE(open ? "panel open" : "panel closed");
        currentSettings.DEVW = currentSettings.DEVH = 100;
        MainDialogRunner window(&context_);
        if (open) window.Press(IDC_PANEL_TOGGLE);
        window.Drop({photo});
        PaneShot shot = SettledToGrid(window, 11, 7);
        Rect picture = PictureIn(shot);
        Keep(shot, open ? "photo-open" : "photo-closed");
        ASSERT_GT(picture.width, 0);
        EXPECT_NEAR(double(picture.width) / picture.height, 1.5, 1.5 / picture.height + 0.01);
        // Centred, and as large as the pane allows.
        EXPECT_LE(std::abs(picture.left - (shot.pixels.width - picture.left - picture.width)), 1);
        EXPECT_LE(std::abs(picture.top - (shot.pixels.height - picture.top - picture.height)), 1);
        EXPECT_TRUE(picture.width == shot.pixels.width || picture.height == shot.pixels.height);
        // The photo itself: its top and bottom rows, away from the lines.
        EXPECT_TRUE(Near(PictureColourNear(shot, picture.left + 3, picture.top + 1), 0x406080, 24));
        EXPECT_TRUE(Near(PictureColourNear(shot, picture.left + 3, picture.top + picture.height - 2), 0xc0a060, 24));

        ExpectLinesNear(DarkLines(shot, picture, true), ExpectedLines(RegularEdges(100, 1200), 1200, picture.width),
                        "columns");
        ExpectLinesNear(DarkLines(shot, picture, false), ExpectedLines(RegularEdges(100, 800), 800, picture.height),
                        "rows");

        // Tiles 300 wide: three inner column edges; the rows stay.
        window.Type(open ? IDC_SIZE_WIDTH : IDC_QUICK_FIRST, "300");
        EXPECT_EQ(window.Text(IDC_SPLIT_SUMMARY), "[ 4 ] x [ 8 ]");
        shot = SettledToGrid(window, 3, 7);
        Keep(shot, open ? "photo-300-open" : "photo-300-closed");
        ExpectLinesNear(DarkLines(shot, picture, true), ExpectedLines(RegularEdges(300, 1200), 1200, picture.width),
                        "columns after the change");
        ExpectLinesNear(DarkLines(shot, picture, false), ExpectedLines(RegularEdges(100, 800), 800, picture.height),
                        "rows after the change");
        // A narrower last column: 500 gives 500, 500 and 200.
        window.Type(open ? IDC_SIZE_WIDTH : IDC_QUICK_FIRST, "500");
        shot = SettledToGrid(window, 2, 7);
        ExpectLinesNear(DarkLines(shot, picture, true), ExpectedLines({500, 1000}, 1200, picture.width),
                        "columns of 500");
        // No plan: no line, and the pane says so.
        window.Type(open ? IDC_SIZE_WIDTH : IDC_QUICK_FIRST, "1200");
        window.Type(open ? IDC_SIZE_HEIGHT : IDC_QUICK_SECOND, "800");
        EXPECT_EQ(window.Text(IDC_PREVIEW_PANE), "今の設定では分割できません");
        shot = SettledToGrid(window, 0, 0);
        EXPECT_TRUE(DarkLines(shot, picture, true).empty());
        EXPECT_TRUE(DarkLines(shot, picture, false).empty());
    }
    EXPECT_TRUE(boxes_.Take().empty());
}

TEST_F(PicturePaneTest, WithNoImageThePaneSaysSo) {
    MainDialogRunner window(&context_);
    EXPECT_EQ(window.Text(IDC_PREVIEW_PANE), "画像が読み込まれていません");
    EXPECT_TRUE(window.Visible(IDC_PREVIEW_PANE));
    EXPECT_FALSE(window.Visible(IDC_PREVIEW_SNAP));
    EXPECT_EQ(window.Text(IDC_PREVIEW_COUNTS), "");
    // Some text is drawn: the pane is not all background.
    SendMessageA(window.Dialog(), WM_NULL, 0, 0);
    UpdateWindow(GetDlgItem(window.Dialog(), IDC_PREVIEW_PANE));
    PaneShot shot = ShootPane(window.Dialog());
    Keep(shot, "no-image");
    EXPECT_GT(PictureIn(shot).width, 0);
}

// A phone photo stored lying on its side with EXIF orientation 6 (made by Pillow): the pane shows
// it upright, 400 × 600, its blue quadrant at the top left.
TEST_F(PicturePaneTest, ATurnedPhoneShotShowsUpright) {
    currentSettings.DEVW = currentSettings.DEVH = 200;
    currentSettings.TYPE = kTileTypePng;  // no tile kept lossless, so no hatch over the picture
    MainDialogRunner window(&context_);
    window.Drop({Source("turned.jpg")});
    EXPECT_EQ(window.Text(IDC_SOURCE_SIZE), "400 x 600");
    PaneShot shot = SettledToGrid(window, 1, 2);
    Keep(shot, "turned");
    Rect picture = PictureIn(shot);
    ASSERT_GT(picture.height, 0);
    EXPECT_NEAR(double(picture.width) / picture.height, 400.0 / 600.0, 1.0 / picture.height + 0.01);
    const uint32_t blue = 0x2850c8, grey = 0x969696;
    const int quarterX = picture.width / 4, quarterY = picture.height / 4;
    const struct {
        int x, y;
        uint32_t colour;
    } probes[] = {{quarterX, quarterY, blue},
                  {3 * quarterX, quarterY, grey},
                  {quarterX, 3 * quarterY, grey},
                  {3 * quarterX, 3 * quarterY, grey}};
    for (const auto& probe : probes)
        EXPECT_TRUE(Near(PictureColourNear(shot, picture.left + probe.x, picture.top + probe.y), probe.colour, 24))
            << probe.x << ", " << probe.y << ": " << std::hex << shot.At(picture.left + probe.x, picture.top + probe.y);
    // The plan of 200 × 200 tiles over the upright picture: one column edge, two row edges.
    ExpectLinesNear(DarkLines(shot, picture, true), ExpectedLines({200}, 400, picture.width), "columns");
    ExpectLinesNear(DarkLines(shot, picture, false), ExpectedLines({200, 400}, 600, picture.height), "rows");
}

// JPEG tiles of a JPEG whose blocks are 16 × 16 (4:2:0): a tile is cut lossless when its column
// and its row start on the grid. With 100 × 100 tiles that is columns 0, 4 and 8 and rows 0 and 4,
// so 6 of 96 tiles; the other 90 are hatched on the screen. The snap button types 96 × 96, on the
// grid: every tile lossless, no hatch, the button gone, and nothing cut until 分割 is pressed.
TEST_F(PicturePaneTest, TheTilesEncodedAgainAreHatchedAndTheSnapPutsThemOnTheGrid) {
    const std::string photo = Source("photo.jpg");
    MainDialogRunner window(&context_);
    window.Drop({photo});
    PaneShot shot = Settled(window, [](const PaneShot& shown) { return CountColour(shown, PictureIn(shown), kHatchDark) > 0; });
    Keep(shot, "marks");
    EXPECT_EQ(window.Text(IDC_PREVIEW_COUNTS), "無劣化 6\n再圧縮 90");
    EXPECT_TRUE(window.Visible(IDC_PREVIEW_SNAP));
    Rect picture = PictureIn(shot);
    std::vector<int> columns = DarkLines(shot, picture, true), rows = DarkLines(shot, picture, false);
    ASSERT_EQ(columns.size(), 11u);
    ASSERT_EQ(rows.size(), 7u);
    // Each tile's inside, away from its lines, holds the hatch's dark stripe or none of it.
    const int margin = 2 * AtDisplayDpi(1) + 1;
    for (int row = 0; row < 8; ++row) {
        for (int column = 0; column < 12; ++column) {
            int left = column == 0 ? 0 : columns[column - 1], right = column == 11 ? picture.width : columns[column];
            int top = row == 0 ? 0 : rows[row - 1], bottom = row == 7 ? picture.height : rows[row];
            Rect inside{picture.left + left + margin, picture.top + top + margin, right - left - 2 * margin,
                        bottom - top - 2 * margin};
            const bool lossless = (column * 100) % 16 == 0 && (row * 100) % 16 == 0;
            EXPECT_EQ(CountColour(shot, inside, kHatchDark) > 0, !lossless) << "tile " << row << ", " << column;
        }
    }

    window.Click(IDC_PREVIEW_SNAP);
    EXPECT_EQ(window.Text(IDC_QUICK_FIRST), "96");
    EXPECT_EQ(window.Text(IDC_QUICK_SECOND), "96");
    EXPECT_EQ(currentSettings.DEVW, 96);
    EXPECT_EQ(currentSettings.DEVH, 96);
    EXPECT_EQ(window.Text(IDC_SPLIT_SUMMARY), "[ 13 ] x [ 9 ]");
    EXPECT_EQ(window.Text(IDC_PREVIEW_COUNTS), "無劣化 117\n再圧縮 0");
    EXPECT_FALSE(window.Visible(IDC_PREVIEW_SNAP));
    EXPECT_NE(GetFocus(), GetDlgItem(window.Dialog(), IDC_PREVIEW_SNAP));
    shot = SettledToGrid(window, 12, 8);
    Keep(shot, "snapped");
    EXPECT_EQ(CountColour(shot, picture, kHatchDark), 0);
    ExpectLinesNear(DarkLines(shot, picture, true), ExpectedLines(RegularEdges(96, 1200), 1200, picture.width),
                    "columns of 96");
    EXPECT_EQ(ListFolder(folder_.Path()).size(), 1u) << "nothing is cut by the snap";

    // Into PNG tiles nothing is kept lossless: no hatch, no counts, no button.
    window.Type(IDC_QUICK_FIRST, "100");
    window.Press(IDC_PANEL_TOGGLE);
    window.Click(IDC_TILE_TYPE_PNG);
    EXPECT_EQ(window.Text(IDC_PREVIEW_COUNTS), "");
    EXPECT_FALSE(window.Visible(IDC_PREVIEW_SNAP));
    shot = SettledToGrid(window, 11, 8);
    EXPECT_EQ(CountColour(shot, picture, kHatchDark), 0);
}

// In block mode the snap types the counts, here into the open panel's edits: 3 × 3 blocks of the
// 1200 × 800 photo are 400 × 266, and 266 rows are off the 16-pixel grid; 2 rows of 400 are on it,
// as are the 3 columns of 400.
TEST_F(PicturePaneTest, InBlockModeTheSnapTypesTheNearestCountsIntoTheOpenPanel) {
    currentSettings.MODE = kModeBlock;
    currentSettings.DEVX = currentSettings.DEVY = 3;
    MainDialogRunner window(&context_);
    window.Press(IDC_PANEL_TOGGLE);
    window.Drop({Source("photo.jpg")});
    EXPECT_EQ(window.Text(IDC_PREVIEW_COUNTS), "無劣化 3\n再圧縮 6");
    ASSERT_TRUE(window.Visible(IDC_PREVIEW_SNAP));
    window.Click(IDC_PREVIEW_SNAP);
    EXPECT_EQ(window.Text(IDC_BLOCK_COLUMNS), "3");
    EXPECT_EQ(window.Text(IDC_BLOCK_ROWS), "2");
    EXPECT_EQ(currentSettings.DEVY, 2);
    EXPECT_EQ(window.Text(IDC_SPLIT_SUMMARY), "400 x 400");
    EXPECT_EQ(window.Text(IDC_PREVIEW_COUNTS), "無劣化 6\n再圧縮 0");
    EXPECT_FALSE(window.Visible(IDC_PREVIEW_SNAP));
    PaneShot shot = SettledToGrid(window, 2, 1);
    EXPECT_EQ(CountColour(shot, PictureIn(shot), kHatchDark), 0);
}

// The pointer over a tile shows the name that the run would give it and its size; off the
// pane the line is empty again.
TEST_F(PicturePaneTest, TheTileUnderThePointerShowsItsNameAndSize) {
    currentSettings.DEVW = 500;  // columns of 500, 500 and 200
    currentSettings.DEVH = 300;  // rows of 300, 300 and 200
    MainDialogRunner window(&context_);
    window.Drop({Source("photo.jpg")});
    SetForegroundWindow(window.Dialog());
    PaneShot shot = Settled(window);
    Rect picture = PictureIn(shot);
    const struct {
        double x, y;  // in image pixels
        const char* line;
    } points[] = {{250, 150, "photo[01][01].jpg  500 × 300"},
                  {750, 450, "photo[02][02].jpg  500 × 300"},
                  {1100, 700, "photo[03][03].jpg  200 × 200"},
                  {1100, 100, "photo[01][03].jpg  200 × 300"}};
    for (const auto& point : points) {
        EXPECT_TRUE(PointAt(window, shot.origin.x + picture.left + int(point.x * picture.width / 1200),
                            shot.origin.y + picture.top + int(point.y * picture.height / 800), point.line))
            << point.line << ": " << window.Text(IDC_PREVIEW_NAME);
    }
    // A field changed under a still pointer names the tile of the new plan there.
    window.Type(IDC_QUICK_FIRST, "1000");
    EXPECT_TRUE(MainDialogRunner::WaitUntil(
        [&] { return window.Text(IDC_PREVIEW_NAME) == "photo[01][02].jpg  200 × 300"; }, 10000))
        << window.Text(IDC_PREVIEW_NAME);
    EXPECT_TRUE(PointAt(window, 0, 0, "")) << window.Text(IDC_PREVIEW_NAME);
}

// A JPEG cut off half-way is accepted by its header, and its picture's decode finds the damage:
// it is refused in one box with the format's text, and the image loaded before it comes back,
// picture and all.
TEST_F(PicturePaneTest, ADamageFoundByThePictureRefusesTheImageAndTheOneBeforeComesBack) {
    const std::string photo = Source("photo.jpg"), cut = Source("cut.jpg");
    MainDialogRunner window(&context_);
    window.Drop({photo});
    Settled(window);
    window.Drop({cut});
    std::vector<CaughtBox> taken;
    ASSERT_TRUE(MainDialogRunner::WaitUntil([&] {
        std::vector<CaughtBox> more = boxes_.Take();
        taken.insert(taken.end(), more.begin(), more.end());
        return !taken.empty();
    }));
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].caption, "エラー");
    const ImageFormat* jpeg = FormatForExtension(".jpg");
    ASSERT_NE(jpeg, nullptr);
    EXPECT_EQ(taken[0].text, jpeg->damagedRefusal);
    EXPECT_EQ(window.Text(IDC_SOURCE_PATH), photo);
    EXPECT_EQ(window.Text(IDC_SOURCE_SIZE), "1200 x 800");
    PaneShot shot = Settled(window);
    Rect picture = PictureIn(shot);
    EXPECT_TRUE(Near(PictureColourNear(shot, picture.left + 3, picture.top + picture.height - 2), 0xc0a060, 24));
    EXPECT_TRUE(boxes_.Take().empty());

    // With no image before it, the window has none afterwards.
    MainDialogRunner fresh(&context_);
    fresh.Drop({cut});
    ASSERT_TRUE(MainDialogRunner::WaitUntil([&] { return !boxes_.Take().empty(); }));
    EXPECT_TRUE(MainDialogRunner::WaitUntil([&] { return fresh.Text(IDC_SOURCE_PATH).empty(); }));
    EXPECT_EQ(fresh.Text(IDC_PREVIEW_PANE), "画像が読み込まれていません");
}

}  // namespace
