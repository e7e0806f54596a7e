#include "ui/picture_pane.h"

#include <commctrl.h>

#include <cstdio>
#include <cstring>

#include "app/private_commands.h"
#include "app/settings.h"
#include "formats/image_format.h"
#include "formats/preview_job.h"
#include "image/block_grid.h"
#include "image/split_plan.h"
#include "res/resource_ids.h"
#include "tiles/tile_names.h"
#include "ui/main_dialog_state.h"
#include "ui/pane_geometry.h"

namespace {

// The one short line that the pane shows in place of a grid.
const char kNoImage[] = "画像が読み込まれていません";
const char kNoPlan[] = "今の設定では分割できません";
const char kNoPicture[] = "この画像の縮小表示を作れませんでした";
const char kBatchMode[] = "一括処理では縮小表示をしません";

// The colours of the pane. Each grid line is a dark line with a light one beside it, and each
// hatch stripe a dark red one beside a yellow one, so that both show on any picture, light or
// dark; the widths grow with the display's dots per inch.
const COLORREF kDarkLine = RGB(0, 0, 0);
const COLORREF kLightLine = RGB(255, 255, 255);
const COLORREF kHatchDark = RGB(192, 0, 0);
const COLORREF kHatchLight = RGB(255, 224, 0);
const COLORREF kWaitingPicture = RGB(192, 192, 192);  // where no row has come yet
const int kHatchSpacing = 8;                           // pixels between stripes at 96 dpi

const UINT_PTR kPaneSubclass = 1;

HWND Pane(HWND dialog) { return GetDlgItem(dialog, IDC_PREVIEW_PANE); }

// Pixels at 96 dpi as the display shows them, at least one.
int ScaledPixels(HWND window, int pixelsAt96) {
    HDC dc = GetDC(window);
    int dpi = dc != nullptr ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
    if (dc != nullptr) ReleaseDC(window, dc);
    int scaled = MulDiv(pixelsAt96, dpi > 0 ? dpi : 96, 96);
    return scaled > 0 ? scaled : 1;
}

bool SameSource(const SourceImage& a, const SourceImage& b) {
    return a.loaded == 1 && b.loaded == 1 && std::strcmp(a.path, b.path) == 0 && a.stamp == b.stamp &&
           a.width == b.width && a.height == b.height;
}

bool InBatch(const MainDialogState* state) {
    return state->appContext != nullptr && state->appContext->batchMode == 1;
}

// The tiles of this source and tiles' format are cut on its block grid where they can be: a
// source with a grid cut into tiles of its own format.
bool KeepsBlocks(const SourceImage* image) {
    return image->loaded == 1 && image->planValid && HasBlockGrid(image->blockGrid) &&
           TileFormatFor(image->format, currentSettings.TYPE) == image->format;
}

PaneFit FitOf(HWND pane, const SourceImage* image) {
    RECT client;
    GetClientRect(pane, &client);
    return FitInPane(image->width, image->height, client.right, client.bottom);
}

// The decode's thread tells the window; while one notice waits, more rows need none.
void NoticeFromJob(void* context) {
    PicturePane* pane = static_cast<PicturePane*>(context);
    if (pane->noticePosted.exchange(1) == 0) PostMessageA(pane->dialog, WM_APP + MSG_PREVIEW_NOTICE, 0, 0);
}

void DropJob(PicturePane* pane) {
    StopPreviewJob(pane->job);
    pane->job = nullptr;
}

// Starts the decode of `shown` at the pane's size; without one (a format that makes no picture,
// or no thread) there is nothing to wait for.
void StartJob(HWND dialog, PicturePane* pane) {
    RECT client;
    GetClientRect(Pane(dialog), &client);
    pane->dialog = dialog;
    pane->result = kPreviewStopped;
    pane->job = StartPreviewJob(pane->shown, client.right, client.bottom, NoticeFromJob, pane);
    pane->ended = pane->job == nullptr;
    if (pane->ended) InitSourceImage(&pane->before);
}

// The pane's line: what stands in place of the grid, or nothing.
const char* NoteFor(const MainDialogState* state) {
    const SourceImage& image = state->sourceImage;
    if (InBatch(state)) return kBatchMode;
    if (image.loaded != 1) return kNoImage;
    if (state->pane.ended && (state->pane.result == kPreviewFailed || state->pane.result == kPreviewNoMemory))
        return kNoPicture;
    if (!image.planValid) return kNoPlan;
    return "";
}

void SetTextIfChanged(HWND control, const char* text) {
    char now[1024] = "";
    GetWindowTextA(control, now, sizeof now);
    if (std::strcmp(now, text) != 0) SetWindowTextA(control, text);
}

// The name and size of the tile under the pointer, as the run would name it; empty when the
// pointer is elsewhere.
void ShowPointedTile(HWND dialog) {
    MainDialogState* state = StateOf(dialog);
    const SourceImage* image = &state->sourceImage;
    char line[kPathBytes + 64] = "";
    int32_t column, row;
    if (state->pane.pointerInside && !InBatch(state) &&
        TileAtPanePoint(image, FitOf(Pane(dialog), image), state->pane.pointer.x, state->pane.pointer.y, &column,
                        &row)) {
        char name[kPathBytes];
        TileNaming naming;
        StartTileNaming(image, nullptr, &naming, TileFormatFor(image->format, currentSettings.TYPE));
        if (MakeTileName(image, column, row, name))
            std::snprintf(line, sizeof line, "%s%s  %d × %d", name, naming.extension, TileWidthAt(image, column),
                          TileHeightAt(image, row));
    }
    SetTextIfChanged(GetDlgItem(dialog, IDC_PREVIEW_NAME), line);
}

// Whether the snap would put more tiles on the grid than the plan in force does.
bool SnapHelps(const SourceImage* image, const BlockGridCount& count) {
    if (count.offGrid == 0) return false;
    bool sizeMode = currentSettings.MODE == kModeSize;
    SplitRequest asked = sizeMode ? SplitRequest{currentSettings.DEVW, currentSettings.DEVH}
                                  : SplitRequest{currentSettings.DEVX, currentSettings.DEVY};
    SplitRequest snapped = RequestOnBlockGrid(image, sizeMode, asked);
    if (snapped.first == asked.first && snapped.second == asked.second) return false;
    SourceImage planned = *image;
    SplitSettings settings = currentSettings;
    (sizeMode ? settings.DEVW : settings.DEVX) = snapped.first;
    (sizeMode ? settings.DEVH : settings.DEVY) = snapped.second;
    PlanForSettings(&planned, settings);
    return planned.planValid && CountTilesOnGrid(&planned, planned.blockGrid).onGrid > count.onGrid;
}

// The counts beside the pane and the snap button, where the source keeps its blocks.
void ShowLosslessCounts(HWND dialog) {
    const SourceImage* image = &StateOf(dialog)->sourceImage;
    const bool keeps = KeepsBlocks(image) && !InBatch(StateOf(dialog));
    BlockGridCount count;
    char text[128] = "";
    if (keeps) {
        count = CountTilesOnGrid(image, image->blockGrid);
        std::snprintf(text, sizeof text, "無劣化 %d\n再圧縮 %d", count.onGrid, count.offGrid);
    }
    SetTextIfChanged(GetDlgItem(dialog, IDC_PREVIEW_COUNTS), text);
    HWND snap = GetDlgItem(dialog, IDC_PREVIEW_SNAP);
    const bool shown = keeps && SnapHelps(image, count);
    // The button hidden while it has the focus (right after its own click) would keep it out of
    // reach of every key: the split button takes it over.
    if (!shown && GetFocus() == snap) SendMessageA(dialog, WM_NEXTDLGCTL, WPARAM(GetDlgItem(dialog, IDC_SPLIT)), TRUE);
    const bool showing = (GetWindowLongA(snap, GWL_STYLE) & WS_VISIBLE) != 0;  // the dialog may not show yet
    if (showing != shown) ShowWindow(snap, shown ? SW_SHOWNA : SW_HIDE);
}

// --- Painting --------------------------------------------------------------------------------

void FillSolid(HDC dc, const RECT& rect, COLORREF colour) {
    SetBkColor(dc, colour);
    ExtTextOutA(dc, 0, 0, ETO_OPAQUE, &rect, nullptr, 0, nullptr);
}

// The rows of the picture that have come, in the picture's place.
void DrawPicture(HDC dc, const PaneFit& fit, const PreviewState& preview) {
    RECT place = {fit.left, fit.top, fit.left + fit.width, fit.top + fit.height};
    const PreviewPicture& picture = preview.picture;
    int32_t rows = picture.pixels != nullptr ? preview.rowsReady : 0;
    if (rows <= 0 || picture.width <= 0 || picture.height <= 0) {
        FillSolid(dc, place, kWaitingPicture);
        return;
    }
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = picture.width;
    info.bmiHeader.biHeight = -rows;  // top-down: the first `rows` rows of the picture
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    // The picture is made at the pane's size, so it is drawn pixel for pixel; a picture of
    // another size (none today) would be stretched to its place.
    int shownRows = int(int64_t(rows) * fit.height / picture.height);
    SetStretchBltMode(dc, picture.width == fit.width ? COLORONCOLOR : HALFTONE);
    StretchDIBits(dc, fit.left, fit.top, fit.width, shownRows, 0, 0, picture.width, rows, picture.pixels, &info,
                  DIB_RGB_COLORS, SRCCOPY);
    if (shownRows < fit.height) FillSolid(dc, RECT{place.left, fit.top + shownRows, place.right, place.bottom}, kWaitingPicture);
}

// A column edge at `at` pixels from the picture's left: the dark line just left of it, the
// light one from it on.
void DrawColumnEdge(HDC dc, int32_t at, const PaneFit& fit, int width) {
    int32_t x = fit.left + at;
    FillSolid(dc, RECT{x - width, fit.top, x, fit.top + fit.height}, kDarkLine);
    FillSolid(dc, RECT{x, fit.top, x + width, fit.top + fit.height}, kLightLine);
}

void DrawRowEdge(HDC dc, int32_t at, const PaneFit& fit, int width) {
    int32_t y = fit.top + at;
    FillSolid(dc, RECT{fit.left, y - width, fit.left + fit.width, y}, kDarkLine);
    FillSolid(dc, RECT{fit.left, y, fit.left + fit.width, y + width}, kLightLine);
}

// Every inner edge of the plan, columns then rows, at its shown offset; edges closer than a
// shown pixel share their line.
void DrawGrid(HDC dc, const SourceImage* image, const PaneFit& fit, int width) {
    int32_t last = -1;
    for (int32_t column = 1; column < image->columns; ++column) {
        int32_t at = ShownOffset(TileLeftAt(image, column), image->width, fit.width);
        if (at != last) DrawColumnEdge(dc, at, fit, width);
        last = at;
    }
    last = -1;
    for (int32_t row = 1; row < image->rows; ++row) {
        int32_t at = ShownOffset(TileTopAt(image, row), image->height, fit.height);
        if (at != last) DrawRowEdge(dc, at, fit, width);
        last = at;
    }
}

// Adds to `region` the strip of every column (or row) of tiles that is off the block grid; a
// tile is encoded again exactly when its column or its row is off the grid, so the strips make
// up those tiles however many there are.
void AddOffGridStrips(HRGN region, const SourceImage* image, const PaneFit& fit, bool columns) {
    const BlockGrid& grid = image->blockGrid;
    int32_t count = columns ? image->columns : image->rows;
    int32_t imageSize = columns ? image->width : image->height;
    int32_t shownSize = columns ? fit.width : fit.height;
    int32_t runStart = -1;
    for (int32_t index = 0; index <= count; ++index) {
        bool off = false;
        if (index < count) {
            int64_t at = columns ? TileLeftAt(image, index) : TileTopAt(image, index);
            off = columns ? !TileOnBlockGrid(grid, at, grid.anchorY) : !TileOnBlockGrid(grid, grid.anchorX, at);
        }
        if (off && runStart < 0) runStart = index;
        if (off || runStart < 0) continue;
        int64_t from = columns ? TileLeftAt(image, runStart) : TileTopAt(image, runStart);
        int64_t to = index < count ? (columns ? TileLeftAt(image, index) : TileTopAt(image, index)) : imageSize;
        int32_t a = ShownOffset(from, imageSize, shownSize), b = ShownOffset(to, imageSize, shownSize);
        HRGN strip = columns ? CreateRectRgn(fit.left + a, fit.top, fit.left + b, fit.top + fit.height)
                             : CreateRectRgn(fit.left, fit.top + a, fit.left + fit.width, fit.top + b);
        CombineRgn(region, region, strip, RGN_OR);
        DeleteObject(strip);
        runStart = -1;
    }
}

// Hatches the tiles that will be encoded again: diagonal stripes, a dark and a light one side by
// side, over those tiles only.
void DrawReencodedTiles(HDC dc, const SourceImage* image, const PaneFit& fit, int width) {
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    AddOffGridStrips(region, image, fit, true);
    AddOffGridStrips(region, image, fit, false);
    SelectClipRgn(dc, region);
    const int spacing = kHatchSpacing * width;
    const COLORREF colours[2] = {kHatchDark, kHatchLight};
    // Each stripe is `width` one-pixel lines side by side: a thin pen takes the platform's fast
    // path, a wide one does not.
    for (int shade = 0; shade < 2; ++shade) {
        HPEN pen = CreatePen(PS_SOLID, 0, colours[shade]);
        HGDIOBJ old = SelectObject(dc, pen);
        for (int32_t d = -fit.height; d < fit.width + spacing; d += spacing) {
            for (int line = 0; line < width; ++line) {
                int32_t x = fit.left + d + shade * width + line;
                MoveToEx(dc, x, fit.top + fit.height, nullptr);
                LineTo(dc, x + fit.height, fit.top);
            }
        }
        SelectObject(dc, old);
        DeleteObject(pen);
    }
    SelectClipRgn(dc, nullptr);
    DeleteObject(region);
}

// The pane's line, centred where there is no picture, at its top over one.
void DrawNote(HWND pane, HDC dc, const RECT& client, const char* note, bool overPicture) {
    HFONT font = reinterpret_cast<HFONT>(SendMessageA(GetParent(pane), WM_GETFONT, 0, 0));
    HGDIOBJ old = SelectObject(dc, font);
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    RECT place = client;
    if (overPicture) {
        SIZE size = {};
        GetTextExtentPoint32A(dc, note, int(std::strlen(note)), &size);
        place.bottom = place.top + size.cy + 4;
        FillSolid(dc, place, GetSysColor(COLOR_BTNFACE));
    }
    SetBkMode(dc, TRANSPARENT);
    DrawTextA(dc, note, -1, &place, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, old);
}

void PaintPane(HWND pane, HDC target) {
    MainDialogState* state = StateOf(GetParent(pane));
    RECT client;
    GetClientRect(pane, &client);
    // Drawn off the screen first, so that the picture never shows without its grid.
    HDC dc = CreateCompatibleDC(target);
    HBITMAP bitmap = CreateCompatibleBitmap(target, client.right, client.bottom);
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    FillSolid(dc, client, GetSysColor(COLOR_APPWORKSPACE));

    const SourceImage* image = &state->sourceImage;
    char note[256] = "";
    GetWindowTextA(pane, note, sizeof note);
    if (image->loaded == 1 && !InBatch(state)) {
        PaneFit fit = FitOf(pane, image);
        PreviewState preview = PreviewStateOf(state->pane.job);
        if (!SameSource(state->pane.shown, *image)) preview = PreviewState{};
        DrawPicture(dc, fit, preview);
        if (image->planValid) {
            const int width = ScaledPixels(pane, 1);
            if (KeepsBlocks(image)) DrawReencodedTiles(dc, image, fit, width);
            DrawGrid(dc, image, fit, width);
        }
        if (note[0] != '\0') DrawNote(pane, dc, client, note, true);
    } else if (note[0] != '\0') {
        DrawNote(pane, dc, client, note, false);
    }

    BitBlt(target, 0, 0, client.right, client.bottom, dc, 0, 0, SRCCOPY);
    SelectObject(dc, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

// --- The pane's own messages -------------------------------------------------------------------

// Where the pointer is now, not where a move message says it was: a move raised for a window
// that came up under the pointer can arrive after the pointer has gone.
void OnPointer(HWND pane, bool moved) {
    HWND dialog = GetParent(pane);
    MainDialogState* state = StateOf(dialog);
    if (state == nullptr) return;
    POINT pointer = {};
    GetCursorPos(&pointer);
    ScreenToClient(pane, &pointer);
    RECT client;
    GetClientRect(pane, &client);
    const bool inside = moved && PtInRect(&client, pointer) != 0;
    if (inside && !state->pane.pointerInside) {
        TRACKMOUSEEVENT track = {sizeof track, TME_LEAVE, pane, 0};
        TrackMouseEvent(&track);
    }
    state->pane.pointerInside = inside;
    state->pane.pointer = pointer;
    ShowPointedTile(dialog);
}

LRESULT CALLBACK PaneProc(HWND pane, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(pane, &paint);
            if (StateOf(GetParent(pane)) != nullptr) PaintPane(pane, dc);
            EndPaint(pane, &paint);
            return 0;
        }
        case WM_ERASEBKGND: return 1;  // the paint covers every pixel
        case WM_MOUSEMOVE: OnPointer(pane, true); return 0;
        case WM_MOUSELEAVE: OnPointer(pane, false); return 0;
        case WM_NCDESTROY: RemoveWindowSubclass(pane, PaneProc, kPaneSubclass); break;
        default: break;
    }
    return DefSubclassProc(pane, message, wParam, lParam);
}

}  // namespace

void InitPicturePane(HWND dialog) {
    StateOf(dialog)->pane.dialog = dialog;
    SetWindowSubclass(Pane(dialog), PaneProc, kPaneSubclass, 0);
    ShowPicturePane(dialog);
}

void ShowPicturePane(HWND dialog) {
    MainDialogState* state = StateOf(dialog);
    PicturePane* pane = &state->pane;
    const SourceImage& image = state->sourceImage;
    if (InBatch(state) || image.loaded != 1) {
        DropJob(pane);
        InitSourceImage(&pane->shown);
        InitSourceImage(&pane->before);
    } else if (!SameSource(pane->shown, image)) {
        // Another image: the one shown so far is the one to go back to, should this one turn
        // out damaged.
        DropJob(pane);
        if (pane->shown.loaded == 1) pane->before = pane->shown;
        pane->shown = image;
        StartJob(dialog, pane);
    } else if (pane->job == nullptr && !pane->ended) {
        StartJob(dialog, pane);  // stopped for a run
    }
    SetTextIfChanged(Pane(dialog), NoteFor(state));
    ShowLosslessCounts(dialog);
    ShowPointedTile(dialog);
    InvalidateRect(Pane(dialog), nullptr, FALSE);
}

const char* OnPreviewNotice(HWND dialog) {
    MainDialogState* state = StateOf(dialog);
    PicturePane* pane = &state->pane;
    pane->noticePosted.store(0);
    InvalidateRect(Pane(dialog), nullptr, FALSE);
    PreviewState preview = PreviewStateOf(pane->job);
    if (pane->job == nullptr || pane->ended || !preview.ended) return nullptr;
    pane->ended = true;
    pane->result = preview.result;
    if (preview.result == kPreviewStopped) {
        DropJob(pane);
        pane->ended = false;  // nothing was learnt: the next ShowPicturePane starts it again
        return nullptr;
    }
    if (preview.result != kPreviewDamaged) {
        InitSourceImage(&pane->before);  // the image is good: nothing to go back to
        ShowPicturePane(dialog);
        return nullptr;
    }
    const char* refusal = state->sourceImage.format->damagedRefusal;
    DropJob(pane);
    InitSourceImage(&pane->shown);
    state->sourceImage = pane->before;  // loaded 0 when there was none
    InitSourceImage(&pane->before);
    return refusal;
}

void PausePreviewForRun(HWND dialog) {
    PicturePane* pane = &StateOf(dialog)->pane;
    if (pane->job == nullptr || pane->ended) return;
    DropJob(pane);
}

void StopPicturePane(HWND dialog) {
    MainDialogState* state = StateOf(dialog);
    if (state == nullptr) return;
    DropJob(&state->pane);
}
