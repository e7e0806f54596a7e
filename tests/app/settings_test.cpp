// The settings and their file, through the real profile side of the build: under Wine the
// system's profile functions, natively the program's own, on real files in a temporary folder.
#include "app/settings.h"

#include <cstring>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/shell_folders.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/permissions.h"
#include "tests/support/temp_folder.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdlib>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }
std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// The file's lines, each ended with CRLF as the profile writer ends the lines it writes.
std::string Lines(std::initializer_list<std::string> lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

struct Values {
    int32_t DEVW, DEVH, DEVX, DEVY, MODE, DIR;
    std::string SAVE;
    int32_t TYPE = 0, QUAL = 90;
    bool operator==(const Values& other) const {
        return DEVW == other.DEVW && DEVH == other.DEVH && DEVX == other.DEVX && DEVY == other.DEVY &&
               MODE == other.MODE && DIR == other.DIR && SAVE == other.SAVE && TYPE == other.TYPE &&
               QUAL == other.QUAL;
    }
};

void PrintTo(const Values& v, std::ostream* out) {
    *out << "{" << v.DEVW << ", " << v.DEVH << ", " << v.DEVX << ", " << v.DEVY << ", " << v.MODE << ", " << v.DIR
         << ", \"" << v.SAVE << "\", " << v.TYPE << ", " << v.QUAL << "}";
}

const Values kDefaults{100, 100, 2, 2, 0, 0, ""};

Values Current() {
    const SplitSettings& s = currentSettings;
    return Values{s.DEVW, s.DEVH, s.DEVX, s.DEVY, s.MODE, s.DIR, s.SAVE, s.TYPE, s.QUAL};
}

// The file that a save of `v` writes where there was none: every key, in the order of writing.
std::string FreshFile(const Values& v) {
    return Lines({"[PARAM]", "DEVW=" + std::to_string(v.DEVW), "DEVH=" + std::to_string(v.DEVH),
                  "DEVX=" + std::to_string(v.DEVX), "DEVY=" + std::to_string(v.DEVY), "MODE=" + std::to_string(v.MODE),
                  "DIR=" + std::to_string(v.DIR), "SAVE=" + v.SAVE, "TYPE=" + std::to_string(v.TYPE),
                  "QUAL=" + std::to_string(v.QUAL)});
}

// A context as the program's start leaves it, with its folder moved to `folder`.
AppContext ContextIn(const std::string& folder) {
    AppContext context;
    std::memset(&context, 0, sizeof context);
    SetDefaultSettings(&context);
    EXPECT_LT(folder.size(), sizeof context.programFolder);
    std::memset(context.programFolder, 0, sizeof context.programFolder);
    folder.copy(context.programFolder, sizeof context.programFolder - 1);
    return context;
}

void Garble(SplitSettings* settings) {
    std::memset(settings, 0x5A, sizeof *settings);
    settings->SAVE[sizeof settings->SAVE - 1] = '\0';
}

struct FileCase {
    std::string name;
    std::optional<std::string> before;  // the settings file at start; none when missing
    Values loaded;
    void (*edit)(SplitSettings* settings);  // what the window changes before the save; may be null
    std::string after;                      // the whole file after the save
};

TEST(Settings, LoadAndSaveTheFileAsThePlatformReadsAndWritesIt) {
    const std::string save300 = "D:\\" + std::string(297, 's');
    const std::string save259 = save300.substr(0, 259);
    const Values negative{-5, 100, 2, -2147483647 - 1, -1, 0, ""};
    const Values outOfRange{0, 100000, 2, 2, 5, 7, ""};
    auto number = [](const std::string& text, int32_t value) {
        return FileCase{"DEVW=" + text, Lines({"[PARAM]", "DEVW=" + text}), Values{value, 100, 2, 2, 0, 0, ""}, nullptr,
                        FreshFile(Values{value, 100, 2, 2, 0, 0, ""})};
    };
    const FileCase cases[] = {
        {"no file", std::nullopt, kDefaults, nullptr, FreshFile(kDefaults)},
        {"only MODE=1", Lines({"[PARAM]", "MODE=1"}), Values{100, 100, 2, 2, 1, 0, ""}, nullptr,
         Lines({"[PARAM]", "MODE=1", "DEVW=100", "DEVH=100", "DEVX=2", "DEVY=2", "DIR=0", "SAVE=", "TYPE=0", "QUAL=90"})},
        {"lower-case names", Lines({"[param]", "devw=50", "Mode=1", "save=C:\\写真\\表\\"}),
         Values{50, 100, 2, 2, 1, 0, "C:\\写真\\表\\"}, nullptr,
         Lines({"[param]", "devw=50", "Mode=1", "save=C:\\写真\\表\\", "DEVH=100", "DEVX=2", "DEVY=2", "DIR=0",
                "TYPE=0", "QUAL=90"})},
        {"negative numbers", FreshFile(negative), negative, nullptr, FreshFile(negative)},
        {"not a number", Lines({"[PARAM]", "DEVW=abc", "DEVX=x2"}), Values{0, 100, 0, 2, 0, 0, ""}, nullptr,
         Lines({"[PARAM]", "DEVW=0", "DEVX=0", "DEVH=100", "DEVY=2", "MODE=0", "DIR=0", "SAVE=", "TYPE=0",
                "QUAL=90"})},
        {"values out of range", FreshFile(outOfRange), outOfRange, nullptr, FreshFile(outOfRange)},
        {"a 300-byte SAVE", FreshFile(Values{100, 100, 2, 2, 0, 2, save300}), Values{100, 100, 2, 2, 0, 2, save259},
         nullptr, FreshFile(Values{100, 100, 2, 2, 0, 2, save259})},
        {"other sections and keys",
         Lines({"; tolvek", "[FIRST]", "DEVW=1", "[PARAM]", "DEVW=640", "COLOR=red", "DEVH=480", "[LAST]", "SAVE=x"}),
         Values{640, 480, 2, 2, 0, 0, ""}, nullptr,
         Lines({"; tolvek", "[FIRST]", "DEVW=1", "[PARAM]", "DEVW=640", "COLOR=red", "DEVH=480", "DEVX=2", "DEVY=2",
                "MODE=0", "DIR=0", "SAVE=", "TYPE=0", "QUAL=90", "[LAST]", "SAVE=x"})},
        {"any order; changed values replaced where they stand",
         Lines({"[PARAM]", "SAVE=D:\\old", "DIR=2", "DEVY=3", "DEVX=4", "MODE=1", "DEVH=20", "DEVW=10"}),
         Values{10, 20, 4, 3, 1, 2, "D:\\old"},
         [](SplitSettings* s) {
             s->DEVW = 640;
             s->MODE = kModeSize;
             std::strcpy(s->SAVE, "C:\\写真\\表");
         },
         Lines({"[PARAM]", "SAVE=C:\\写真\\表", "DIR=2", "DEVY=3", "DEVX=4", "MODE=0", "DEVH=20", "DEVW=640", "TYPE=0",
                "QUAL=90"})},
        {"an emptied SAVE keeps its key", FreshFile(Values{100, 100, 2, 2, 0, 2, "D:\\old"}),
         Values{100, 100, 2, 2, 0, 2, "D:\\old"}, [](SplitSettings* s) { s->SAVE[0] = '\0'; },
         FreshFile(Values{100, 100, 2, 2, 0, 2, ""})},
        number("", 100),
        number("+3", 3),
        number("12abc", 12),
        number("0x10", 16),
        number("0X10", 0),
        number("\"12\"", 12),
        number("2147483648", -2147483647 - 1),
        number("-2147483649", 2147483647),
        number("4294967301", 5),
        number("000000000000000000000000000012", 1),
    };
    for (const FileCase& c : cases) {
        TempFolder folder;  // a new path for every case
        std::string file = folder.File("tolvek.ini");
        if (c.before) WriteBytes(file, Bytes(*c.before));
        AppContext context = ContextIn(folder.Path() + kSeparator);
        Garble(&currentSettings);

        LoadSettings(&context);
        EXPECT_EQ(Current(), c.loaded) << c.name;
        EXPECT_EQ(Text(ReadBytes(file)), c.before.value_or("")) << c.name << ": a load writes nothing";
        if (c.edit != nullptr) c.edit(&currentSettings);
        Values saved = Current();
        SaveSettings(&context);
        EXPECT_EQ(Text(ReadBytes(file)), c.after) << c.name;
        EXPECT_EQ(ListFolder(folder.Path()), std::vector<std::string>{"tolvek.ini"}) << c.name;

        Garble(&currentSettings);
        LoadSettings(&context);
        EXPECT_EQ(Current(), saved) << c.name << ", read back";
    }
    EXPECT_EQ((Values{defaultSettings.DEVW, defaultSettings.DEVH, defaultSettings.DEVX, defaultSettings.DEVY,
                      defaultSettings.MODE, defaultSettings.DIR, defaultSettings.SAVE}),
              kDefaults);
}

struct TileKeysCase {
    std::optional<std::string> type;  // the key's line; none when the file lacks it
    std::optional<std::string> quality;
    int32_t TYPE, QUAL;  // as read
};

// TYPE takes 0 to 3 and QUAL 1 to 100; any other value, one that is no number or that the
// platform's read turns into another (a wrap past 32 bits), is read as the tiles in the source's
// format and quality 90, and saved so.
TEST(Settings, TheTileFormatAndQualityOutsideTheirRangesReadAsTheSourcesFormatAnd90) {
    const TileKeysCase cases[] = {
        {std::nullopt, std::nullopt, 0, 90},
        {"TYPE=1", "QUAL=1", 1, 1},
        {"TYPE=2", "QUAL=100", 2, 100},
        {"TYPE=3", "QUAL=55", 3, 55},
        {"type=3", "Qual=75", 3, 75},
        {"TYPE=0", "QUAL=90", 0, 90},
        {"TYPE=3", std::nullopt, 3, 90},
        {std::nullopt, "QUAL=40", 0, 40},
        {"TYPE=4", "QUAL=101", 0, 90},
        {"TYPE=-1", "QUAL=0", 0, 90},
        {"TYPE=-2147483648", "QUAL=-1", 0, 90},
        {"TYPE=2147483647", "QUAL=2147483648", 0, 90},
        {"TYPE=jpeg", "QUAL=high", 0, 90},
        {"TYPE=", "QUAL=", 0, 90},
        {"TYPE=2x", "QUAL=80%", 2, 80},
        {"TYPE=\"3\"", "QUAL=\"70\"", 3, 70},
        {"TYPE=4294967297", "QUAL=4294967396", 1, 100},  // 1 and 100 once wrapped: taken as they read
    };
    for (const TileKeysCase& c : cases) {
        const std::string name = c.type.value_or("(no TYPE)") + ", " + c.quality.value_or("(no QUAL)");
        TempFolder folder;
        std::string file = folder.File("tolvek.ini");
        std::string before = Lines({"[PARAM]", "DEVW=640", "MODE=1"});
        if (c.type) before += *c.type + "\r\n";
        if (c.quality) before += *c.quality + "\r\n";
        WriteBytes(file, Bytes(before));
        AppContext context = ContextIn(folder.Path() + kSeparator);
        Garble(&currentSettings);

        LoadSettings(&context);
        EXPECT_EQ(Current(), (Values{640, 100, 2, 2, 1, 0, "", c.TYPE, c.QUAL})) << name;
        // Saved as read: a key the file has is replaced where it stands, one it lacks is added
        // after SAVE.
        SaveSettings(&context);
        auto key = [](const std::optional<std::string>& line) { return line->substr(0, line->find('=')); };
        const std::string typeLine = "=" + std::to_string(c.TYPE) + "\r\n", qualityLine = "=" + std::to_string(c.QUAL) + "\r\n";
        std::string after = Lines({"[PARAM]", "DEVW=640", "MODE=1"});
        if (c.type) after += key(c.type) + typeLine;
        if (c.quality) after += key(c.quality) + qualityLine;
        after += Lines({"DEVH=100", "DEVX=2", "DEVY=2", "DIR=0", "SAVE="});
        if (!c.type) after += "TYPE" + typeLine;
        if (!c.quality) after += "QUAL" + qualityLine;
        EXPECT_EQ(Text(ReadBytes(file)), after) << name;
        Garble(&currentSettings);
        LoadSettings(&context);
        EXPECT_EQ(currentSettings.TYPE, c.TYPE) << name << ", read back";
        EXPECT_EQ(currentSettings.QUAL, c.QUAL) << name << ", read back";
    }
}

TEST(Settings, SetDefaultSettingsTakesTheProgramsFolderAndTheDefaults) {
    AppContext context;
    std::memset(&context, 0, sizeof context);
    Garble(&currentSettings);
    Garble(&defaultSettings);
    SetDefaultSettings(&context);

    char program[kPathBytes];
    GetProgramPath(program);
    std::string path = program, folder = context.programFolder;
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), kSeparator);
    EXPECT_EQ(path.compare(0, folder.size(), folder), 0) << path;
    EXPECT_EQ(path.find(kSeparator, folder.size()), std::string::npos) << path;

    SplitSettings cleared;
    std::memset(&cleared, 0, sizeof cleared);
    EXPECT_EQ(std::memcmp(&currentSettings, &cleared, sizeof cleared), 0);
    EXPECT_EQ(defaultSettings.DEVW, 100);
    EXPECT_EQ(defaultSettings.DEVH, 100);
    EXPECT_EQ(defaultSettings.DEVX, 2);
    EXPECT_EQ(defaultSettings.DEVY, 2);
    EXPECT_EQ(defaultSettings.MODE, kModeSize);
    EXPECT_EQ(defaultSettings.DIR, kDestinationSource);
    EXPECT_STREQ(defaultSettings.SAVE, "");
}

TEST(Settings, EitherSeparatorMayEndTheFolder) {
    TempFolder folder;
    AppContext context = ContextIn(folder.Path() + "\\");
    LoadSettings(&context);
    currentSettings.DEVX = 9;
    SaveSettings(&context);
    EXPECT_EQ(Text(ReadBytes(folder.File("tolvek.ini"))), FreshFile(Values{100, 100, 9, 2, 0, 0, ""}));
}

TEST(Settings, AnySaveFolderTextReadsBackAsItWasSaved) {
    // The reader drops blanks around a value and a pair of quotes around a whole value.
    const char* texts[] = {"'x'", "\"quoted\"", "ends in a blank ", " starts with one", "C:\\plain\\folder", ""};
    for (const char* text : texts) {
        TempFolder folder;
        AppContext context = ContextIn(folder.Path() + kSeparator);
        LoadSettings(&context);
        std::strcpy(currentSettings.SAVE, text);
        SaveSettings(&context);
        std::memset(currentSettings.SAVE, 'z', sizeof currentSettings.SAVE - 1);
        LoadSettings(&context);
        EXPECT_STREQ(currentSettings.SAVE, text);
    }
}

// Makes the current folder `folder` for the life of the object, so that a bare file name
// would land there.
class InFolder {
public:
    explicit InFolder(const std::string& folder) {
#ifdef _WIN32
        char saved[MAX_PATH];
        GetCurrentDirectoryA(MAX_PATH, saved);
        saved_ = saved;
        SetCurrentDirectoryA(folder.c_str());
#else
        char saved[4096];
        if (getcwd(saved, sizeof saved) != nullptr) saved_ = saved;
        if (chdir(folder.c_str()) != 0) ADD_FAILURE() << folder;
#endif
    }
    ~InFolder() {
#ifdef _WIN32
        SetCurrentDirectoryA(saved_.c_str());
#else
        if (chdir(saved_.c_str()) != 0) ADD_FAILURE() << saved_;
#endif
    }

private:
    std::string saved_;
};

// Where the platform would look up a bare file name besides the current folder.
std::string BareNameElsewhere() {
#ifdef _WIN32
    char windows[MAX_PATH];
    GetWindowsDirectoryA(windows, MAX_PATH);
    return std::string(windows) + "\\tolvek.ini";
#else
    return std::string();
#endif
}

TEST(Settings, WithoutAProgramFolderNothingIsReadOrWritten) {
    TempFolder folder;
    const std::string before = FreshFile(Values{7, 7, 7, 7, 1, 1, "x"});
    WriteBytes(folder.File("tolvek.ini"), Bytes(before));
    std::string elsewhere = BareNameElsewhere();
    bool existedElsewhere = !elsewhere.empty() && FileExists(elsewhere);
    InFolder inFolder(folder.Path());
    AppContext context = ContextIn("");

    char path[kPathBytes] = "x";
    EXPECT_EQ(SettingsFilePath(&context, path), 0);
    EXPECT_STREQ(path, "");
    Garble(&currentSettings);
    LoadSettings(&context);
    EXPECT_EQ(Current(), kDefaults);
    currentSettings.DEVW = 55;
    SaveSettings(&context);
    EXPECT_EQ(Text(ReadBytes(folder.File("tolvek.ini"))), before);
    EXPECT_EQ(ListFolder(folder.Path()), std::vector<std::string>{"tolvek.ini"});
    if (!elsewhere.empty()) {
        EXPECT_EQ(FileExists(elsewhere), existedElsewhere);
    }
}

// A folder text of exactly `length` bytes that names `subfolder`, a new subfolder of `folder`:
// its name is fitted to make the length even, the rest is "." steps.
struct PaddedFolder {
    std::string subfolder;
    std::string text;
};

PaddedFolder FolderOfLength(const TempFolder& folder, const std::string& stem, size_t length) {
    std::string name = (length - folder.Path().size() - stem.size() - 2) % 2 == 0 ? stem : stem + "x";
    PaddedFolder padded{folder.File(name), folder.File(name) + kSeparator};
    EXPECT_TRUE(MakeFolder(padded.subfolder));
    while (padded.text.size() < length) padded.text += std::string(".") + kSeparator;
    EXPECT_EQ(padded.text.size(), length);
    return padded;
}

TEST(Settings, AFolderTooLongForTheFileNameReadsAndWritesNothing) {
    TempFolder folder;
    const std::string before = FreshFile(Values{7, 7, 7, 7, 1, 1, "x"});

    // 249 bytes: the path is 259 bytes long, the longest there is.
    PaddedFolder longest = FolderOfLength(folder, "a", 249);
    AppContext context = ContextIn(longest.text);
    char path[kPathBytes];
    ASSERT_EQ(SettingsFilePath(&context, path), 1);
    EXPECT_EQ(std::string(path), longest.text + "tolvek.ini");
    std::string file = longest.subfolder + kSeparator + "tolvek.ini";
    WriteBytes(file, Bytes(before));
    LoadSettings(&context);
    EXPECT_EQ(Current(), (Values{7, 7, 7, 7, 1, 1, "x"}));
    currentSettings.DEVW = 8;
    SaveSettings(&context);
    EXPECT_EQ(Text(ReadBytes(file)), FreshFile(Values{8, 7, 7, 7, 1, 1, "x"}));

    // 250 bytes: no room for the name; the file there is neither read nor written.
    PaddedFolder tooLong = FolderOfLength(folder, "b", 250);
    context = ContextIn(tooLong.text);
    std::strcpy(path, "x");
    EXPECT_EQ(SettingsFilePath(&context, path), 0);
    EXPECT_STREQ(path, "");
    file = tooLong.subfolder + kSeparator + "tolvek.ini";
    WriteBytes(file, Bytes(before));
    Garble(&currentSettings);
    LoadSettings(&context);
    EXPECT_EQ(Current(), kDefaults);
    SaveSettings(&context);
    EXPECT_EQ(Text(ReadBytes(file)), before);
}

TEST(Settings, AMissingFolderLeavesTheDefaultsAndNoFile) {
    TempFolder folder;
    AppContext context = ContextIn(folder.File("gone") + kSeparator);
    Garble(&currentSettings);
    LoadSettings(&context);
    EXPECT_EQ(Current(), kDefaults);
    SaveSettings(&context);
    EXPECT_TRUE(ListFolder(folder.Path()).empty());
}

#ifndef _WIN32
struct FailedSaveCase {
    const char* name;
    size_t oldBytes;  // the old file, padded with a section of its own to this size
    rlim_t limit;     // no file may grow beyond this many bytes, as on a disk that is full
};

// The save runs in a child process whose files may not grow beyond a limit, so that every
// write past it fails as it does on a full disk.
TEST(Settings, ASaveThatCannotBeWrittenLeavesTheOldFileAndNoCopy) {
    const FailedSaveCase cases[] = {
        {"no room for the copy", 400, 100},
        {"room for the copy, not for the new keys", 200, 210},
    };
    for (const FailedSaveCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        std::string before = Lines({"[PARAM]", "DEVW=10", "", "[LAST]", "FILE=C:\\photo.bmp", "[PAD]"});
        for (int i = 0; before.size() + 10 < c.oldBytes; ++i) before += "P" + std::to_string(1000 + i) + "=01\r\n";
        WriteBytes(folder.File("tolvek.ini"), Bytes(before));
        AppContext context = ContextIn(folder.Path() + kSeparator);
        LoadSettings(&context);
        currentSettings.DEVW = 123456;  // longer, and six keys to add
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            FileSizeLimit limit(c.limit);
            _exit(SaveSettings(&context) == 0 ? 0 : 1);
        }
        int status = -1;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the save did not report its failure";
        EXPECT_EQ(Text(ReadBytes(folder.File("tolvek.ini"))), before);
        EXPECT_EQ(ListFolder(folder.Path()), std::vector<std::string>{"tolvek.ini"});

        // Without the limit the same save goes through, and the other sections stay.
        ASSERT_EQ(SaveSettings(&context), 1);
        std::string after = Text(ReadBytes(folder.File("tolvek.ini")));
        EXPECT_NE(after.find("DEVW=123456\r\n"), std::string::npos);
        EXPECT_NE(after.find(Lines({"[LAST]", "FILE=C:\\photo.bmp", "[PAD]"})), std::string::npos);
        EXPECT_EQ(ListFolder(folder.Path()), std::vector<std::string>{"tolvek.ini"});
    }
}

struct ReadOnlyCase {
    const char* name;
    mode_t fileMode;
    mode_t folderMode;
};

// Permissions bind only an ordinary user (root writes anyway): as root the case is skipped, and
// tests/app/as_ordinary_user.sh runs it once more as a user whom they bind.
TEST(Settings, AReadOnlyFileOrFolderKeepsTheOldFileAndTheSaveSaysSo) {
    const ReadOnlyCase cases[] = {
        {"read-only settings file", 0444, 0755},
        {"read-only program folder", 0644, 0555},
    };
    for (const ReadOnlyCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string before = Lines({"[PARAM]", "DEVW=10", "[LAST]", "FILE=C:\\photo.bmp"});
        WriteBytes(folder.File("tolvek.ini"), Bytes(before));
        AppContext context = ContextIn(folder.Path() + kSeparator);
        LoadSettings(&context);
        currentSettings.DEVW = 77;
        ASSERT_EQ(chmod(folder.File("tolvek.ini").c_str(), c.fileMode), 0);
        ASSERT_EQ(chmod(folder.Path().c_str(), c.folderMode), 0);
        bool enforced = access(folder.File("tolvek.ini").c_str(), W_OK) != 0 ||
                        access(folder.Path().c_str(), W_OK) != 0;
        int saved = enforced ? SaveSettings(&context) : -1;
        chmod(folder.Path().c_str(), 0755);
        chmod(folder.File("tolvek.ini").c_str(), 0644);
        if (!enforced) {
            NoteUnenforcedPermissions();
            continue;
        }
        EXPECT_EQ(saved, 0) << "the save did not report its failure";
        EXPECT_EQ(Text(ReadBytes(folder.File("tolvek.ini"))), before);
        EXPECT_EQ(ListFolder(folder.Path()), std::vector<std::string>{"tolvek.ini"});
    }
}
#endif

// MODE 0 plans by the tile size, every other value by the grid; the fields of the other mode
// are not looked at. A 250 × 80 image: tiles of 100 × 30 give 3 × 3, a grid of 5 × 2 tiles of
// 50 × 40.
TEST(Settings, TheModeChoosesThePlanAndItsFields) {
    struct ModeCase {
        int32_t MODE;
        int32_t columns, rows, tileWidth, tileHeight, lastTileWidth, lastTileHeight;
    };
    const ModeCase cases[] = {
        {kModeSize, 3, 3, 100, 30, 50, 20},
        {kModeBlock, 5, 2, 50, 40, 50, 40},
        {2, 5, 2, 50, 40, 50, 40},
        {-1, 5, 2, 50, 40, 50, 40},
        {INT32_MAX, 5, 2, 50, 40, 50, 40},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.MODE);
        SourceImage image;
        InitSourceImage(&image);
        image.width = 250;
        image.height = 80;
        SplitSettings settings{100, 30, 5, 2, c.MODE, kDestinationSource, "", 0, 90};
        PlanForSettings(&image, settings);
        EXPECT_EQ(image.planValid, 1);
        EXPECT_EQ((std::vector<int32_t>{image.columns, image.rows, image.tileWidth, image.tileHeight,
                                        image.lastTileWidth, image.lastTileHeight}),
                  (std::vector<int32_t>{c.columns, c.rows, c.tileWidth, c.tileHeight, c.lastTileWidth,
                                        c.lastTileHeight}));
    }
    // A request that gives no plan in the chosen mode leaves none, whatever the other mode's fields.
    SourceImage image;
    InitSourceImage(&image);
    image.width = 250;
    image.height = 80;
    PlanForSettings(&image, SplitSettings{300, 300, 5, 2, kModeSize, kDestinationSource, "", 0, 90});
    EXPECT_EQ(image.planValid, 0);
    PlanForSettings(&image, SplitSettings{100, 30, 1, 1, kModeBlock, kDestinationSource, "", 0, 90});
    EXPECT_EQ(image.planValid, 0);
}

}  // namespace
