// The settings fields on the real main dialog template: the panel and the quick fields read
// into the settings and written from them; and the check of every numeric field, driven
// through the main dialog itself, whose own routing checks what is typed, with each field
// giving back its own last accepted text.
#include "ui/settings_fields.h"

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/settings.h"
#include "formats/image_format.h"
#include "res/resource_ids.h"
#include "tests/support/box_catcher.h"
#include "tests/support/kept_settings.h"
#include "tests/ui/support/main_dialog_runner.h"
#include "tests/ui/support/template_dialog.h"

namespace {

const char kRefusal[] =
    "■ 無効な数値は入力できません。\n"
    "■ 半角数字(0～9)以外は入力できません。\n"
    "■ 256文字以上は入力できません。\n";

const std::vector<CaughtBox> kOneRefusal = {{"エラー", kRefusal}};

SplitSettings Settings(int32_t w, int32_t h, int32_t x, int32_t y, int32_t mode, int32_t dir, const char* save = "") {
    SplitSettings s = {w, h, x, y, mode, dir, "", 0, 90};
    std::strncpy(s.SAVE, save, sizeof s.SAVE - 1);
    return s;
}

bool Marked(const TemplateDialog& dialog, int id) {
    return SendMessageA(dialog.Item(id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void SetText(const TemplateDialog& dialog, int id, const char* text) { SetWindowTextA(dialog.Item(id), text); }

// Where an edit's selection starts and ends; equal when it is a caret alone.
std::pair<int, int> Selection(HWND edit) {
    DWORD start = 0, end = 0;
    SendMessageA(edit, EM_GETSEL, WPARAM(&start), LPARAM(&end));
    return {int(start), int(end)};
}

// The caret stands alone at the end of the text: the next digit typed comes after it.
std::pair<int, int> CaretAtEnd(const std::string& text) { return {int(text.size()), int(text.size())}; }

// --- ShowSettings ----------------------------------------------------------------------------

struct NumberShown {
    int32_t value;
    const char* text;
};

TEST(ShowSettings, WritesTheFourPanelEditsUnsigned) {
    const NumberShown cases[] = {{1, "1"}, {100, "100"}, {2147483647, "2147483647"}, {0, "0"},
                                 {-5, "4294967291"}, {-1, "4294967295"}};
    TemplateDialog dialog;
    for (const NumberShown& c : cases) {
        SCOPED_TRACE(c.value);
        // Each edit gets its own value, so that a field written from the wrong setting shows.
        currentSettings = Settings(c.value, 11, 12, 13, kModeSize, kDestinationSource);
        ShowSettings(dialog.Handle());
        EXPECT_EQ(dialog.Text(IDC_SIZE_WIDTH), c.text);
        EXPECT_EQ(dialog.Text(IDC_SIZE_HEIGHT), "11");
        EXPECT_EQ(dialog.Text(IDC_BLOCK_COLUMNS), "12");
        EXPECT_EQ(dialog.Text(IDC_BLOCK_ROWS), "13");
        currentSettings = Settings(14, 15, 16, c.value, kModeSize, kDestinationSource);
        ShowSettings(dialog.Handle());
        EXPECT_EQ(dialog.Text(IDC_SIZE_WIDTH), "14");
        EXPECT_EQ(dialog.Text(IDC_SIZE_HEIGHT), "15");
        EXPECT_EQ(dialog.Text(IDC_BLOCK_COLUMNS), "16");
        EXPECT_EQ(dialog.Text(IDC_BLOCK_ROWS), c.text);
    }
}

TEST(ShowSettings, WritesTheEditsAlsoWhileTheDialogIsHidden) {
    TemplateDialog dialog(nullptr, false);
    currentSettings = Settings(-5, 480, 3, 4, kModeSize, kDestinationSource);
    ShowSettings(dialog.Handle());
    EXPECT_EQ(dialog.Text(IDC_SIZE_WIDTH), "4294967291");
    EXPECT_EQ(dialog.Text(IDC_SIZE_HEIGHT), "480");
    EXPECT_EQ(dialog.Text(IDC_BLOCK_COLUMNS), "3");
    EXPECT_EQ(dialog.Text(IDC_BLOCK_ROWS), "4");
}

struct RadioCase {
    int32_t mode;
    int32_t dir;
    int markedMode;
    int markedDestination;
    int32_t type;
    int markedType;
};

TEST(ShowSettings, MarksOneModeAndOneDestinationEveryOtherValueMeaningTheSaveFolder) {
    const RadioCase cases[] = {
        {0, 0, IDC_MODE_SIZE, IDC_DEST_SOURCE, 0, IDC_TILE_TYPE_SOURCE},
        {1, 1, IDC_MODE_BLOCK, IDC_DEST_DESKTOP, 1, IDC_TILE_TYPE_BMP},
        {0, 2, IDC_MODE_SIZE, IDC_DEST_FOLDER, 2, IDC_TILE_TYPE_PNG},
        {5, 7, IDC_MODE_BLOCK, IDC_DEST_FOLDER, 3, IDC_TILE_TYPE_JPEG},
        {-1, -1, IDC_MODE_BLOCK, IDC_DEST_FOLDER, 4, IDC_TILE_TYPE_SOURCE},  // a TYPE the load would not leave
        {0, 0, IDC_MODE_SIZE, IDC_DEST_SOURCE, -1, IDC_TILE_TYPE_SOURCE},
    };
    const int radios[] = {IDC_MODE_SIZE,     IDC_MODE_BLOCK,      IDC_DEST_SOURCE,   IDC_DEST_DESKTOP,
                          IDC_DEST_FOLDER,   IDC_TILE_TYPE_SOURCE, IDC_TILE_TYPE_BMP, IDC_TILE_TYPE_PNG,
                          IDC_TILE_TYPE_JPEG};
    for (const RadioCase& c : cases) {
        SCOPED_TRACE("MODE " + std::to_string(c.mode) + ", DIR " + std::to_string(c.dir) + ", TYPE " +
                     std::to_string(c.type));
        TemplateDialog dialog;  // fresh, with no radio marked
        currentSettings = Settings(100, 100, 2, 2, c.mode, c.dir);
        currentSettings.TYPE = c.type;
        ShowSettings(dialog.Handle());
        for (int radio : radios)
            EXPECT_EQ(Marked(dialog, radio),
                      radio == c.markedMode || radio == c.markedDestination || radio == c.markedType)
                << radio;
    }
}

TEST(ShowSettings, ShowsTheSaveFolderCompactedToAtMost34Characters) {
    TemplateDialog dialog;
    const std::string exactly33 = "C:\\abcdefghij\\klmnopqrst\\uvwxyz01";
    ASSERT_EQ(exactly33.size(), 33u);
    const std::string whole[] = {"", "C:\\Users\\tolvek\\Pictures\\tiles", exactly33, "C:\\画像\\分割"};
    for (const std::string& save : whole) {
        currentSettings = Settings(100, 100, 2, 2, kModeSize, kDestinationFolder, save.c_str());
        ShowSettings(dialog.Handle());
        EXPECT_EQ(dialog.Text(IDC_FOLDER_LABEL), save) << "shown whole";
    }

    // 34 characters are the most that the label shows; Wine compacts a path of exactly 34
    // already, Windows shows it whole, and either way the label holds no more than 34.
    const std::string longer[] = {exactly33 + "2",
                                  "C:\\Documents and Settings\\someone\\My Pictures\\holiday 2024\\tiles"};
    for (const std::string& save : longer) {
        SCOPED_TRACE(save);
        currentSettings = Settings(100, 100, 2, 2, kModeSize, kDestinationFolder, save.c_str());
        ShowSettings(dialog.Handle());
        std::string label = dialog.Text(IDC_FOLDER_LABEL);
        EXPECT_LE(label.size(), 34u) << label;
        EXPECT_EQ(label.rfind("C:\\", 0), 0u) << "the start is kept: " << label;
        std::string last = save.substr(save.rfind('\\'));
        EXPECT_EQ(label.substr(label.size() - last.size()), last) << "the last component is kept: " << label;
        if (label != save) {
            EXPECT_NE(label.find("..."), std::string::npos) << label;
        }
        EXPECT_STREQ(currentSettings.SAVE, save.c_str()) << "only the label is shortened";
    }
    EXPECT_NE(dialog.Text(IDC_FOLDER_LABEL), longer[1]);
}

// --- ReadSettingsPanel -----------------------------------------------------------------------

struct PanelCase {
    int modeRadio;         // 0: none marked
    int destinationRadio;  // 0: none marked
    int typeRadio;         // 0: none marked
    int32_t mode;
    int32_t dir;
    int32_t type;
};

TEST(ReadSettingsPanel, StoresModeZeroOrOneAndDestinationZeroOneOrTwo) {
    const PanelCase cases[] = {
        {IDC_MODE_SIZE, IDC_DEST_SOURCE, IDC_TILE_TYPE_SOURCE, 0, 0, 0},
        {IDC_MODE_BLOCK, IDC_DEST_DESKTOP, IDC_TILE_TYPE_BMP, 1, 1, 1},
        {IDC_MODE_SIZE, IDC_DEST_FOLDER, IDC_TILE_TYPE_PNG, 0, 2, 2},
        {IDC_MODE_BLOCK, IDC_DEST_SOURCE, IDC_TILE_TYPE_JPEG, 1, 0, 3},
        {0, 0, 0, 1, 2, 0},
    };
    for (const PanelCase& c : cases) {
        SCOPED_TRACE("radios " + std::to_string(c.modeRadio) + ", " + std::to_string(c.destinationRadio) + ", " +
                     std::to_string(c.typeRadio));
        TemplateDialog dialog;
        for (int radio : {c.modeRadio, c.destinationRadio, c.typeRadio})
            if (radio != 0) SendMessageA(dialog.Item(radio), BM_SETCHECK, BST_CHECKED, 0);
        SetText(dialog, IDC_SIZE_WIDTH, "640");
        SetText(dialog, IDC_SIZE_HEIGHT, "480");
        SetText(dialog, IDC_BLOCK_COLUMNS, "3");
        SetText(dialog, IDC_BLOCK_ROWS, "4");
        SetText(dialog, IDC_JPEG_QUALITY, "75");
        currentSettings = Settings(-9, -9, -9, -9, 9, 9, "C:\\keep");
        currentSettings.TYPE = currentSettings.QUAL = -9;
        ReadSettingsPanel(dialog.Handle());
        EXPECT_EQ(currentSettings.DEVW, 640);
        EXPECT_EQ(currentSettings.DEVH, 480);
        EXPECT_EQ(currentSettings.DEVX, 3);
        EXPECT_EQ(currentSettings.DEVY, 4);
        EXPECT_EQ(currentSettings.MODE, c.mode);
        EXPECT_EQ(currentSettings.DIR, c.dir);
        EXPECT_EQ(currentSettings.TYPE, c.type);
        EXPECT_EQ(currentSettings.QUAL, 75);
        EXPECT_STREQ(currentSettings.SAVE, "C:\\keep");
    }
}

TEST(ReadSettingsPanel, ReadsBackWhatShowSettingsWroteOutOfRangeValuesIncluded) {
    TemplateDialog dialog;
    currentSettings = Settings(-5, 2147483647, 0, 1, kModeSize, 7);
    currentSettings.QUAL = 100;
    ShowSettings(dialog.Handle());
    EXPECT_EQ(dialog.Text(IDC_SIZE_WIDTH), "4294967291");
    EXPECT_EQ(dialog.Text(IDC_JPEG_QUALITY), "100");
    EXPECT_TRUE(Marked(dialog, IDC_DEST_FOLDER));
    ReadSettingsPanel(dialog.Handle());
    EXPECT_EQ(currentSettings.DEVW, -5);
    EXPECT_EQ(currentSettings.DEVH, 2147483647);
    EXPECT_EQ(currentSettings.DEVX, 0);
    EXPECT_EQ(currentSettings.DEVY, 1);
    EXPECT_EQ(currentSettings.MODE, 0);
    EXPECT_EQ(currentSettings.DIR, 2) << "the out-of-range 7 becomes the save-folder choice";
    EXPECT_EQ(currentSettings.QUAL, 100);
}

TEST(ReadSettingsPanel, ATextThatIsNoNumberReadsAsZero) {
    TemplateDialog dialog;
    for (const char* text : {"", "abc", "x"}) {
        SetText(dialog, IDC_BLOCK_ROWS, text);
        currentSettings.DEVY = 99;
        ReadSettingsPanel(dialog.Handle());
        EXPECT_EQ(currentSettings.DEVY, 0) << text;
    }
}

// --- ReadQuickFields -------------------------------------------------------------------------

struct QuickCase {
    int32_t mode;
    const char* first;
    const char* second;
    int32_t devw, devh, devx, devy;  // afterwards; 51 to 54 were there before
};

TEST(ReadQuickFields, ReadsThePairOfTheModeAndLeavesTheOtherPair) {
    const QuickCase cases[] = {
        {kModeSize, "640", "480", 640, 480, 53, 54},
        {kModeBlock, "3", "4", 51, 52, 3, 4},
        {7, "5", "6", 51, 52, 5, 6},
        {kModeSize, "007", "2147483647", 7, 2147483647, 53, 54},
        {kModeSize, "4294967291", "x", -5, 0, 53, 54},
        {kModeBlock, "", "abc", 51, 52, 0, 0},
    };
    TemplateDialog dialog;
    for (const QuickCase& c : cases) {
        SCOPED_TRACE(std::string("MODE ") + std::to_string(c.mode) + ": " + c.first + ", " + c.second);
        SetText(dialog, IDC_QUICK_FIRST, c.first);
        SetText(dialog, IDC_QUICK_SECOND, c.second);
        currentSettings = Settings(51, 52, 53, 54, c.mode, kDestinationSource);
        ReadQuickFields(dialog.Handle());
        EXPECT_EQ(currentSettings.DEVW, c.devw);
        EXPECT_EQ(currentSettings.DEVH, c.devh);
        EXPECT_EQ(currentSettings.DEVX, c.devx);
        EXPECT_EQ(currentSettings.DEVY, c.devy);
        EXPECT_EQ(currentSettings.MODE, c.mode);
    }
}

// --- CheckNumericField -----------------------------------------------------------------------

// The check of the numeric fields, driven through the main dialog itself, run by its own
// procedure: typing into a field raises its change notification, and the window's own routing
// checks the field and reads that side into the settings.
class CheckNumericFieldTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::memset(&context_, 0, sizeof context_);
        window_.reset(new MainDialogRunner(&context_));
        ASSERT_TRUE(IsWindowVisible(window_->Dialog()));
        ASSERT_TRUE(boxes_.Take().empty());
    }
    void TearDown() override { window_.reset(); }

    static bool InPanel(int id) { return id != IDC_QUICK_FIRST && id != IDC_QUICK_SECOND; }
    bool PanelOpen() const { return window_->Text(IDC_PANEL_TOGGLE) == "閉じる △"; }
    void SetPanel(bool open) {
        if (PanelOpen() != open) window_->Press(IDC_PANEL_TOGGLE);
        ASSERT_EQ(PanelOpen(), open);
    }

    // Puts `text` into the field as typing or pasting would, with the panel open for a panel
    // field and closed for a quick one (the side a user can type in); any box is closed before
    // this returns.
    void Type(int id, const char* text) {
        SetPanel(InPanel(id));
        window_->Type(id, text);
    }
    std::string Text(int id) const { return window_->Text(id); }
    std::pair<int, int> SelectionOf(int id) const { return Selection(GetDlgItem(window_->Dialog(), id)); }

    // Each field starts from a value of its own, so that a text given back from the wrong
    // field shows.
    // JPEG tiles are chosen, so that the quality field is enabled too.
    KeptSettings settings_{SplitSettings{120, 90, 4, 3, kModeSize, kDestinationSource, "", kTileTypeJpeg, 75}};
    BoxCatcher boxes_;
    AppContext context_;
    std::unique_ptr<MainDialogRunner> window_;
};

struct FieldText {
    const char* text;
    bool accepted;  // by a field that takes any value up to 2147483647
    int32_t value;  // of an accepted text
};

const FieldText kFieldTexts[] = {
    {"1", true, 1},
    {"007", true, 7},
    {"2147483647", true, 2147483647},
    {"100", true, 100},
    {"0100", true, 100},
    {"101", true, 101},
    {"", false, 0},
    {"0", false, 0},
    {"000", false, 0},
    {"12a", false, 0},
    {" 5", false, 0},
    {"5 ", false, 0},
    {"-3", false, 0},
    {"+3", false, 0},
    {"１２", false, 0},  // full-width digits
    {"2147483648", false, 0},
    {"99999999999999999999", false, 0},
};

// The field, the setting it is read into and the largest value it takes.
struct RangedField {
    int id;
    int32_t SplitSettings::*setting;
    int32_t highest;
};

TEST_F(CheckNumericFieldTest, AcceptsPositiveAsciiNumbersAndRefusesEverythingElse) {
    const RangedField fields[] = {{IDC_SIZE_WIDTH, &SplitSettings::DEVW, 2147483647},
                                  {IDC_JPEG_QUALITY, &SplitSettings::QUAL, 100}};
    for (const RangedField& field : fields) {
        for (const FieldText& c : kFieldTexts) {
            SCOPED_TRACE("field " + std::to_string(field.id) + ": \"" + c.text + "\"");
            Type(field.id, "42");
            ASSERT_TRUE(boxes_.Take().empty());

            Type(field.id, c.text);
            if (c.accepted && c.value <= field.highest) {
                EXPECT_TRUE(boxes_.Take().empty());
                EXPECT_EQ(Text(field.id), c.text) << "kept as typed";
                EXPECT_EQ(currentSettings.*field.setting, c.value);
                // Accepted, the text is the one that a later refusal gives back.
                Type(field.id, "x");
                EXPECT_EQ(boxes_.Take(), kOneRefusal);
                EXPECT_EQ(Text(field.id), c.text);
            } else {
                EXPECT_EQ(boxes_.Take(), kOneRefusal);
                EXPECT_EQ(Text(field.id), "42") << "restored";
                EXPECT_EQ(SelectionOf(field.id), CaretAtEnd("42"));
                EXPECT_EQ(currentSettings.*field.setting, 42);
            }
        }
    }
}

TEST_F(CheckNumericFieldTest, AnAcceptedTextAlwaysReadsAsItsOwnValue) {
    // Leading zeros are judged by the value they leave.
    Type(IDC_BLOCK_COLUMNS, "00000000000000000001");
    EXPECT_TRUE(boxes_.Take().empty());
    EXPECT_EQ(currentSettings.DEVX, 1);

    // The platform's integer read takes a limited number of characters (Wine: 29), so a text
    // this long may be refused; if it is kept, it must read as the number it shows.
    std::string padded = std::string(200, '0') + "2147483647";
    Type(IDC_BLOCK_COLUMNS, padded.c_str());
    std::vector<CaughtBox> boxes = boxes_.Take();
    std::string kept = Text(IDC_BLOCK_COLUMNS);
    if (kept == padded) {
        EXPECT_TRUE(boxes.empty());
        EXPECT_EQ(currentSettings.DEVX, 2147483647);
    } else {
        EXPECT_EQ(boxes, kOneRefusal);
        EXPECT_EQ(kept, "00000000000000000001");
        EXPECT_EQ(currentSettings.DEVX, 1);
    }
    // What the field shows now is what it gives back.
    Type(IDC_BLOCK_COLUMNS, "x");
    EXPECT_EQ(boxes_.Take(), kOneRefusal);
    EXPECT_EQ(Text(IDC_BLOCK_COLUMNS), kept);
}

struct NumericField {
    int id;
    int other;  // another numeric field
    int32_t SplitSettings::*setting;
};

TEST_F(CheckNumericFieldTest, EveryFieldRestoresItsOwnTextNotTheOneAcceptedLastInAnother) {
    // In size mode the quick fields stand for the tile width and height. Some pairs cross from
    // the quick fields to the panel and back; in each the other field stands for another
    // setting, and what is accepted there never reaches this field.
    const NumericField fields[] = {
        {IDC_SIZE_WIDTH, IDC_BLOCK_ROWS, &SplitSettings::DEVW},
        {IDC_SIZE_HEIGHT, IDC_QUICK_FIRST, &SplitSettings::DEVH},
        {IDC_BLOCK_COLUMNS, IDC_SIZE_WIDTH, &SplitSettings::DEVX},
        {IDC_BLOCK_ROWS, IDC_SIZE_WIDTH, &SplitSettings::DEVY},
        {IDC_QUICK_FIRST, IDC_QUICK_SECOND, &SplitSettings::DEVW},
        {IDC_QUICK_SECOND, IDC_BLOCK_COLUMNS, &SplitSettings::DEVH},
        {IDC_JPEG_QUALITY, IDC_SIZE_HEIGHT, &SplitSettings::QUAL},
    };
    for (const NumericField& field : fields) {
        SCOPED_TRACE("field " + std::to_string(field.id) + " after " + std::to_string(field.other));
        Type(field.id, "17");
        Type(field.other, "300");
        ASSERT_TRUE(boxes_.Take().empty());
        Type(field.id, "12a");
        EXPECT_EQ(boxes_.Take(), kOneRefusal);
        EXPECT_EQ(Text(field.id), "17") << "this field's own text, not the other field's 300";
        EXPECT_EQ(SelectionOf(field.id), CaretAtEnd("17"));
        EXPECT_EQ(currentSettings.*field.setting, 17);
        Type(field.other, "");
        EXPECT_EQ(boxes_.Take(), kOneRefusal);
        EXPECT_EQ(Text(field.other), "300") << "and the other field its own";
    }
}

struct StartCase {
    const char* name;
    int id;
    bool blockMode;
    const char* shown;  // the text the field was given at the start
    int32_t SplitSettings::*setting;
    int32_t value;
};

// The first refusal, before anything was accepted, gives back the text that the field was given
// from the settings at the start; the setting keeps its value.
TEST_F(CheckNumericFieldTest, TheFirstRefusalGivesBackTheTextTheFieldStartedWith) {
    const StartCase cases[] = {
        {"size width", IDC_SIZE_WIDTH, false, "120", &SplitSettings::DEVW, 120},
        {"size height", IDC_SIZE_HEIGHT, false, "90", &SplitSettings::DEVH, 90},
        {"block columns", IDC_BLOCK_COLUMNS, true, "4", &SplitSettings::DEVX, 4},
        {"block rows", IDC_BLOCK_ROWS, true, "3", &SplitSettings::DEVY, 3},
        {"quick first, size mode", IDC_QUICK_FIRST, false, "120", &SplitSettings::DEVW, 120},
        {"quick second, size mode", IDC_QUICK_SECOND, false, "90", &SplitSettings::DEVH, 90},
        {"quick first, block mode", IDC_QUICK_FIRST, true, "4", &SplitSettings::DEVX, 4},
        {"quick second, block mode", IDC_QUICK_SECOND, true, "3", &SplitSettings::DEVY, 3},
        {"JPEG quality", IDC_JPEG_QUALITY, false, "75", &SplitSettings::QUAL, 75},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.name);
        window_.reset();
        currentSettings =
            SplitSettings{120, 90, 4, 3, c.blockMode ? kModeBlock : kModeSize, kDestinationSource, "", kTileTypeJpeg, 75};
        window_.reset(new MainDialogRunner(&context_));
        for (const char* refused : {"0", ""}) {
            Type(c.id, refused);
            EXPECT_EQ(boxes_.Take(), kOneRefusal) << "one box, however the restored text is judged";
            EXPECT_EQ(Text(c.id), c.shown);
            EXPECT_EQ(SelectionOf(c.id), CaretAtEnd(c.shown));
            EXPECT_EQ(currentSettings.*c.setting, c.value);
        }
    }
}

// A field's own text is also what the window itself last wrote into it: the panel edit that the
// quick field updates, and the quick field that a change of mode fills with the other pair.
TEST_F(CheckNumericFieldTest, AFieldGivesBackWhatTheWindowLastWroteIntoIt) {
    Type(IDC_QUICK_FIRST, "640");  // size mode: the tile width, shown in the panel too
    ASSERT_TRUE(boxes_.Take().empty());
    Type(IDC_SIZE_WIDTH, "12a");
    EXPECT_EQ(boxes_.Take(), kOneRefusal);
    EXPECT_EQ(Text(IDC_SIZE_WIDTH), "640");
    EXPECT_EQ(currentSettings.DEVW, 640);

    Type(IDC_BLOCK_COLUMNS, "7");  // the panel is open: the block columns
    window_->Click(IDC_MODE_BLOCK);
    ASSERT_EQ(currentSettings.MODE, kModeBlock);
    ASSERT_EQ(Text(IDC_QUICK_FIRST), "7");
    Type(IDC_QUICK_FIRST, "12a");
    EXPECT_EQ(boxes_.Take(), kOneRefusal);
    EXPECT_EQ(Text(IDC_QUICK_FIRST), "7") << "the columns it shows in block mode, not the width typed in size mode";
    EXPECT_EQ(currentSettings.DEVX, 7);
    EXPECT_EQ(currentSettings.DEVW, 640);

    SetPanel(true);
    window_->Click(IDC_MODE_SIZE);
    ASSERT_EQ(Text(IDC_QUICK_FIRST), "640");
    Type(IDC_QUICK_FIRST, "");
    EXPECT_EQ(boxes_.Take(), kOneRefusal);
    EXPECT_EQ(Text(IDC_QUICK_FIRST), "640") << "back in size mode, the width again";
    EXPECT_EQ(currentSettings.DEVW, 640);
    EXPECT_EQ(currentSettings.DEVX, 7);
}

// Only the side that the panel state admits is checked: the other side's edits are written by
// the window itself to keep both in step, and their echoes are not judged.
TEST_F(CheckNumericFieldTest, TheSideThePanelHidesIsNotChecked) {
    const int fields[] = {IDC_SIZE_WIDTH,  IDC_SIZE_HEIGHT,  IDC_BLOCK_COLUMNS, IDC_BLOCK_ROWS,
                          IDC_QUICK_FIRST, IDC_QUICK_SECOND, IDC_JPEG_QUALITY};
    for (int id : fields) {
        SCOPED_TRACE(id);
        Type(id, "42");
        ASSERT_TRUE(boxes_.Take().empty());
        SetPanel(!InPanel(id));
        const SplitSettings before = currentSettings;
        window_->Type(id, "12a");
        EXPECT_TRUE(boxes_.Take().empty());
        EXPECT_EQ(Text(id), "12a") << "left as it is";
        EXPECT_EQ(std::memcmp(&currentSettings, &before, sizeof before), 0) << "not read into the settings";
        Type(id, "42");  // back on its own side, and accepted again
        EXPECT_TRUE(boxes_.Take().empty());
    }
}

TEST_F(CheckNumericFieldTest, AFieldKeepsBeingCheckedAfterARestore) {
    Type(IDC_QUICK_FIRST, "0");
    EXPECT_EQ(boxes_.Take(), kOneRefusal);
    EXPECT_EQ(Text(IDC_QUICK_FIRST), "120");

    // Once the restore is over, the field is checked again as before.
    Type(IDC_QUICK_FIRST, "x");
    EXPECT_EQ(boxes_.Take(), kOneRefusal);
    Type(IDC_QUICK_FIRST, "5");
    EXPECT_TRUE(boxes_.Take().empty());
    Type(IDC_QUICK_FIRST, "");
    EXPECT_EQ(boxes_.Take(), kOneRefusal);
    EXPECT_EQ(Text(IDC_QUICK_FIRST), "5");
    EXPECT_EQ(currentSettings.DEVW, 5);
}

// A setting that the check itself refuses, loaded from the settings file, is what its field
// gives back: shown once, with one box for the refusal and none for the text given back.
TEST_F(CheckNumericFieldTest, AFieldStartedFromARefusedSettingGivesItBackWithOneBox) {
    window_.reset();
    currentSettings = SplitSettings{0, -5, 4, 3, kModeSize, kDestinationSource, "", 0, 90};
    window_.reset(new MainDialogRunner(&context_));
    Type(IDC_QUICK_FIRST, "x");
    EXPECT_EQ(boxes_.Take(), kOneRefusal);
    EXPECT_EQ(Text(IDC_QUICK_FIRST), "0");
    EXPECT_EQ(currentSettings.DEVW, 0);
    Type(IDC_SIZE_HEIGHT, "x");
    EXPECT_EQ(boxes_.Take(), kOneRefusal);
    EXPECT_EQ(Text(IDC_SIZE_HEIGHT), "4294967291");
    EXPECT_EQ(currentSettings.DEVH, -5);
}

TEST(CheckNumericField, ACallOfItsOwnChecksTheFieldAsItStands) {
    // A hidden dialog without a handler: the text goes in unchecked, and the direct call judges it.
    BoxCatcher boxes;
    TemplateDialog dialog(nullptr, false);
    currentSettings = Settings(100, 100, 3, 2, kModeBlock, kDestinationSource);
    ShowSettings(dialog.Handle());
    SetText(dialog, IDC_BLOCK_ROWS, "8");
    SetText(dialog, IDC_BLOCK_COLUMNS, "abc");
    CheckNumericField(dialog.Item(IDC_BLOCK_ROWS));
    EXPECT_TRUE(boxes.Take().empty());
    CheckNumericField(dialog.Item(IDC_BLOCK_COLUMNS));
    EXPECT_EQ(boxes.Take(), kOneRefusal);
    EXPECT_EQ(dialog.Text(IDC_BLOCK_COLUMNS), "3") << "its own, not the 8 accepted in the rows";
    EXPECT_EQ(Selection(dialog.Item(IDC_BLOCK_COLUMNS)), CaretAtEnd("3"));
    SetText(dialog, IDC_BLOCK_ROWS, "");
    CheckNumericField(dialog.Item(IDC_BLOCK_ROWS));
    EXPECT_EQ(boxes.Take(), kOneRefusal);
    EXPECT_EQ(dialog.Text(IDC_BLOCK_ROWS), "8");
}

}  // namespace
