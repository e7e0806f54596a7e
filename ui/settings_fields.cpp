#include "ui/settings_fields.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include <shlwapi.h>

#include "app/settings.h"
#include "formats/image_format.h"
#include "platform/error_box.h"
#include "res/resource_ids.h"
#include "ui/accepted_text.h"
#include "ui/numeric_text.h"

namespace {

// The refusal names every rule at once, whichever one the text broke.
const char* const kRefusalLines[] = {
    "■ 無効な数値は入力できません。\n",
    "■ 半角数字(0～9)以外は入力できません。\n",
    "■ 256文字以上は入力できません。\n",
};

// The label shows at most 34 characters of the save folder (35 with the terminator).
const UINT kFolderLabelChars = 35;

// The unsigned read of a numeric field, stored as the signed setting: a text that is no number
// gives 0, and 4294967291 gives -5 (the form in which ShowSettings writes a negative value).
int32_t ReadNumber(HWND dialog, int id) { return static_cast<int32_t>(GetDlgItemInt(dialog, id, nullptr, FALSE)); }

// Written unsigned, as SetDlgItemInt without the signed flag writes it: -5 shows as 4294967291.
void WriteNumber(HWND dialog, int id, int32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(value));
    ShowFieldText(dialog, id, text);
}

// The largest value a numeric field takes; every field takes 1 as its smallest.
int32_t HighestValue(int id) { return id == IDC_JPEG_QUALITY ? kHighestJpegQuality : INT32_MAX; }

// The radio of each tiles' format; the source's own is marked for any value not listed, as the
// settings file reads one.
struct TileTypeRadio {
    int32_t type;
    int id;
};
const TileTypeRadio kTileTypeRadios[] = {
    {kTileTypeBmp, IDC_TILE_TYPE_BMP}, {kTileTypePng, IDC_TILE_TYPE_PNG}, {kTileTypeJpeg, IDC_TILE_TYPE_JPEG}};

bool IsMarked(HWND dialog, int id) { return SendDlgItemMessageA(dialog, id, BM_GETCHECK, 0, 0) == BST_CHECKED; }

// Marks one radio and leaves the rest of its group alone.
void Mark(HWND dialog, int id) { SendDlgItemMessageA(dialog, id, BM_SETCHECK, BST_CHECKED, 0); }

}  // namespace

void CheckNumericField(HWND edit) {
    if (IsRestoringField(edit)) return;  // the check raised by the restore below
    char text[kFieldTextBytes];
    GetWindowTextA(edit, text, sizeof text);
    // The settings are taken from the field by the platform's integer read, which reads a
    // limited number of characters (29 on Wine): a text that it would take for another number,
    // a long run of leading zeros, is refused too, so that an accepted text always yields its
    // own value.
    int32_t value = 0;
    if (ParseFieldNumber(text, &value) && value <= HighestValue(GetDlgCtrlID(edit)) &&
        ReadNumber(GetParent(edit), GetDlgCtrlID(edit)) == value) {
        KeepAcceptedText(edit, text);
        return;
    }
    char message[1024] = "";
    for (const char* line : kRefusalLines) {
        size_t used = std::strlen(message);
        std::snprintf(message + used, sizeof message - used, "%s", line);
    }
    ShowErrorBox(reinterpret_cast<WindowHandle>(edit), message);
    RestoreAcceptedText(edit);
}

void ReadQuickFields(HWND dialog) {
    if (currentSettings.MODE == kModeSize) {
        currentSettings.DEVW = ReadNumber(dialog, IDC_QUICK_FIRST);
        currentSettings.DEVH = ReadNumber(dialog, IDC_QUICK_SECOND);
    } else {
        currentSettings.DEVX = ReadNumber(dialog, IDC_QUICK_FIRST);
        currentSettings.DEVY = ReadNumber(dialog, IDC_QUICK_SECOND);
    }
}

void ShowSettings(HWND dialog) {
    WriteNumber(dialog, IDC_SIZE_WIDTH, currentSettings.DEVW);
    WriteNumber(dialog, IDC_SIZE_HEIGHT, currentSettings.DEVH);
    WriteNumber(dialog, IDC_BLOCK_COLUMNS, currentSettings.DEVX);
    WriteNumber(dialog, IDC_BLOCK_ROWS, currentSettings.DEVY);
    WriteNumber(dialog, IDC_JPEG_QUALITY, currentSettings.QUAL);

    Mark(dialog, currentSettings.MODE == kModeSize ? IDC_MODE_SIZE : IDC_MODE_BLOCK);
    switch (currentSettings.DIR) {
        case kDestinationSource: Mark(dialog, IDC_DEST_SOURCE); break;
        case kDestinationDesktop: Mark(dialog, IDC_DEST_DESKTOP); break;
        default: Mark(dialog, IDC_DEST_FOLDER); break;  // 2, and any value the file should not hold
    }
    int typeRadio = IDC_TILE_TYPE_SOURCE;
    for (const TileTypeRadio& radio : kTileTypeRadios)
        if (radio.type == currentSettings.TYPE) typeRadio = radio.id;
    Mark(dialog, typeRadio);

    // A whole path's room, not 35 bytes: the ANSI compaction may write the result back through
    // a conversion from UTF-16 that is bounded by MAX_PATH rather than by the given count.
    char label[kPathBytes] = "";
    PathCompactPathExA(label, currentSettings.SAVE, kFolderLabelChars, 0);
    SetDlgItemTextA(dialog, IDC_FOLDER_LABEL, label);
}

void ReadSettingsPanel(HWND dialog) {
    currentSettings.DEVW = ReadNumber(dialog, IDC_SIZE_WIDTH);
    currentSettings.DEVH = ReadNumber(dialog, IDC_SIZE_HEIGHT);
    currentSettings.DEVX = ReadNumber(dialog, IDC_BLOCK_COLUMNS);
    currentSettings.DEVY = ReadNumber(dialog, IDC_BLOCK_ROWS);
    currentSettings.QUAL = ReadNumber(dialog, IDC_JPEG_QUALITY);
    currentSettings.MODE = IsMarked(dialog, IDC_MODE_SIZE) ? kModeSize : kModeBlock;
    if (IsMarked(dialog, IDC_DEST_SOURCE))
        currentSettings.DIR = kDestinationSource;
    else if (IsMarked(dialog, IDC_DEST_DESKTOP))
        currentSettings.DIR = kDestinationDesktop;
    else
        currentSettings.DIR = kDestinationFolder;
    currentSettings.TYPE = kTileTypeSource;
    for (const TileTypeRadio& radio : kTileTypeRadios)
        if (IsMarked(dialog, radio.id)) currentSettings.TYPE = radio.type;
}
