// Every text that the window can show, the longest of each kind, fits its control whole in the
// dialog font as the platform renders it: nothing of a count, a figure or a caption is cut.
#include <string>

#include <gtest/gtest.h>

#include "res/resource_ids.h"
#include "tests/ui/support/template_dialog.h"

namespace {

// The width that `text` takes in the control's own font, in pixels.
LONG TextWidth(HWND control, const std::string& text) {
    HDC dc = GetDC(control);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0)));
    SIZE size = {};
    GetTextExtentPoint32A(dc, text.data(), int(text.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    return size.cx;
}

LONG ClientWidth(HWND control) {
    RECT client;
    GetClientRect(control, &client);
    return client.right - client.left;
}

// The child whose text is `text` (for the controls of the template that have no id).
HWND ChildWithText(HWND dialog, const char* text) {
    for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        char own[64] = "";
        GetWindowTextA(child, own, sizeof own);
        if (std::string(own) == text) return child;
    }
    return nullptr;
}

// What a control leaves for its text besides its client area: a group box draws its frame
// corner and an indent on each side of the caption; a push button its edges; a radio button
// its mark; an edit its margins.
enum Kind { kPlain, kCaption, kButton, kRadio, kEdit };

LONG Room(HWND control, Kind kind) {
    LONG width = ClientWidth(control);
    switch (kind) {
        case kCaption: return width - 2 * 8;
        case kButton: return width - 2 * 3;
        case kRadio: return width - GetSystemMetrics(SM_CXMENUCHECK) - 4;
        case kEdit: {
            LRESULT margins = SendMessageA(control, EM_GETMARGINS, 0, 0);
            return width - LOWORD(margins) - HIWORD(margins) - 2;  // and the caret
        }
        default: return width;
    }
}

TEST(TextRoom, TheLongestTextOfEveryControlFitsWhole) {
    TemplateDialog dialog;
    const std::string bar(100, '*');
    const struct {
        int id;
        const char* fixedText;  // for a control without id: its template text
        Kind kind;
        std::string text;
    } cases[] = {
        {IDC_PROGRESS_COUNT, nullptr, kPlain, "1000000/1000000"},
        {IDC_PROGRESS_COUNT, nullptr, kPlain, "2147483647/2147483647"},
        {IDC_PROGRESS_COUNT, nullptr, kPlain, "停止中"},
        {IDC_PROGRESS_BAR, nullptr, kPlain, bar},
        {IDC_SOURCE_SIZE, nullptr, kPlain, "99999 x 99999"},
        {IDC_SOURCE_SIZE, nullptr, kPlain, "640 x -480"},
        {IDC_SPLIT_SUMMARY, nullptr, kPlain, "[ 99999 ] x [ 99999 ]"},
        {IDC_SPLIT_SUMMARY, nullptr, kPlain, "99999 x 99999"},
        {IDC_SPLIT_SUMMARY, nullptr, kPlain, "───"},
        {IDC_SOURCE_GROUP, nullptr, kCaption, "  選択画像サイズ： [1024.0MB]  "},
        {IDC_SPLIT_GROUP, nullptr, kCaption, "  分割画像サイズ： [1024.0MB]  "},
        {IDC_SPLIT, nullptr, kButton, "ﾌﾞﾛｯｸ分割"},
        {IDC_SPLIT, nullptr, kButton, "ｻｲｽﾞ分割"},
        {IDOK, nullptr, kButton, "終了"},
        {IDOK, nullptr, kButton, "停止"},
        {IDC_PANEL_TOGGLE, nullptr, kButton, "閉じる △"},
        {IDC_PANEL_TOGGLE, nullptr, kButton, "設定 ▽"},
        {IDC_MODE_SIZE, nullptr, kButton, "サイズ分割"},
        {IDC_MODE_BLOCK, nullptr, kButton, "ブロック分割"},
        {IDC_DEST_SOURCE, nullptr, kRadio, "画像と同じフォルダ"},
        {IDC_DEST_DESKTOP, nullptr, kRadio, "デスクトップ"},
        {IDC_DEST_FOLDER, nullptr, kRadio, "設定フォルダ"},
        {IDC_FOLDER_SELECT, nullptr, kButton, "選択"},
        {IDC_QUICK_FIRST, nullptr, kEdit, "99999"},
        {IDC_QUICK_SECOND, nullptr, kEdit, "99999"},
        {IDC_SIZE_WIDTH, nullptr, kEdit, "100000"},
        {IDC_BLOCK_ROWS, nullptr, kEdit, "100000"},
        {IDC_TILE_TYPE_SOURCE, nullptr, kRadio, "元画像と同じ"},
        {IDC_TILE_TYPE_BMP, nullptr, kRadio, "BMP"},
        {IDC_TILE_TYPE_PNG, nullptr, kRadio, "PNG"},
        {IDC_TILE_TYPE_JPEG, nullptr, kRadio, "JPEG"},
        {IDC_JPEG_QUALITY, nullptr, kEdit, "100"},
        {0, "JPEG品質", kPlain, "JPEG品質"},
        {0, "分割画像の形式", kCaption, "分割画像の形式"},
        {0, "・・・>", kPlain, "・・・>"},
        {0, "保存フォルダ", kCaption, "保存フォルダ"},
        {0, "分割モード", kCaption, "分割モード"},
        {0, "高さ", kPlain, "高さ"},
        // The picture pane: its lines, the counts (each of its two lines), the snap button and
        // the tile under the pointer, for a camera's file name.
        {IDC_PREVIEW_PANE, nullptr, kPlain, "この画像の縮小表示を作れませんでした"},
        {IDC_PREVIEW_PANE, nullptr, kPlain, "一括処理では縮小表示をしません"},
        {IDC_PREVIEW_COUNTS, nullptr, kPlain, "無劣化 2147483647"},
        {IDC_PREVIEW_COUNTS, nullptr, kPlain, "再圧縮 2147483647"},
        {IDC_PREVIEW_SNAP, nullptr, kButton, "ブロック境界に合わせる"},
        {IDC_PREVIEW_NAME, nullptr, kPlain, "IMG_20270102_093015[100][100].jpeg  99999 × 99999"},
    };
    for (const auto& c : cases) {
        HWND control = c.fixedText != nullptr ? ChildWithText(dialog.Handle(), c.fixedText) : dialog.Item(c.id);
        ASSERT_NE(control, nullptr) << c.text;
        LONG needed = TextWidth(control, c.text), room = Room(control, c.kind);
        EXPECT_LE(needed, room) << "\"" << c.text << "\" needs " << needed << " px, has " << room;
    }
}

}  // namespace
