#include "ui/dialog_layout.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include <commctrl.h>
#include <gtest/gtest.h>

#include "app/settings.h"
#include "formats/image_format.h"
#include "res/resource_ids.h"
#include "tests/support/kept_settings.h"
#include "tests/ui/support/display_scale.h"
#include "tests/ui/support/template_dialog.h"

namespace {

// A control's place in the dialog's client area, in pixels.
RECT PlaceOf(HWND dialog, int id) {
    RECT rect;
    GetWindowRect(GetDlgItem(dialog, id), &rect);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// The places below are read from a dialog made from the template and not laid out since: the
// numbers themselves are the template's (and its check's), never repeated here.
bool Same(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The panel's controls that can take the focus.
const int kPanelControls[] = {IDC_MODE_SIZE,     IDC_MODE_BLOCK,      IDC_DEST_SOURCE,        IDC_DEST_DESKTOP,
                              IDC_DEST_FOLDER,   IDC_FOLDER_LABEL,    IDC_FOLDER_SELECT,      IDC_SIZE_WIDTH,
                              IDC_SIZE_WIDTH_SPIN, IDC_SIZE_HEIGHT,   IDC_SIZE_HEIGHT_SPIN,   IDC_BLOCK_COLUMNS,
                              IDC_BLOCK_COLUMNS_SPIN, IDC_BLOCK_ROWS, IDC_BLOCK_ROWS_SPIN,    IDC_TILE_TYPE_SOURCE,
                              IDC_TILE_TYPE_BMP,   IDC_TILE_TYPE_PNG, IDC_TILE_TYPE_JPEG,     IDC_JPEG_QUALITY,
                              IDC_JPEG_QUALITY_SPIN};

// The controls of the top area, which the collapsed window shows.
const int kTopControls[] = {IDC_SOURCE_PATH,   IDC_PROGRESS_COUNT, IDC_PROGRESS_BAR,  IDC_SOURCE_GROUP,
                            IDC_SPLIT_GROUP,   IDC_SOURCE_SELECT,  IDC_SOURCE_SIZE,   IDC_SPLIT_SUMMARY,
                            IDC_QUICK_FIRST,   IDC_TIMES_LABEL,    IDC_QUICK_SECOND,  IDC_SPLIT,
                            IDOK,              IDC_PANEL_TOGGLE};

// The picture pane's band, which both looks show below the rest.
const int kPaneBand[] = {IDC_PREVIEW_PANE, IDC_PREVIEW_COUNTS, IDC_PREVIEW_SNAP, IDC_PREVIEW_NAME};

bool InPaneBand(int id) {
    for (int band : kPaneBand)
        if (band == id) return true;
    return false;
}

// Where the shown controls end and the hidden ones begin, from the dialog's own windows (frames
// and labels included; the info list, never shown, and the pane's band left out).
struct ShownBands {
    LONG shownBottom = 0;
    LONG hiddenTop = LONG_MAX;
};

BOOL CALLBACK AddToBands(HWND control, LPARAM bandsAddress) {
    ShownBands& bands = *reinterpret_cast<ShownBands*>(bandsAddress);
    if (GetDlgCtrlID(control) == IDC_INFO_LIST || InPaneBand(GetDlgCtrlID(control))) return TRUE;
    RECT place;  // by the window itself: frames and labels share the id -1
    GetWindowRect(control, &place);
    MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&place), 2);
    if (GetWindowLongA(control, GWL_STYLE) & WS_VISIBLE)
        bands.shownBottom = std::max(bands.shownBottom, place.bottom);
    else
        bands.hiddenTop = std::min(bands.hiddenTop, place.top);
    return TRUE;
}

ShownBands BandsOf(HWND dialog) {
    ShownBands bands;
    EnumChildWindows(dialog, AddToBands, reinterpret_cast<LPARAM>(&bands));
    return bands;
}

// Every shown control but the frames, with its place in the client area, in pixels.
struct Shown {
    HWND control;
    RECT place;
};

BOOL CALLBACK AddShown(HWND control, LPARAM listAddress) {
    char className[32] = "";
    GetClassNameA(control, className, sizeof className);
    const LONG style = GetWindowLongA(control, GWL_STYLE);
    const bool frame = lstrcmpiA(className, "Button") == 0 && (style & BS_TYPEMASK) == BS_GROUPBOX;
    if (frame || !(style & WS_VISIBLE)) return TRUE;
    Shown shown = {control, {}};
    GetWindowRect(control, &shown.place);
    MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&shown.place), 2);
    reinterpret_cast<std::vector<Shown>*>(listAddress)->push_back(shown);
    return TRUE;
}

class DialogLayoutTest : public ::testing::Test {
protected:
    bool Enabled(int id) const { return IsWindowEnabled(dialog_.Item(id)) != 0; }

    KeptSettings settings_{kWindowTestSettings};
    TemplateDialog dialog_;
    TemplateDialog template_;  // never laid out: its places are the template's
};

// No two shown controls share a pixel, in either mode and at any display scale: where two
// touched, whichever was painted last would draw its edge over the other's, so the window would
// look different after each action.
TEST_F(DialogLayoutTest, NoTwoShownControlsShareAPixel) {
    HWND d = dialog_.Handle();
    ShowWindow(dialog_.Item(IDC_PREVIEW_SNAP), SW_SHOWNA);  // shown where it applies
    for (int look = 0; look < 4; ++look) {
        const int32_t mode = look % 2 == 0 ? kModeSize : kModeBlock;
        SetPanelOpen(d, look < 2 ? 1 : 0);
        SCOPED_TRACE(std::string(mode == kModeSize ? "size mode" : "block mode") + (look < 2 ? ", open" : ", closed"));
        currentSettings.MODE = mode;
        LayoutForMode(d);
        std::vector<Shown> shown;
        EnumChildWindows(d, AddShown, reinterpret_cast<LPARAM>(&shown));
        for (size_t i = 0; i < shown.size(); ++i) {
            for (size_t j = i + 1; j < shown.size(); ++j) {
                RECT both;
                EXPECT_FALSE(IntersectRect(&both, &shown[i].place, &shown[j].place))
                    << "controls " << GetDlgCtrlID(shown[i].control) << " and " << GetDlgCtrlID(shown[j].control)
                    << " share (" << both.left << ", " << both.top << ") to (" << both.right << ", " << both.bottom
                    << ")";
            }
        }
    }
}

TEST_F(DialogLayoutTest, TheMainRowExchangesPlacesBetweenTheModes) {
    HWND d = dialog_.Handle();
    // The template holds the block mode's main row; size mode is laid out from it.
    HWND t = template_.Handle();
    RECT summary = PlaceOf(t, IDC_SPLIT_SUMMARY), first = PlaceOf(t, IDC_QUICK_FIRST),
         times = PlaceOf(t, IDC_TIMES_LABEL), second = PlaceOf(t, IDC_QUICK_SECOND);
    LONG quickWidth = first.right - first.left, summaryWidth = summary.right - summary.left;
    LONG quickEnd = second.left + quickWidth;
    for (int pass = 0; pass < 2; ++pass) {  // twice in each mode: the places never drift
        currentSettings.MODE = kModeSize;
        LayoutForMode(d);
        LONG shift = summary.left - first.left;
        EXPECT_EQ(PlaceOf(d, IDC_QUICK_FIRST).left, summary.left);
        EXPECT_EQ(PlaceOf(d, IDC_TIMES_LABEL).left, times.left + shift);
        EXPECT_EQ(PlaceOf(d, IDC_QUICK_SECOND).left, second.left + shift);
        // The summary ends where the quick group ends in block mode: the row keeps its span.
        EXPECT_EQ(PlaceOf(d, IDC_SPLIT_SUMMARY).left, quickEnd - summaryWidth);
        EXPECT_EQ(PlaceOf(d, IDC_SPLIT_SUMMARY).right, quickEnd);
        EXPECT_LT(PlaceOf(d, IDC_QUICK_SECOND).right, PlaceOf(d, IDC_SPLIT_SUMMARY).left);
        EXPECT_EQ(PlaceOf(d, IDC_SPLIT_SUMMARY).top, summary.top);
        EXPECT_EQ(dialog_.Text(IDC_QUICK_FIRST), "100");
        EXPECT_EQ(dialog_.Text(IDC_QUICK_SECOND), "100");
        EXPECT_EQ(dialog_.Text(IDC_SPLIT), "ｻｲｽﾞ分割");

        currentSettings.MODE = 5;  // any value but 0 is block mode
        LayoutForMode(d);
        EXPECT_TRUE(Same(PlaceOf(d, IDC_SPLIT_SUMMARY), summary));
        EXPECT_TRUE(Same(PlaceOf(d, IDC_QUICK_FIRST), first));
        EXPECT_TRUE(Same(PlaceOf(d, IDC_TIMES_LABEL), times));
        RECT secondNow = PlaceOf(d, IDC_QUICK_SECOND);
        EXPECT_EQ(secondNow.left, second.left);
        EXPECT_EQ(secondNow.right - secondNow.left, quickWidth);  // takes the first field's width
        EXPECT_LT(PlaceOf(d, IDC_SPLIT_SUMMARY).right, PlaceOf(d, IDC_QUICK_FIRST).left);
        EXPECT_LT(secondNow.right, PlaceOf(d, IDC_SPLIT).left);
        EXPECT_EQ(dialog_.Text(IDC_QUICK_FIRST), "2");
        EXPECT_EQ(dialog_.Text(IDC_QUICK_SECOND), "2");
        EXPECT_EQ(dialog_.Text(IDC_SPLIT), "ﾌﾞﾛｯｸ分割");
    }
}

// Collapsed, the window is 155 pixels at 96 dpi with the picture pane's band below: the band moves
// up under the top area, so that both looks show it whole.
TEST_F(DialogLayoutTest, ThePanelCollapsesTo155PixelsAndThePaneAt96DpiAroundAFixedCorner) {
    HWND d = dialog_.Handle();
    RECT full;
    GetWindowRect(d, &full);
    SetPanelOpen(d, 0);
    SetWindowPos(d, nullptr, 37, 41, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    const struct {
        int open;
        LONG height;
        const char* toggle;
        bool quickEnabled;
    } steps[] = {{1, full.bottom - full.top, "閉じる △", false},
                 {0, AtDisplayDpi(155) + PaneBandHeight(d), "設定 ▽", true},
                 {1, full.bottom - full.top, "閉じる △", false}};
    for (const auto& step : steps) {
        SetPanelOpen(d, step.open);
        RECT now;
        GetWindowRect(d, &now);
        EXPECT_EQ(now.left, 37);
        EXPECT_EQ(now.top, 41);
        EXPECT_EQ(now.right - now.left, full.right - full.left);
        EXPECT_EQ(now.bottom - now.top, step.height);
        EXPECT_EQ(dialog_.Text(IDC_PANEL_TOGGLE), step.toggle);
        EXPECT_EQ(Enabled(IDC_QUICK_FIRST), step.quickEnabled);
        EXPECT_EQ(Enabled(IDC_QUICK_SECOND), step.quickEnabled);
        // The window shows every control it has not hidden, the collapsed one the whole top
        // area, and it ends above every hidden one; what it does not show cannot take the focus
        // either.
        RECT client;
        GetClientRect(d, &client);
        const ShownBands bands = BandsOf(d);
        const LONG bandTop = client.bottom - PaneBandHeight(d);
        EXPECT_GE(bandTop, bands.shownBottom);
        EXPECT_LE(bandTop, bands.hiddenTop);
        for (int id : kPaneBand) {
            RECT place = PlaceOf(d, id);
            EXPECT_GE(place.top, bandTop) << id;
            EXPECT_LE(place.bottom, client.bottom) << id;
        }
        EXPECT_TRUE(IsWindowVisible(dialog_.Item(IDC_PREVIEW_PANE)));
        EXPECT_TRUE(IsWindowVisible(dialog_.Item(IDC_PREVIEW_NAME)));
        if (step.open) {
            EXPECT_EQ(bands.hiddenTop, LONG_MAX) << "the open panel hides nothing";
        }
        for (int id : kTopControls) EXPECT_TRUE(IsWindowVisible(dialog_.Item(id))) << id;
        for (int id : kPanelControls) EXPECT_EQ(IsWindowVisible(dialog_.Item(id)) != 0, step.open != 0) << id;
        EXPECT_FALSE(IsWindowVisible(dialog_.Item(IDC_INFO_LIST)));
    }
    SetBusy(d, 0);  // enables the quick fields...
    SetPanelOpen(d, 1);  // ...and an open panel disables them again
    EXPECT_FALSE(Enabled(IDC_QUICK_FIRST));
}

const int kSizeFields[] = {IDC_SIZE_WIDTH, IDC_SIZE_HEIGHT, IDC_SIZE_WIDTH_SPIN, IDC_SIZE_HEIGHT_SPIN};
const int kBlockFields[] = {IDC_BLOCK_COLUMNS, IDC_BLOCK_ROWS, IDC_BLOCK_COLUMNS_SPIN, IDC_BLOCK_ROWS_SPIN};
const int kSettings[] = {IDC_PANEL_TOGGLE,     IDC_MODE_SIZE,     IDC_MODE_BLOCK,    IDC_DEST_SOURCE,
                         IDC_DEST_DESKTOP,     IDC_DEST_FOLDER,   IDC_FOLDER_SELECT, IDC_TILE_TYPE_SOURCE,
                         IDC_TILE_TYPE_BMP,    IDC_TILE_TYPE_PNG, IDC_TILE_TYPE_JPEG, IDC_PREVIEW_SNAP};
const int kQualityFields[] = {IDC_JPEG_QUALITY, IDC_JPEG_QUALITY_SPIN};

TEST_F(DialogLayoutTest, TheMarkedRadioDecidesWhichModeFieldsAreEnabled) {
    HWND d = dialog_.Handle();
    for (int sizeMarked = 0; sizeMarked < 2; ++sizeMarked) {
        currentSettings.MODE = sizeMarked ? 1 : 0;  // deliberately the other way round
        CheckRadioButton(d, IDC_MODE_SIZE, IDC_MODE_BLOCK, sizeMarked ? IDC_MODE_SIZE : IDC_MODE_BLOCK);
        EnableModeFields(d);
        for (int id : kSizeFields) EXPECT_EQ(Enabled(id), sizeMarked == 1) << id;
        for (int id : kBlockFields) EXPECT_EQ(Enabled(id), sizeMarked == 0) << id;

        EnableSettings(d, 0);
        for (int id : kSizeFields) EXPECT_FALSE(Enabled(id)) << id;
        for (int id : kBlockFields) EXPECT_FALSE(Enabled(id)) << id;
        for (int id : kSettings) EXPECT_FALSE(Enabled(id)) << id;
        EXPECT_TRUE(Enabled(IDC_FOLDER_LABEL));

        EnableSettings(d, 1);
        for (int id : kSizeFields) EXPECT_EQ(Enabled(id), sizeMarked == 1) << id;
        for (int id : kBlockFields) EXPECT_EQ(Enabled(id), sizeMarked == 0) << id;
        for (int id : kSettings) EXPECT_TRUE(Enabled(id)) << id;
    }
}

// The quality serves JPEG tiles alone: it is enabled while their radio is marked, whatever TYPE
// holds, and never while the settings are disabled for a run.
TEST_F(DialogLayoutTest, TheQualityIsEnabledOnlyWhileJpegTilesAreChosen) {
    HWND d = dialog_.Handle();
    const struct {
        int radio;
        bool enabled;
    } cases[] = {{IDC_TILE_TYPE_JPEG, true},
                 {IDC_TILE_TYPE_SOURCE, false},
                 {IDC_TILE_TYPE_BMP, false},
                 {IDC_TILE_TYPE_JPEG, true},
                 {IDC_TILE_TYPE_PNG, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.radio);
        currentSettings.TYPE = c.enabled ? kTileTypeSource : kTileTypeJpeg;  // deliberately the other way round
        CheckRadioButton(d, IDC_TILE_TYPE_SOURCE, IDC_TILE_TYPE_JPEG, c.radio);
        EnableQualityField(d);
        for (int id : kQualityFields) EXPECT_EQ(Enabled(id), c.enabled) << id;
        EnableSettings(d, 0);
        for (int id : kQualityFields) EXPECT_FALSE(Enabled(id)) << id;
        EnableSettings(d, 1);
        for (int id : kQualityFields) EXPECT_EQ(Enabled(id), c.enabled) << id;
    }
}

TEST_F(DialogLayoutTest, BusyAndIdleLooks) {
    HWND d = dialog_.Handle();
    const int runControls[] = {IDC_QUICK_FIRST, IDC_QUICK_SECOND, IDC_SPLIT, IDC_SOURCE_SELECT};
    SetDlgItemTextA(d, IDC_PROGRESS_COUNT, "3/20");
    SetDlgItemTextA(d, IDC_PROGRESS_BAR, "---*");
    SetBusy(d, 1);
    for (int id : runControls) EXPECT_FALSE(Enabled(id)) << id;
    EXPECT_EQ(dialog_.Text(IDOK), "停止");
    EXPECT_EQ(dialog_.Text(IDC_PROGRESS_COUNT), "3/20");
    SetBusy(d, 0);
    for (int id : runControls) EXPECT_TRUE(Enabled(id)) << id;
    EXPECT_EQ(dialog_.Text(IDOK), "終了");
    EXPECT_EQ(dialog_.Text(IDC_PROGRESS_COUNT), "");
    EXPECT_EQ(dialog_.Text(IDC_PROGRESS_BAR), "");
}

TEST_F(DialogLayoutTest, OneTimeSetUpOfTheUpDownsAndTheHiddenList) {
    HWND d = dialog_.Handle();
    InitSpinControls(d);
    InitInfoList(d);
    const struct {
        int id;
        int edit;
        int highest;
        const char* top;  // what the edit reads at the top: no thousands separator
    } spins[] = {{IDC_SIZE_WIDTH_SPIN, IDC_SIZE_WIDTH, 100000, "100000"},
                 {IDC_SIZE_HEIGHT_SPIN, IDC_SIZE_HEIGHT, 100000, "100000"},
                 {IDC_BLOCK_COLUMNS_SPIN, IDC_BLOCK_COLUMNS, 100000, "100000"},
                 {IDC_BLOCK_ROWS_SPIN, IDC_BLOCK_ROWS, 100000, "100000"},
                 {IDC_JPEG_QUALITY_SPIN, IDC_JPEG_QUALITY, 100, "100"}};
    for (const auto& spin : spins) {
        SCOPED_TRACE(spin.id);
        int low = 0, high = 0;
        SendDlgItemMessageA(d, spin.id, UDM_GETRANGE32, WPARAM(&low), LPARAM(&high));
        EXPECT_EQ(low, 1);
        EXPECT_EQ(high, spin.highest);
        RECT rect;
        GetWindowRect(GetDlgItem(d, spin.id), &rect);
        EXPECT_EQ(rect.right - rect.left, AtDisplayDpi(25));
        EXPECT_EQ(rect.bottom - rect.top, AtDisplayDpi(38));
        SendDlgItemMessageA(d, spin.id, UDM_SETPOS32, 0, spin.highest);
        EXPECT_EQ(dialog_.Text(spin.edit), spin.top);
    }

    HWND list = dialog_.Item(IDC_INFO_LIST);
    EXPECT_FALSE(IsWindowVisible(list));
    EXPECT_FALSE(IsWindowEnabled(list));
    EXPECT_EQ(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0), 10);
    EXPECT_EQ(SendMessageA(list, LVM_GETCOLUMNWIDTH, 1, 0), AtDisplayDpi(80));
    const char* labels[] = {"画像形式", "画像幅", "画像高さ", "ﾋﾞｯﾄ深さ", "ﾌｧｲﾙｻｲｽﾞ",
                            "分割数",   "分割幅", "  最終ﾌﾞﾛｯｸ", "分割高さ", "  最終ﾌﾞﾛｯｸ"};
    for (int index = 0; index < 10; ++index) {
        char text[64] = "";
        LVITEMA item = {};
        item.iSubItem = 0;
        item.pszText = text;
        item.cchTextMax = sizeof text;
        SendMessageA(list, LVM_GETITEMTEXTA, WPARAM(index), LPARAM(&item));
        EXPECT_STREQ(text, labels[index]);
    }
}

}  // namespace

namespace {

// The run's display setting (tests/ui/at_dpi.sh gives it) is what the program sees, and the
// dialog font, 9 points, grows with it: the window is not stretched as a bitmap.
TEST(DisplayScale, TheProgramSeesTheDisplaySettingAndItsFontGrowsWithIt) {
    const char* asked = std::getenv("TOLVEK_DPI");
    int dpi = asked != nullptr ? std::atoi(asked) : 96;
    EXPECT_EQ(DisplayDpi(), dpi);
    TemplateDialog dialog;
    HWND control = dialog.Item(IDC_SOURCE_PATH);
    HDC dc = GetDC(control);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0)));
    TEXTMETRICA metrics = {};
    GetTextMetricsA(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    EXPECT_NEAR(metrics.tmHeight - metrics.tmInternalLeading, MulDiv(9, dpi, 72), 1);  // as the font rounds
}

}  // namespace
