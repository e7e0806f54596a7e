// Checks the compiled resources that this program carries, from res/tolvek.rc: the main dialog
// template IDD_MAIN, read back byte by byte from the module and compared control by control
// with the layout below; then the dialog created for real, as the program creates it; then
// the icon group and the version resource.
//
// The texts are compared twice: as the UTF-16 that the template holds, and as the code page
// 932 bytes that the ANSI functions give back (this file is compiled with
// -fexec-charset=CP932, so its narrow literals are those bytes).
#include <windows.h>
#include <commctrl.h>
#include <winver.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/private_commands.h"
#include "res/main_dialog_styles.h"
#include "res/resource_ids.h"
#include "res/tolvek_version.h"

namespace {

// The same text as UTF-16 and as code page 932 bytes.
#define TEXTS(literal) u"" literal, literal

// One expected row of the template, with place and size in dialog units, not pixels. Both texts
// come from a single literal through TEXTS, so the UTF-16 and the code page 932 form cannot drift
// apart.
struct Control {
    int id;
    const char16_t* className;  // the template may hold BUTTON, EDIT and STATIC as atoms
    const char16_t* text;
    const char* ansiText;
    short x, y, cx, cy;
    DWORD style;
    DWORD exStyle;
};

// IDD_MAIN's controls in template order, which is also their creation order: the list that the
// resource script makes the template of.
const Control kControls[] = {
#define TV_CONTROL(text, id, windowClass, style, x, y, width, height, exStyle) \
    {id, u"" windowClass, TEXTS(text), x, y, width, height, DWORD(style), DWORD(exStyle)},
#include "res/main_dialog_controls.inc"
#undef TV_CONTROL
};
const size_t kControlCount = sizeof kControls / sizeof kControls[0];
// Adding or removing a row in the control list stops the build here until the number is changed
// too, so the list cannot shrink or grow unnoticed along with the template made from it.
static_assert(sizeof kControls / sizeof kControls[0] == 51, "IDD_MAIN has 51 controls");

// An up-down and the edit it drives. A dialog template has no field for this link, so the tests
// ask the live up-down for it.
struct Buddy {
    int upDown;
    int edit;
};
const Buddy kBuddies[] = {
    {IDC_SIZE_WIDTH_SPIN, IDC_SIZE_WIDTH},
    {IDC_SIZE_HEIGHT_SPIN, IDC_SIZE_HEIGHT},
    {IDC_BLOCK_COLUMNS_SPIN, IDC_BLOCK_COLUMNS},
    {IDC_BLOCK_ROWS_SPIN, IDC_BLOCK_ROWS},
    {IDC_JPEG_QUALITY_SPIN, IDC_JPEG_QUALITY},
};

// --- Reading the template ------------------------------------------------------------------

std::string Hex(DWORD value) {
    char text[16];
    // The longest result is "0x" with eight digits and the terminator, 11 bytes. Comparing these
    // texts instead of the numbers makes a failed style check print its bits in hexadecimal.
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(value));
    return text;
}

// Code points, so that a mismatch shows which character differs (full- or half-width...).
std::string CodePoints(const std::u16string& text) {
    std::string out = "[";
    for (char16_t c : text) {
        char unit[8];
        // The text already holds "[", so a size above 1 means that a unit has gone before and a
        // space is due: u"AB" gives "[0041 0042]", and an empty text gives "[]".
        std::snprintf(unit, sizeof unit, out.size() > 1 ? " %04X" : "%04X", unsigned(c));
        out += unit;
    }
    return out + "]";
}

std::u16string AsciiUpper(std::u16string text) {
    // Works on the copy passed by value and changes a to z alone, whatever the locale; digits,
    // underscores and characters outside ASCII stay as they are.
    for (char16_t& c : text)
        if (c >= u'a' && c <= u'z') c = char16_t(c - u'a' + u'A');
    return text;
}

// A name or an ordinal, as the template writes a menu, a class or a title.
struct NameOrOrdinal {
    // Stays false when the field is a single zero word. An empty title is stored that way too, so
    // it reads as absent with an empty name, which still compares equal to an expected empty text.
    bool present = false;
    bool isOrdinal = false;
    WORD ordinal = 0;
    std::u16string name;
};

// The predefined control classes by their template atoms.
std::u16string ClassName(const NameOrOrdinal& value) {
    // An absent value takes this way out as well and gives an empty name.
    if (!value.isOrdinal) return value.name;
    switch (value.ordinal) {
    case 0x0080: return u"BUTTON";
    case 0x0081: return u"EDIT";
    case 0x0082: return u"STATIC";
    case 0x0083: return u"LISTBOX";
    case 0x0084: return u"SCROLLBAR";
    case 0x0085: return u"COMBOBOX";
    default: {
        // An atom outside the table becomes a text such as "#134" for 0x0086, so the class
        // comparison fails and shows the number. The characters are ASCII, so each can be widened
        // on its own.
        std::string atom = "#" + std::to_string(value.ordinal);
        return std::u16string(atom.begin(), atom.end());
    }
    }
}

// A forward cursor over bytes that it does not own, so the buffer must outlive it. An overrun is
// remembered: from then on each read gives zero, which lets the parser read a whole run of fields
// and ask once at the end. The offset never passes the size, and the subtractions below rely on
// that.
class TemplateReader {
public:
    TemplateReader(const BYTE* data, size_t size) : data_(data), size_(size) {}

    bool Overrun() const { return overrun_; }
    size_t Offset() const { return offset_; }

    WORD Word() {
        WORD value = 0;
        // Copying the bytes gives the right value because the template is little-endian, like the
        // machine, and it needs no alignment of the address.
        Take(&value, sizeof value);
        return value;
    }
    DWORD Dword() {
        DWORD value = 0;
        Take(&value, sizeof value);
        return value;
    }
    // Keeps the bit pattern, so a stored 0xFFFF comes back as -1.
    short Short() { return static_cast<short>(Word()); }
    BYTE Byte() {
        BYTE value = 0;
        Take(&value, sizeof value);
        return value;
    }
    std::u16string String() {
        std::u16string text;
        // The terminator is consumed but not added: "AB" moves the cursor six bytes. Running off
        // the end yields a zero word, so an unterminated text ends the loop as well.
        for (WORD c = Word(); c != 0 && !overrun_; c = Word()) text += char16_t(c);
        return text;
    }
    NameOrOrdinal NameOrOrd() {
        NameOrOrdinal value;
        // The first word decides the form: zero is the whole field, 0xFFFF announces one ordinal
        // word, and anything else is already the first character of a name.
        WORD first = Word();
        if (first == 0x0000) return value;
        value.present = true;
        if (first == 0xFFFF) {
            value.isOrdinal = true;
            value.ordinal = Word();
            return value;
        }
        // The first character has been consumed above, so it is put back in front of what String
        // reads up to the terminator.
        value.name = char16_t(first) + String();
        return value;
    }
    void Skip(size_t count) {
        // Compares with the bytes left instead of adding to the offset, so a huge count cannot
        // wrap around and pass the test.
        if (count > size_ - offset_) {
            overrun_ = true;
            offset_ = size_;
        } else {
            offset_ += count;
        }
    }
    // Counts from the start of the template, not from the memory address. At offset 30 it skips 2
    // bytes; at 32 the inner result is 4, and the outer remainder turns that into 0.
    void AlignToDword() { Skip((4 - offset_ % 4) % 4); }

private:
    void Take(void* out, size_t count) {
        if (overrun_ || count > size_ - offset_) {
            overrun_ = true;
            // The caller's variable gets a defined zero even when nothing was read; a field cut in
            // half is never filled in part.
            std::memset(out, 0, count);
            return;
        }
        std::memcpy(out, data_ + offset_, count);
        offset_ += count;
    }

    const BYTE* data_;
    size_t size_;
    size_t offset_ = 0;
    bool overrun_ = false;
};

// Filled field by field and never laid over the raw bytes, so the order and padding of the members
// here do not matter.
struct ParsedItem {
    DWORD helpId, exStyle, style;
    short x, y, cx, cy;
    int32_t id;
    NameOrOrdinal windowClass, title;
    WORD extraCount;
};

struct ParsedDialog {
    WORD version, signature;
    DWORD helpId, exStyle, style;
    WORD itemCount;
    short x, y, cx, cy;
    NameOrOrdinal menu, windowClass;
    std::u16string caption;
    WORD pointSize, weight;
    BYTE italic, charset;
    std::u16string typeface;
    std::vector<ParsedItem> items;
    // Their difference is what follows the last control; the header test limits it to padding.
    size_t bytesRead, bytesTotal;
    bool overrun;
};

// Reads a DLGTEMPLATEEX with its DLGITEMTEMPLATEEX entries.
ParsedDialog ParseDialogTemplateEx(const BYTE* data, size_t size) {
    TemplateReader in(data, size);
    // Clears the numbers and flags first, so the font fields stay zero when the template carries
    // no font.
    ParsedDialog d{};
    d.version = in.Word();
    d.signature = in.Word();
    d.helpId = in.Dword();
    d.exStyle = in.Dword();
    d.style = in.Dword();
    d.itemCount = in.Word();
    d.x = in.Short();
    d.y = in.Short();
    d.cx = in.Short();
    d.cy = in.Short();
    d.menu = in.NameOrOrd();
    d.windowClass = in.NameOrOrd();
    d.caption = in.String();
    // The font block is present only when the style asks for a font. Reading it when it is absent,
    // or passing over it when it is there, would shift every control after it.
    if (d.style & (DS_SETFONT | DS_SHELLFONT)) {
        d.pointSize = in.Word();
        d.weight = in.Word();
        d.italic = in.Byte();
        d.charset = in.Byte();
        d.typeface = in.String();
    }
    // Stopping at an overrun keeps a wrong count from running through up to 65535 empty rounds.
    for (WORD i = 0; i < d.itemCount && !in.Overrun(); ++i) {
        // Each control entry starts on a four-byte boundary, while the texts before it end at any
        // even offset. Without this step the next entry would be read two bytes early whenever
        // padding is present.
        in.AlignToDword();
        ParsedItem item{};
        item.helpId = in.Dword();
        item.exStyle = in.Dword();
        item.style = in.Dword();
        item.x = in.Short();
        item.y = in.Short();
        item.cx = in.Short();
        item.cy = in.Short();
        // The extended template stores the id in 32 bits; the signed cast turns 0xFFFFFFFF into
        // the -1 that the control list uses.
        item.id = static_cast<int32_t>(in.Dword());
        item.windowClass = in.NameOrOrd();
        item.title = in.NameOrOrd();
        item.extraCount = in.Word();
        // Creation data is counted in bytes and belongs to the control; it is passed over so that
        // the next entry is found.
        in.Skip(item.extraCount);
        // An entry that was cut off is dropped, so the list holds complete controls only and can
        // be shorter than the header's count.
        if (!in.Overrun()) d.items.push_back(item);
    }
    // Taken before any closing alignment, so padding after the last control counts as unread.
    d.bytesRead = in.Offset();
    d.bytesTotal = size;
    d.overrun = in.Overrun();
    return d;
}

// The bytes of a resource of this program; empty when it is missing.
std::vector<BYTE> ResourceBytes(LPCSTR name, LPCSTR type) {
    // A null name means the executable of the running process, so the resources examined are those
    // linked into this test program.
    HMODULE module = GetModuleHandleA(nullptr);
    HRSRC found = FindResourceA(module, name, type);
    if (found == nullptr) return {};
    HGLOBAL loaded = LoadResource(module, found);
    const BYTE* bytes = static_cast<const BYTE*>(LockResource(loaded));
    DWORD size = SizeofResource(module, found);
    if (bytes == nullptr) return {};
    // The copy gives the caller a buffer of its own. The resource memory itself belongs to the
    // module and needs no release.
    return std::vector<BYTE>(bytes, bytes + size);
}

ParsedDialog LoadMainTemplate() {
    // The type number goes through the ANSI macro because RT_DIALOG follows the UNICODE setting,
    // which need not match the ANSI function called here.
    std::vector<BYTE> bytes = ResourceBytes(MAKEINTRESOURCEA(IDD_MAIN), MAKEINTRESOURCEA(5) /* RT_DIALOG */);
    // A fatal assertion cannot be used in a function that returns a value. With no bytes the
    // parser overruns on its first word, and the overrun assertion in each calling test stops it
    // there.
    EXPECT_FALSE(bytes.empty()) << "no dialog resource " << IDD_MAIN;
    return ParseDialogTemplateEx(bytes.data(), bytes.size());
}

// --- The template --------------------------------------------------------------------------

TEST(MainDialogTemplate, HeaderHasTheCaptionFontSizeAndStyles) {
    ParsedDialog d = LoadMainTemplate();
    // Fatal, because after an overrun the remaining fields are just zeros and would bury the cause
    // under false mismatches.
    ASSERT_FALSE(d.overrun) << "the template ends before its last control";
    EXPECT_EQ(d.version, 1) << "not a DLGTEMPLATEEX";
    EXPECT_EQ(d.signature, 0xFFFF) << "not a DLGTEMPLATEEX";
    EXPECT_EQ(d.helpId, 0u);
    // Exactly these: in particular no WS_POPUP, no minimise or maximise box, no sizing border.
    EXPECT_EQ(Hex(d.style), Hex(WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER | DS_SETFONT));
    EXPECT_EQ(Hex(d.exStyle), Hex(WS_EX_ACCEPTFILES | WS_EX_STATICEDGE));
    // This is the count that the header claims; the next test checks how many entries could really
    // be read.
    EXPECT_EQ(d.itemCount, kControlCount);
    EXPECT_EQ(d.x, 0);
    EXPECT_EQ(d.y, 0);
    EXPECT_EQ(d.cx, TV_MAIN_WIDTH);
    EXPECT_EQ(d.cy, TV_MAIN_HEIGHT);
    EXPECT_FALSE(d.menu.present) << "the dialog has no menu";
    EXPECT_FALSE(d.windowClass.present) << "the dialog uses the standard dialog class";
    // Compared as code points so that a failure shows the differing units on any console, whatever
    // its code page.
    EXPECT_EQ(CodePoints(d.caption), CodePoints(u"ビットマップ分割"));
    EXPECT_EQ(d.pointSize, 9);
    EXPECT_EQ(d.weight, 0) << "default weight";
    EXPECT_EQ(d.italic, 0);
    EXPECT_EQ(d.charset, DEFAULT_CHARSET);
    EXPECT_EQ(CodePoints(d.typeface), CodePoints(u"ＭＳ Ｐゴシック"));
    // Nothing after the last control but its padding.
    EXPECT_LE(d.bytesTotal - d.bytesRead, 3u);
}

TEST(MainDialogTemplate, ControlsInTemplateOrderWithIdClassTextPlaceAndStyles) {
    ParsedDialog d = LoadMainTemplate();
    ASSERT_FALSE(d.overrun);
    // Fatal, since the loop below indexes both lists with the same number.
    ASSERT_EQ(d.items.size(), kControlCount);
    for (size_t i = 0; i < kControlCount; ++i) {
        const Control& want = kControls[i];
        const ParsedItem& got = d.items[i];
        SCOPED_TRACE("control #" + std::to_string(i + 1) + " (id " + std::to_string(want.id) + ")");
        EXPECT_EQ(got.id, want.id);
        ASSERT_TRUE(got.windowClass.present);
        // Window class names are not case-sensitive (windres writes them in capitals).
        EXPECT_EQ(CodePoints(AsciiUpper(ClassName(got.windowClass))), CodePoints(AsciiUpper(want.className)));
        EXPECT_FALSE(got.title.isOrdinal) << "a text, not a resource ordinal";
        EXPECT_EQ(CodePoints(got.title.name), CodePoints(want.text));
        EXPECT_EQ(got.x, want.x);
        EXPECT_EQ(got.y, want.y);
        EXPECT_EQ(got.cx, want.cx);
        EXPECT_EQ(got.cy, want.cy);
        EXPECT_EQ(Hex(got.style), Hex(want.style));
        EXPECT_EQ(Hex(got.exStyle), Hex(want.exStyle));
        EXPECT_EQ(got.helpId, 0u);
        EXPECT_EQ(got.extraCount, 0);
    }
}

// Every control with an id has one of its own, below the range of the commands that the worker
// threads post, and none is the close box's IDCANCEL.
TEST(MainDialogTemplate, EachControlIdIsItsOwn) {
    std::set<int> ids;
    for (const Control& control : kControls) {
        // Controls that the program never addresses share -1, so they are left out of the
        // uniqueness rule.
        if (control.id == -1) continue;
        SCOPED_TRACE("id " + std::to_string(control.id));
        // The second member of the result is false when the id was already in the set.
        EXPECT_TRUE(ids.insert(control.id).second) << "twice in the template";
        EXPECT_GT(control.id, 0);
        EXPECT_LT(control.id, int(CMD_RUN_FINISHED));
        // The bounds above let IDOK through, which is 1, and would let IDCANCEL through too, which
        // is 2; hence a check of its own.
        EXPECT_NE(control.id, IDCANCEL);
    }
    // Windows keeps a separate numbering for each resource type, so this asks for more than the
    // system needs.
    EXPECT_NE(IDD_MAIN, IDI_APP);
}

// --- The dialog created for real -----------------------------------------------------------

INT_PTR CALLBACK PassiveDialogProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// Gives each test a fresh modeless dialog whose procedure handles nothing, so the controls stay as
// the template and their own classes made them. No message loop runs: the tests depend on sent
// messages alone.
class MainDialogWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // Registers the list view and up-down classes. It has to come first, because dialog
        // creation fails when a control's class is unknown.
        InitCommonControls();
        dialog_ = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_MAIN), nullptr,
                                     &PassiveDialogProc, 0);
        // A fatal failure here makes the framework skip the test body, yet TearDown still runs;
        // that is why it checks for null.
        ASSERT_NE(dialog_, nullptr) << "CreateDialogParamA failed, error " << GetLastError();
    }
    void TearDown() override {
        if (dialog_ != nullptr) DestroyWindow(dialog_);
    }

    // A place in dialog units as the dialog maps it to pixels: left, top, width, height.
    RECT Mapped(short x, short y, short cx, short cy) const {
        // Position and size are scaled separately, as when a dialog places its controls. Scaling
        // the right edge instead could be a pixel off: with 6-pixel base units, x = 1 and cx = 1
        // each round from 1.5 to 2, while the edge at 2 gives 3.
        RECT r = {x, y, cx, cy};  // each field is mapped on its own
        MapDialogRect(dialog_, &r);
        return r;
    }

    // The control's place in the dialog's client area: left, top, width, height.
    RECT Placed(HWND control) const {
        RECT r;
        GetWindowRect(control, &r);
        POINT topLeft = {r.left, r.top};
        ScreenToClient(dialog_, &topLeft);
        // Only the corner needs converting from screen coordinates. Width and height go into right
        // and bottom, so the result can be compared field by field with Mapped.
        return RECT{topLeft.x, topLeft.y, r.right - r.left, r.bottom - r.top};
    }

    static std::string Text(HWND window) {
        char text[1024] = "";
        // The bytes come in the process's ANSI code page, so tests that compare Japanese text
        // first assert that it is 932. A text beyond 1023 bytes would be cut.
        GetWindowTextA(window, text, sizeof text);
        return text;
    }

    HWND dialog_ = nullptr;
};

TEST_F(MainDialogWindow, IsAFixedSizeWindowThatAcceptsFiles) {
    DWORD style = GetWindowLongA(dialog_, GWL_STYLE);
    DWORD exStyle = GetWindowLongA(dialog_, GWL_EXSTYLE);
    EXPECT_EQ(style & WS_POPUP, 0u) << Hex(style);
    EXPECT_EQ(style & WS_CHILD, 0u) << Hex(style);
    EXPECT_EQ(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX), 0u) << Hex(style);
    EXPECT_EQ(style & WS_THICKFRAME, 0u) << Hex(style);
    // WS_CAPTION consists of two bits, WS_BORDER and WS_DLGFRAME, so the masked value is compared
    // with the whole; a border alone would pass a test for non-zero.
    EXPECT_EQ(style & WS_CAPTION, DWORD(WS_CAPTION)) << Hex(style);
    EXPECT_EQ(style & WS_SYSMENU, DWORD(WS_SYSMENU)) << Hex(style);
    EXPECT_EQ(exStyle & WS_EX_ACCEPTFILES, DWORD(WS_EX_ACCEPTFILES)) << Hex(exStyle);

    // The client area is the template's size in dialog units.
    RECT client;
    GetClientRect(dialog_, &client);
    RECT size = Mapped(0, 0, TV_MAIN_WIDTH, TV_MAIN_HEIGHT);
    // A client rectangle starts at 0, 0, so its right and bottom are the width and height that
    // Mapped returns in the same fields.
    EXPECT_EQ(client.right, size.right);
    EXPECT_EQ(client.bottom, size.bottom);
}

TEST_F(MainDialogWindow, CaptionReadsInCodePage932) {
    ASSERT_EQ(GetACP(), 932u) << "run under scripts/wine-env.sh, which sets the Japanese locale";
    EXPECT_EQ(Text(dialog_), "ビットマップ分割");
}

TEST_F(MainDialogWindow, ChildrenStandInTemplateOrderAsTheTemplateSays) {
    ASSERT_EQ(GetACP(), 932u) << "run under scripts/wine-env.sh, which sets the Japanese locale";
    std::vector<HWND> children;
    // The walk goes from the top of the Z order down. Dialog creation puts each new control
    // beneath the earlier ones, so this is the template order, and the order in which Tab moves as
    // well.
    for (HWND child = GetWindow(dialog_, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
        children.push_back(child);
    ASSERT_EQ(children.size(), kControlCount);
    for (size_t i = 0; i < kControlCount; ++i) {
        const Control& want = kControls[i];
        HWND child = children[i];
        SCOPED_TRACE("control #" + std::to_string(i + 1) + " (id " + std::to_string(want.id) + ")");
        EXPECT_EQ(GetDlgCtrlID(child), want.id);
        char className[64] = "";
        GetClassNameA(child, className, sizeof className);
        std::u16string wantClass = AsciiUpper(want.className);
        // Each unit is narrowed on its own, which is right only as long as no class name leaves
        // ASCII.
        std::string wantClassAnsi(wantClass.begin(), wantClass.end());  // class names are ASCII
        EXPECT_EQ(lstrcmpiA(className, wantClassAnsi.c_str()), 0) << className;
        EXPECT_EQ(Text(child), want.ansiText);
        DWORD style = GetWindowLongA(child, GWL_STYLE);
        // Reads the style bit because IsWindowVisible would be false for every child: the dialog
        // has not been shown. Only this bit and the disabled one are compared, as control classes
        // may adjust other styles when they are created.
        EXPECT_EQ(style & WS_VISIBLE, want.style & WS_VISIBLE) << Hex(style);
        EXPECT_EQ(style & WS_DISABLED, want.style & WS_DISABLED) << Hex(style);
        RECT place = Placed(child), wantPlace = Mapped(want.x, want.y, want.cx, want.cy);
        EXPECT_EQ(place.left, wantPlace.left);
        EXPECT_EQ(place.top, wantPlace.top);
        // An up-down gives itself its arrows' width when it is created (Wine: 16 pixels); the
        // window code resizes the four anyway.
        if (std::u16string(want.className) != u"msctls_updown32") {
            EXPECT_EQ(place.right, wantPlace.right) << "width";
        }
        EXPECT_EQ(place.bottom, wantPlace.bottom) << "height";
    }
}

TEST_F(MainDialogWindow, InfoListIsHiddenAndDisabled) {
    HWND list = GetDlgItem(dialog_, IDC_INFO_LIST);
    ASSERT_NE(list, nullptr);
    ShowWindow(dialog_, SW_SHOWNA);  // visible parent: only the list's own state decides
    EXPECT_FALSE(IsWindowVisible(list));
    EXPECT_FALSE(IsWindowEnabled(list));
    // The counterpart: an ordinary control does report visible, so the list's result above is not
    // merely that of a hidden parent.
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(dialog_, IDC_SPLIT)));
    DWORD style = GetWindowLongA(list, GWL_STYLE);
    // The view type is a two-bit number, not a set of flags, so the whole mask has to be compared
    // with LVS_REPORT.
    EXPECT_EQ(style & (LVS_TYPEMASK | LVS_NOCOLUMNHEADER), DWORD(LVS_REPORT | LVS_NOCOLUMNHEADER)) << Hex(style);
}

TEST_F(MainDialogWindow, EachUpDownHasTheEditBeforeItAsBuddy) {
    for (const Buddy& pair : kBuddies) {
        SCOPED_TRACE("up-down " + std::to_string(pair.upDown));
        HWND upDown = GetDlgItem(dialog_, pair.upDown);
        ASSERT_NE(upDown, nullptr);
        HWND buddy = reinterpret_cast<HWND>(SendMessageA(upDown, UDM_GETBUDDY, 0, 0));
        EXPECT_EQ(buddy, GetDlgItem(dialog_, pair.edit));
    }
}

TEST_F(MainDialogWindow, UpDownWritesItsPositionIntoTheBuddyWithoutSeparators) {
    for (const Buddy& pair : kBuddies) {
        SCOPED_TRACE("up-down " + std::to_string(pair.upDown));
        HWND upDown = GetDlgItem(dialog_, pair.upDown);
        ASSERT_NE(upDown, nullptr);
        // The range must be set before the position, which is clamped to it. Both need the 32-bit
        // messages, since 100000 does not fit in 16 bits.
        SendMessageA(upDown, UDM_SETRANGE32, 1, 100000);
        SendMessageA(upDown, UDM_SETPOS32, 0, 100000);
        // A six-digit value would show a thousands separator if the control wrote one.
        EXPECT_EQ(Text(GetDlgItem(dialog_, pair.edit)), "100000");
        // Going back down shows that the old text is replaced in full and leaves no digits behind.
        SendMessageA(upDown, UDM_SETPOS32, 0, 1);
        EXPECT_EQ(Text(GetDlgItem(dialog_, pair.edit)), "1");
    }
}

// --- The icon group ------------------------------------------------------------------------

#pragma pack(push, 2)
struct GroupIconEntry {
    BYTE width, height, colourCount, reserved;
    WORD planes, bitCount;
    DWORD bytesInResource;
    // Number of the separate RT_ICON resource that holds this image's pixels.
    WORD id;
};
#pragma pack(pop)
// The fields add up to 4 + 4 + 4 + 2 = 14 bytes. With default packing two bytes of padding would
// follow, and the second entry would be read from the wrong place.
static_assert(sizeof(GroupIconEntry) == 14, "GRPICONDIRENTRY");

TEST(ApplicationIcon, GroupHoldsA32And16PixelImageIn16Colours) {
    std::vector<BYTE> group = ResourceBytes(MAKEINTRESOURCEA(IDI_APP), MAKEINTRESOURCEA(14) /* RT_GROUP_ICON */);
    ASSERT_GE(group.size(), 6u) << "no icon group " << IDI_APP;
    // Three words stand before the entries: a reserved zero, the type and the number of images.
    WORD header[3];
    std::memcpy(header, group.data(), sizeof header);
    EXPECT_EQ(header[0], 0);
    EXPECT_EQ(header[1], 1) << "an icon, not a cursor";
    ASSERT_EQ(header[2], 2) << "two images";
    // That is 6 + 2 * 14 = 34 bytes, which also keeps both copies in the loop within the buffer.
    ASSERT_EQ(group.size(), 6u + 2 * sizeof(GroupIconEntry));

    const int wantSizes[] = {32, 16};
    for (int i = 0; i < 2; ++i) {
        GroupIconEntry entry;
        // The entries begin at offsets 6 and 20; copying them out avoids depending on their
        // alignment.
        std::memcpy(&entry, group.data() + 6 + i * sizeof entry, sizeof entry);
        int size = wantSizes[i];
        SCOPED_TRACE(std::to_string(size) + " x " + std::to_string(size));
        EXPECT_EQ(entry.width, size);
        EXPECT_EQ(entry.height, size);
        EXPECT_EQ(entry.colourCount, 16);
        EXPECT_EQ(entry.planes, 1);
        EXPECT_EQ(entry.bitCount, 4);

        std::vector<BYTE> image = ResourceBytes(MAKEINTRESOURCEA(entry.id), MAKEINTRESOURCEA(3) /* RT_ICON */);
        ASSERT_EQ(image.size(), entry.bytesInResource);
        // Ensures that the header copied next lies wholly within the image.
        ASSERT_GE(image.size(), sizeof(BITMAPINFOHEADER));
        BITMAPINFOHEADER info;
        std::memcpy(&info, image.data(), sizeof info);
        EXPECT_EQ(info.biSize, sizeof info) << "a BMP-format image, not PNG";
        EXPECT_EQ(info.biWidth, size);
        EXPECT_EQ(info.biHeight, 2 * size) << "colour bitmap and AND mask";
        EXPECT_EQ(info.biBitCount, 4);
        EXPECT_EQ(info.biCompression, DWORD(BI_RGB));
        // Rows are padded to whole 32-bit units. At 32 pixels the colours take 16 * 32 = 512 bytes
        // and the mask 4 * 32 = 128, so with header and palette 40 + 64 + 512 + 128 = 744; at 16
        // pixels it is 40 + 64 + 128 + 64 = 296.
        size_t xorBytes = size_t((size * 4 + 31) / 32 * 4) * size, andBytes = size_t((size + 31) / 32 * 4) * size;
        EXPECT_EQ(image.size(), sizeof info + 16 * sizeof(RGBQUAD) + xorBytes + andBytes);

        HICON icon = static_cast<HICON>(
            LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDI_APP), IMAGE_ICON, size, size, 0));
        EXPECT_NE(icon, nullptr);
        // The icon was loaded without LR_SHARED, so it belongs to this test and has to be
        // destroyed.
        if (icon != nullptr) DestroyIcon(icon);
    }
}

// --- The version resource ------------------------------------------------------------------

struct VersionString {
    const wchar_t* name;
    const char16_t* value;
};

TEST(VersionResource, NumbersAndJapaneseStringsFromTheBuild) {
    wchar_t self[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(self, &ignored);
    ASSERT_GT(size, 0u) << "no version resource";
    std::vector<BYTE> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(self, 0, size, info.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The pointer returned leads into the info buffer, as do those of the later queries, so the
    // buffer must stay alive and unchanged to the end of the test.
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_GE(length, sizeof *fixed);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // MAKELONG takes the low word first. A version 1.2.3 would give 0x00010002 and 0x00030000: the
    // patch number sits in the high word, above a fourth part that is zero.
    const DWORD ms = MAKELONG(TOLVEK_VERSION_MINOR, TOLVEK_VERSION_MAJOR), ls = MAKELONG(0, TOLVEK_VERSION_PATCH);
    EXPECT_EQ(Hex(fixed->dwFileVersionMS), Hex(ms));
    EXPECT_EQ(Hex(fixed->dwFileVersionLS), Hex(ls));
    EXPECT_EQ(Hex(fixed->dwProductVersionMS), Hex(ms));
    EXPECT_EQ(Hex(fixed->dwProductVersionLS), Hex(ls));
    EXPECT_EQ(fixed->dwFileType, DWORD(VFT_APP));

    WORD* translation = nullptr;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                               &length));
    // Four bytes are exactly one pair of language and code page; a second translation would make
    // it longer.
    ASSERT_EQ(length, 4u);
    EXPECT_EQ(translation[0], 0x0411) << "Japanese";
    EXPECT_EQ(translation[1], 1200) << "Unicode";

    // The version text of the header that the resource script includes too.
    std::u16string versionText(TOLVEK_VERSION_TEXT, TOLVEK_VERSION_TEXT + std::strlen(TOLVEK_VERSION_TEXT));
    // The company is the release package's vendor, from the same place in the build.
    std::u16string vendorText(TOLVEK_VENDOR_TEXT, TOLVEK_VENDOR_TEXT + std::strlen(TOLVEK_VENDOR_TEXT));
    // The company check below compares the resource with this same macro and would accept any text
    // that the build passes in, so the text itself is pinned here.
    ASSERT_EQ(std::string(TOLVEK_VENDOR_TEXT), "tolvek developers");
    const VersionString strings[] = {
        {L"CompanyName", vendorText.c_str()},
        {L"FileDescription", u"ビットマップ分割"},
        {L"FileVersion", versionText.c_str()},
        {L"InternalName", u"tolvek"},
        {L"OriginalFilename", u"tolvek.exe"},
        {L"ProductName", u"tolvek"},
        {L"ProductVersion", versionText.c_str()},
    };
    for (const VersionString& want : strings) {
        // The block is named after the translation pair in hexadecimal: 0x0411 and 1200, which is
        // 0x04b0.
        std::wstring path = std::wstring(L"\\StringFileInfo\\041104b0\\") + want.name;
        wchar_t* value = nullptr;
        SCOPED_TRACE(std::string(path.begin(), path.end()));
        ASSERT_TRUE(VerQueryValueW(info.data(), path.c_str(), reinterpret_cast<void**>(&value), &length));
        // wchar_t is 16 bits wide on Windows, so the text can be read as UTF-16 units and compared
        // like the template's texts.
        EXPECT_EQ(CodePoints(std::u16string(reinterpret_cast<const char16_t*>(value))), CodePoints(want.value));
    }
}

// The application manifest: resource 1 of its type, which the loader reads.
std::string ManifestText() {
    HMODULE module = GetModuleHandleA(nullptr);
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));  // RT_MANIFEST
    if (found == nullptr) return "";
    const char* bytes = static_cast<const char*>(LockResource(LoadResource(module, found)));
    // The resource has no terminator of its own, so its length must come from SizeofResource.
    return std::string(bytes, SizeofResource(module, found));
}

TEST(ApplicationManifest, AsksForVisualStylesDpiAwarenessAndNamesTheSupportedSystems) {
    std::string manifest = ManifestText();
    ASSERT_FALSE(manifest.empty()) << "no manifest resource 1";
    // These are searched for as exact text, so a change of spacing, quotes or attribute order in
    // the manifest fails the test even where its meaning stays the same.
    const char* const parts[] = {
        "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
        "publicKeyToken=\"6595b64144ccf1df\"",
        "<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true</dpiAware>",
        "<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">system</dpiAwareness>",
        "<requestedExecutionLevel level=\"asInvoker\"",
        "{e2011457-1546-43c5-a5fe-008deee3d3f0}",  // Vista
        "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // 7
        "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // 8
        "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // 8.1
        "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // 10 and 11
    };
    for (const char* part : parts) EXPECT_NE(manifest.find(part), std::string::npos) << part;
}

// The manifest takes effect: the process runs with common controls 6 and is DPI-aware.
TEST(ApplicationManifest, TheProcessGetsCommonControls6AndIsDpiAware) {
    InitCommonControls();
    // Only the buttons of common controls 6 know their ideal size.
    HWND button = CreateWindowA("BUTTON", "分割", WS_POPUP | BS_PUSHBUTTON, 0, 0, 80, 24, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(button, nullptr);
    SIZE ideal = {};
    EXPECT_TRUE(SendMessageA(button, BCM_GETIDEALSIZE, 0, LPARAM(&ideal)));
    // The button is a window of its own with no parent, so nothing else would destroy it.
    DestroyWindow(button);

    typedef BOOL(WINAPI * IsAware)();
    // user32 is already loaded in a process that has created windows, so its handle can be looked
    // up without loading it or releasing it afterwards.
    IsAware isAware = reinterpret_cast<IsAware>(GetProcAddress(GetModuleHandleA("user32.dll"), "IsProcessDPIAware"));
    ASSERT_NE(isAware, nullptr);
    EXPECT_TRUE(isAware());
}

}  // namespace
