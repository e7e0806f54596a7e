#include "ui/dialog_layout.h"

#include <commctrl.h>

#include "app/settings.h"
#include "res/main_dialog_styles.h"
#include "res/resource_ids.h"
#include "ui/accepted_text.h"
#include "ui/main_dialog_state.h"

namespace {

// Pixels at 96 dots per inch; at other settings they grow with the display, as the dialog
// font and with it every place in dialog units do.
enum { kCollapsedHeight = 155, kSpinWidth = 25, kSpinHeight = 38, kListColumnWidth = 80 };

const int kSizeFields[] = {IDC_SIZE_WIDTH, IDC_SIZE_HEIGHT, IDC_SIZE_WIDTH_SPIN, IDC_SIZE_HEIGHT_SPIN};
const int kBlockFields[] = {IDC_BLOCK_COLUMNS, IDC_BLOCK_ROWS, IDC_BLOCK_COLUMNS_SPIN, IDC_BLOCK_ROWS_SPIN};
const int kModeFields[] = {IDC_SIZE_WIDTH,       IDC_SIZE_HEIGHT,      IDC_BLOCK_COLUMNS,      IDC_BLOCK_ROWS,
                           IDC_SIZE_WIDTH_SPIN,  IDC_SIZE_HEIGHT_SPIN, IDC_BLOCK_COLUMNS_SPIN, IDC_BLOCK_ROWS_SPIN};
// The snap onto the block grid types into the fields, so it stands with the settings.
const int kSettingsControls[] = {IDC_PANEL_TOGGLE,     IDC_MODE_SIZE,     IDC_MODE_BLOCK,    IDC_DEST_SOURCE,
                                 IDC_DEST_DESKTOP,     IDC_DEST_FOLDER,   IDC_FOLDER_SELECT, IDC_TILE_TYPE_SOURCE,
                                 IDC_TILE_TYPE_BMP,    IDC_TILE_TYPE_PNG, IDC_TILE_TYPE_JPEG, IDC_PREVIEW_SNAP};
// Used only for JPEG tiles, so enabled only while that format is chosen.
const int kQualityFields[] = {IDC_JPEG_QUALITY, IDC_JPEG_QUALITY_SPIN};
const int kRunControls[] = {IDC_QUICK_FIRST, IDC_QUICK_SECOND, IDC_SPLIT, IDC_SOURCE_SELECT};
const int kQuickFields[] = {IDC_QUICK_FIRST, IDC_QUICK_SECOND};
// Each up-down with the largest value its arrows give (the smallest is 1): a size or a count up
// to 100000, the JPEG quality up to its highest.
struct SpinRange {
    int id;
    int highest;
};
const int kHighestSpunSize = 100000;
const SpinRange kSpins[] = {{IDC_SIZE_WIDTH_SPIN, kHighestSpunSize},
                            {IDC_SIZE_HEIGHT_SPIN, kHighestSpunSize},
                            {IDC_BLOCK_COLUMNS_SPIN, kHighestSpunSize},
                            {IDC_BLOCK_ROWS_SPIN, kHighestSpunSize},
                            {IDC_JPEG_QUALITY_SPIN, kHighestJpegQuality}};
// The settings panel: every control from here down (dialog units) but the pane's band.
const int kPanelTop = 95;
// The picture pane's band, below the panel, which both looks of the window show: its controls
// move up under the top area while the panel is collapsed.
const int kPaneBand[] = {IDC_PREVIEW_PANE, IDC_PREVIEW_COUNTS, IDC_PREVIEW_SNAP, IDC_PREVIEW_NAME};
static_assert(sizeof kPaneBand / sizeof kPaneBand[0] == sizeof PicturePane{}.bandPlaces / sizeof(RECT),
              "a place for each control of the band");

bool InPaneBand(int id) {
    for (int band : kPaneBand)
        if (band == id) return true;
    return false;
}

template <size_t N>
void EnableGroup(HWND dialog, const int (&ids)[N], BOOL on) {
    for (int id : ids) EnableWindow(GetDlgItem(dialog, id), on);
}

int Scaled(HWND window, int pixelsAt96) {
    HDC dc = GetDC(window);
    int dpi = dc != nullptr ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
    if (dc != nullptr) ReleaseDC(window, dc);
    return MulDiv(pixelsAt96, dpi > 0 ? dpi : 96, 96);
}

// A control's rectangle in the dialog's client coordinates, as left, top, width, height.
RECT ClientPlace(HWND dialog, int id) {
    RECT screen;
    GetWindowRect(GetDlgItem(dialog, id), &screen);
    POINT corner = {screen.left, screen.top};
    ScreenToClient(dialog, &corner);
    return RECT{corner.x, corner.y, screen.right - screen.left, screen.bottom - screen.top};
}

void CaptureMainRow(HWND dialog, MainRowPlaces* modeLayout) {
    RECT first, times, second;
    GetWindowRect(GetDlgItem(dialog, IDC_QUICK_FIRST), &first);
    GetWindowRect(GetDlgItem(dialog, IDC_TIMES_LABEL), &times);
    GetWindowRect(GetDlgItem(dialog, IDC_QUICK_SECOND), &second);
    modeLayout->summaryRect = ClientPlace(dialog, IDC_SPLIT_SUMMARY);
    modeLayout->quickRect = ClientPlace(dialog, IDC_QUICK_FIRST);
    modeLayout->timesOffset = times.left - first.left;
    modeLayout->timesWidth = times.right - times.left;
    modeLayout->secondOffset = second.left - first.left;
    modeLayout->captured = true;
}

// The main row as one rectangle of client coordinates: every place that the summary and the
// quick group take in either mode.
RECT MainRowArea(const MainRowPlaces& layout) {
    const RECT& summary = layout.summaryRect;
    const RECT& quick = layout.quickRect;
    LONG top = summary.top < quick.top ? summary.top : quick.top;
    LONG summaryBottom = summary.top + summary.bottom, quickBottom = quick.top + quick.bottom;
    return RECT{summary.left, top, quick.left + layout.secondOffset + quick.right,
                summaryBottom > quickBottom ? summaryBottom : quickBottom};
}

// The dialog has no WS_CLIPCHILDREN, so erasing what a move uncovers also wipes the children
// standing there, and the frames of the edits (drawn outside their client areas) do not come
// back by themselves. The whole row is therefore painted again, parent first, then every child
// with its frame.
void RepaintMainRow(HWND dialog, const MainRowPlaces& layout) {
    RECT area = MainRowArea(layout);
    RedrawWindow(dialog, &area, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

// A quick field shows its setting signed; the text becomes the field's last accepted one, so
// that a refusal there gives back the value of the mode now shown.
void SetNumber(HWND dialog, int id, int32_t value) {
    char text[16];
    wsprintfA(text, "%d", value);
    ShowFieldText(dialog, id, text);
}

// Hidden while the panel is collapsed, so that neither Tab nor an arrow key reaches a control
// that the user cannot see; the list view stays hidden in both states.
void ShowPanelControls(HWND dialog, bool shown) {
    RECT panel = {0, kPanelTop, 0, 0};
    MapDialogRect(dialog, &panel);
    for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        if (GetDlgCtrlID(child) == IDC_INFO_LIST || InPaneBand(GetDlgCtrlID(child))) continue;
        RECT place;
        GetWindowRect(child, &place);
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&place), 2);
        if (place.top >= panel.top) ShowWindow(child, shown ? SW_SHOWNA : SW_HIDE);
    }
}

// A control hidden while it has the focus keeps it, out of reach of every key; one disabled
// while it has it leaves the window with no focus at all, from which no key goes on. In either
// case the toggle takes the focus over.
void KeepFocusInReach(HWND dialog, HWND focus) {
    if (focus == nullptr || GetParent(focus) != dialog) return;
    if (IsWindowVisible(focus) && IsWindowEnabled(focus)) return;
    SendMessageA(dialog, WM_NEXTDLGCTL, WPARAM(GetDlgItem(dialog, IDC_PANEL_TOGGLE)), TRUE);
}

// Takes the band's places and measures how far it moves, with the window at its full size: the
// collapsed window is its 155 pixels plus the band, whose top then stands where the collapsed
// client area ends.
void CapturePaneBand(HWND dialog, PicturePane* pane, LONG windowHeight, LONG collapsedHeight) {
    RECT client;
    GetClientRect(dialog, &client);
    RECT top = {0, TV_PANE_TOP, 0, 0};
    MapDialogRect(dialog, &top);
    pane->bandHeight = client.bottom - top.top;
    LONG collapsedClientBottom = collapsedHeight - (windowHeight - client.bottom);
    pane->bandShift = top.top - collapsedClientBottom;
    for (size_t i = 0; i < sizeof kPaneBand / sizeof kPaneBand[0]; ++i) {
        RECT place = ClientPlace(dialog, kPaneBand[i]);
        pane->bandPlaces[i] = place;
    }
}

// Puts the band under the panel (open) or under the top area (collapsed); what the moves uncover
// and cover is painted again, the parent first, then the children.
void PlacePaneBand(HWND dialog, const PicturePane& pane, bool open) {
    for (size_t i = 0; i < sizeof kPaneBand / sizeof kPaneBand[0]; ++i) {
        const RECT& place = pane.bandPlaces[i];
        MoveWindow(GetDlgItem(dialog, kPaneBand[i]), place.left, open ? place.top : place.top - pane.bandShift,
                   place.right, place.bottom, FALSE);
    }
    RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
}

}  // namespace

void InitInfoList(HWND dialog) {
    HWND list = GetDlgItem(dialog, IDC_INFO_LIST);
    // The list stays hidden for the dialog's whole life, so it is told never to draw: it then
    // skips the layout and redraw that it otherwise does for every column and item set up here
    // (about a millisecond an item under Wine). Redraw is never turned back on, since that would
    // also make the list visible.
    SendMessageA(list, WM_SETREDRAW, FALSE, 0);
    SendMessageA(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
                 LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT | LVS_EX_ONECLICKACTIVATE);
    for (int index = 0; index < 2; ++index) {
        LVCOLUMNA column = {};
        column.mask = LVCF_FMT | LVCF_WIDTH;
        column.fmt = LVCFMT_LEFT;
        column.cx = Scaled(list, kListColumnWidth);
        SendMessageA(list, LVM_INSERTCOLUMNA, WPARAM(index), LPARAM(&column));
    }
    static const char* const kLabels[] = {"画像形式", "画像幅", "画像高さ", "ﾋﾞｯﾄ深さ", "ﾌｧｲﾙｻｲｽﾞ",
                                          "分割数",   "分割幅", "  最終ﾌﾞﾛｯｸ", "分割高さ", "  最終ﾌﾞﾛｯｸ"};
    for (int index = 0; index < 10; ++index) {
        LVITEMA item = {};
        item.mask = LVIF_TEXT;
        item.iItem = index;
        item.pszText = const_cast<char*>(kLabels[index]);
        SendMessageA(list, LVM_INSERTITEMA, 0, LPARAM(&item));
    }
}

void InitSpinControls(HWND dialog) {
    for (const SpinRange& spin : kSpins) SendDlgItemMessageA(dialog, spin.id, UDM_SETRANGE32, 1, spin.highest);
    // Pixels, not dialog units; HWND_TOP draws each above any sibling it overlaps.
    int width = Scaled(dialog, kSpinWidth), height = Scaled(dialog, kSpinHeight);
    for (const SpinRange& spin : kSpins)
        SetWindowPos(GetDlgItem(dialog, spin.id), HWND_TOP, 0, 0, width, height, SWP_NOMOVE);
}

void LayoutForMode(HWND dialog) {
    MainRowPlaces& layout = StateOf(dialog)->mainRow;
    if (!layout.captured) CaptureMainRow(dialog, &layout);
    bool sizeMode = currentSettings.MODE == kModeSize;
    const RECT& quick = layout.quickRect;
    // The row spans the same place in both modes: in size mode the quick group starts where
    // the summary starts in the template, and the summary ends where the quick group ends.
    LONG quickEnd = quick.left + layout.secondOffset + quick.right;
    LONG base = sizeMode ? layout.summaryRect.left : quick.left;
    LONG summaryLeft = sizeMode ? quickEnd - layout.summaryRect.right : layout.summaryRect.left;

    MoveWindow(GetDlgItem(dialog, IDC_SPLIT_SUMMARY), summaryLeft, layout.summaryRect.top, layout.summaryRect.right,
               layout.summaryRect.bottom, TRUE);
    MoveWindow(GetDlgItem(dialog, IDC_QUICK_FIRST), base, quick.top, quick.right, quick.bottom, TRUE);
    MoveWindow(GetDlgItem(dialog, IDC_TIMES_LABEL), base + layout.timesOffset, quick.top, layout.timesWidth,
               quick.bottom, TRUE);
    MoveWindow(GetDlgItem(dialog, IDC_QUICK_SECOND), base + layout.secondOffset, quick.top, quick.right, quick.bottom,
               TRUE);
    RepaintMainRow(dialog, layout);

    if (sizeMode) {
        SetNumber(dialog, IDC_QUICK_FIRST, currentSettings.DEVW);
        SetNumber(dialog, IDC_QUICK_SECOND, currentSettings.DEVH);
        SetDlgItemTextA(dialog, IDC_SPLIT, "ｻｲｽﾞ分割");
    } else {
        SetNumber(dialog, IDC_QUICK_FIRST, currentSettings.DEVX);
        SetNumber(dialog, IDC_QUICK_SECOND, currentSettings.DEVY);
        SetDlgItemTextA(dialog, IDC_SPLIT, "ﾌﾞﾛｯｸ分割");
    }
}

void SetPanelOpen(HWND dialog, int open) {
    SetDlgItemTextA(dialog, IDC_PANEL_TOGGLE, open ? "閉じる △" : "設定 ▽");
    MainDialogState* state = StateOf(dialog);
    const RECT& fullWindowRect = state->fullWindowRect;
    const LONG collapsedHeight = Scaled(dialog, kCollapsedHeight);
    if (!state->fullWindowRectTaken) {
        GetWindowRect(dialog, &state->fullWindowRect);
        state->fullWindowRectTaken = true;
        CapturePaneBand(dialog, &state->pane, fullWindowRect.bottom - fullWindowRect.top, collapsedHeight);
    }
    RECT current;
    GetWindowRect(dialog, &current);
    LONG height = open ? fullWindowRect.bottom - fullWindowRect.top : collapsedHeight + state->pane.bandHeight;
    MoveWindow(dialog, current.left, current.top, fullWindowRect.right - fullWindowRect.left, height, TRUE);
    HWND focus = GetFocus();  // before the quick fields or the panel's controls can lose it
    EnableGroup(dialog, kQuickFields, open ? FALSE : TRUE);
    ShowPanelControls(dialog, open != 0);
    PlacePaneBand(dialog, state->pane, open != 0);
    KeepFocusInReach(dialog, focus);
}

void EnableModeFields(HWND dialog) {
    EnableGroup(dialog, kModeFields, TRUE);
    // The radio decides, not MODE; the window keeps the two in step.
    if (SendMessageA(GetDlgItem(dialog, IDC_MODE_SIZE), BM_GETCHECK, 0, 0) != 0)
        EnableGroup(dialog, kBlockFields, FALSE);
    else
        EnableGroup(dialog, kSizeFields, FALSE);
}

void EnableQualityField(HWND dialog) {
    bool jpeg = SendMessageA(GetDlgItem(dialog, IDC_TILE_TYPE_JPEG), BM_GETCHECK, 0, 0) != 0;
    EnableGroup(dialog, kQualityFields, jpeg ? TRUE : FALSE);
}

void EnableSettings(HWND dialog, int on) {
    EnableGroup(dialog, kSettingsControls, on ? TRUE : FALSE);
    EnableGroup(dialog, kModeFields, on ? TRUE : FALSE);
    EnableGroup(dialog, kQualityFields, on ? TRUE : FALSE);
    if (on) {
        EnableModeFields(dialog);
        EnableQualityField(dialog);
    }
}

void SetBusy(HWND dialog, int on) {
    EnableGroup(dialog, kRunControls, on ? FALSE : TRUE);
    if (on) {
        SetDlgItemTextA(dialog, IDOK, "停止");
    } else {
        SetDlgItemTextA(dialog, IDC_PROGRESS_BAR, "");
        SetDlgItemTextA(dialog, IDC_PROGRESS_COUNT, "");
        SetDlgItemTextA(dialog, IDOK, "終了");
    }
}
