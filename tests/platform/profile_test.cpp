// The profile seam. The shared tables run against whichever side this build has: under Wine the
// real profile functions, natively the program's own reader and writer, which must read and
// write these files exactly as they do.
#include "platform/profile.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/file_size_limit.h"
#include "tests/support/temp_folder.h"

#ifndef _WIN32
#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>
#endif

namespace {

std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }
std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// Google Test builds a new fixture object for each test, so folder_ is new and count_ starts at 0
// again; within a test NewFile raises the count so that no two cases share a path.
class ProfileTest : public ::testing::Test {
protected:
    // A new file for every case: no case may read what the platform keeps of another's file.
    // A null content leaves the file missing.
    std::string NewFile(const char* content) {
        std::string path = folder_.File("p" + std::to_string(count_++) + ".ini");
        if (content != nullptr) WriteBytes(path, Bytes(content));
        // A missing file still gets a path, so the reader and the writer can be tried on a file
        // that does not exist.
        return path;
    }

    // Gives back the text up to its terminator. The capacity counts the terminator, so it must be
    // at least 1, and at 1 the text is empty.
    std::string ReadText(const std::string& path, const char* section, const char* key, const char* defaultValue,
                         uint32_t capacity) {
        // Guard bytes after the buffer show whether anything was written beyond `capacity`.
        std::vector<char> buffer(capacity + 8, '#');
        ReadProfileText(section, key, defaultValue, buffer.data(), capacity, path.c_str());
        std::string text(buffer.data());
        EXPECT_LT(text.size(), capacity);
        EXPECT_EQ(std::string(buffer.data() + capacity, 8), std::string(8, '#'));
        return text;
    }

    TempFolder folder_;
    int count_ = 0;
};

struct NumberCase {
    const char* line;
    // The result is unsigned: a negative number appears as its 32-bit two's complement, so -5 is
    // 0xFFFFFFFB.
    uint32_t value;
};

TEST_F(ProfileTest, ReadsNumbersAsThePlatformDoes) {
    // The reader is given 77 as the default, so 77 means that no value was found, while a value
    // that does not start with a number gives 0. Digits are added up modulo 2^32: 99999999999 - 23
    // * 4294967296 = 1215752191. The limit of 29 characters counts leading zeros and a sign: of 30
    // characters ending in 12 the 2 is lost and 1 is left, or -1 with a minus in front, which is
    // 0xFFFFFFFF.
    const NumberCase cases[] = {
        // A key without a value gives the default.
        {"DEVW=", 77}, {"DEVW", 77}, {"DEVW=  ", 77}, {"DEVW=\"\"", 77},
        // Blanks, signs and the end of the digits.
        {"DEVW=12", 12}, {"DEVW= 12", 12}, {"DEVW=\t12 \t", 12}, {"DEVW = 12", 12}, {"  devw=12", 12},
        {"DEVW=+3", 3}, {"DEVW=12abc", 12}, {"DEVW=1 2", 1}, {"DEVW=1.5", 1}, {"DEVW=12;c", 12},
        {"DEVW=\x01" "12", 12}, {"DEVW=\x1A" "12", 12},
        {"DEVW=-5", 0xFFFFFFFBu}, {"DEVW=- 5", 0}, {"DEVW=--5", 0}, {"DEVW=-", 0}, {"DEVW=+", 0},
        // Not a number at all.
        {"DEVW=abc", 0}, {"DEVW=１２", 0}, {"DEVW=\x81\x40" "12", 0}, {"DEVW=\"", 0},
        // Quotes around the number go.
        {"DEVW=\"12\"", 12}, {"DEVW='12'", 12}, {"DEVW=\" 12\"", 12},
        // Prefixes for other bases, in lower case only.
        {"DEVW=0x10", 16}, {"DEVW=0X10", 0}, {"DEVW=0b101", 5}, {"DEVW=0o17", 15}, {"DEVW=010", 10},
        {"DEVW=0x", 0}, {"DEVW=0x1g", 1}, {"DEVW=0xFFFFFFFF", 0xFFFFFFFFu}, {"DEVW=-0x10", 0xFFFFFFF0u},
        // 32 bits without an overflow check.
        {"DEVW=2147483648", 0x80000000u}, {"DEVW=-2147483649", 0x7FFFFFFFu}, {"DEVW=4294967295", 0xFFFFFFFFu},
        {"DEVW=4294967296", 0}, {"DEVW=4294967301", 5}, {"DEVW=99999999999", 1215752191},
        // Only the first 29 characters of the text are read.
        {"DEVW=00000000000000000000000000012", 12},
        {"DEVW=000000000000000000000000000012", 1},
        {"DEVW=1111111111111111111111111111111111111111", 1729917383},
        {"DEVW=-00000000000000000000000000012", 0xFFFFFFFFu},
        // A quoted text of exactly 29 characters loses its last one.
        {"DEVW=\"00000000000000000000000000012\"", 1},
    };
    for (const NumberCase& c : cases) {
        std::string path = NewFile(("[PARAM]\r\n" + std::string(c.line) + "\r\n").c_str());
        EXPECT_EQ(ReadProfileInt("PARAM", "DEVW", 77, path.c_str()), c.value) << c.line;
    }
    // The default goes through the same conversion: -9 comes back as 0xFFFFFFF7 when the file does
    // not exist.
    EXPECT_EQ(ReadProfileInt("PARAM", "DEVW", -9, NewFile(nullptr).c_str()), 0xFFFFFFF7u);
    EXPECT_EQ(ReadProfileInt("PARAM", "DEVW", 77, NewFile("[PARAM]\r\nDEVH=5\r\n").c_str()), 77u);
}

struct TextCase {
    std::string line;
    // The size of the buffer with its terminator, so at most capacity - 1 bytes of text arrive.
    uint32_t capacity;
    const char* defaultValue;
    std::string text;
};

TEST_F(ProfileTest, ReadsTextAsThePlatformDoes) {
    // Longer than the largest capacity in the table, so a capacity of 260 cuts it to 259 bytes.
    const std::string x300(300, 'x');
    // A line with an equals sign has a value even if that is empty, so "SAVE=" gives an empty text
    // and not DEF, whereas a number read from "DEVW=" is the default. A quoted value loses one
    // byte more when its length is exactly capacity - 1: 'abc' gives ab for 4 and abc for 5.
    // Likewise 259 quoted letters give 258 for a capacity of 260, but 300 give 259.
    const TextCase cases[] = {
        {"SAVE=C:\\写真\\表", 260, "", "C:\\写真\\表"},
        // Blanks around the value go, inner ones and a full-width space stay.
        {"SAVE= \tabc \t", 260, "", "abc"}, {"SAVE=abc\x1A", 260, "", "abc"}, {"SAVE=a b", 260, "", "a b"},
        {"SAVE=abc　", 260, "", "abc　"}, {"SAVE=　abc", 260, "", "　abc"}, {"SAVE=a=b", 260, "", "a=b"},
        {"SAVE=a;b", 260, "", "a;b"},
        // Quotes go only when they enclose the whole value.
        {"SAVE=\"abc\"", 260, "", "abc"}, {"SAVE='abc'", 260, "", "abc"}, {"SAVE= \" a \" ", 260, "", " a "},
        {"SAVE=\"a\"b\"", 260, "", "a\"b"}, {"SAVE=\"\"", 260, "", ""}, {"SAVE=''", 260, "", ""},
        {"SAVE=\"abc'", 260, "", "\"abc'"}, {"SAVE=\"abc", 260, "", "\"abc"}, {"SAVE=abc\"", 260, "", "abc\""},
        {"SAVE=\"", 260, "", "\""}, {"SAVE='", 260, "", "'"},
        // A key without a value, or with an empty one.
        {"SAVE", 260, "DEF", "DEF"}, {"SAVE=", 260, "DEF", ""}, {"SAVE=  ", 260, "DEF", ""},
        // The default loses trailing blanks and enclosing quotes, and is cut like a value.
        {"OTHER=1", 260, "dflt  ", "dflt"}, {"OTHER=1", 260, "  dflt", "  dflt"}, {"OTHER=1", 260, "\"dflt\"", "dflt"},
        {"OTHER=1", 3, "dflt", "df"}, {"OTHER=1", 260, "", ""},
        // Cut to capacity − 1 bytes.
        {"SAVE=" + x300, 260, "", x300.substr(0, 259)},
        {"SAVE=" + x300.substr(0, 257) + "表", 260, "", x300.substr(0, 257) + "表"},
        {"SAVE=abc", 1, "", ""}, {"SAVE=abc", 2, "", "a"}, {"SAVE=abc", 3, "", "ab"}, {"SAVE=abc", 4, "", "abc"},
        // A quoted value is cut as if its closing quote were part of it.
        {"SAVE='abc'", 1, "", ""}, {"SAVE='abc'", 2, "", "a"}, {"SAVE='abc'", 3, "", "ab"}, {"SAVE='abc'", 4, "", "ab"},
        {"SAVE='abc'", 5, "", "abc"}, {"SAVE=\"" + x300 + "\"", 260, "", x300.substr(0, 259)},
        {"SAVE=\"" + x300.substr(0, 259) + "\"", 260, "", x300.substr(0, 258)},
        {"SAVE=\"" + x300.substr(0, 258) + "\"", 260, "", x300.substr(0, 258)},
    };
    for (const TextCase& c : cases) {
        std::string path = NewFile(("[PARAM]\r\n" + c.line + "\r\n").c_str());
        EXPECT_EQ(ReadText(path, "PARAM", "SAVE", c.defaultValue, c.capacity), c.text)
            << c.line << " capacity " << c.capacity;
    }
    EXPECT_EQ(ReadText(NewFile(nullptr), "PARAM", "SAVE", "none", 260), "none");
}

struct LookupCase {
    const char* name;
    const char* file;
    const char* section;
    const char* key;
    const char* text;  // DEF: the key is not found
};

TEST_F(ProfileTest, FindsEachKeyByItselfAsThePlatformDoes) {
    // ゾ is 83 5D in code page 932, and 5D is the closing bracket: the line [ゾ must not start a
    // section, or SAVE would no longer belong to PARAM. ヂ is 83 61 and ア is 83 41, whose second
    // bytes differ like a and A, yet they are different keys because trail bytes keep their case.
    // A bracket line without its closing bracket is taken as a key line, so [PARAM alone opens no
    // section.
    const LookupCase cases[] = {
        {"upper case", "[PARAM]\r\nSAVE=1\r\n", "PARAM", "SAVE", "1"},
        {"lower case", "[param]\r\nsave=1\r\n", "PARAM", "SAVE", "1"},
        {"asked in mixed case", "[PaRaM]\r\nSaVe=1\r\n", "param", "sAVE", "1"},
        {"asked with blanks", "[PARAM]\r\nSAVE=1\r\n", " PARAM ", " SAVE ", "1"},
        {"blanks in the file", "  [ PARAM\t]  \r\n\t SAVE \t= 1 \r\n", "PARAM", "SAVE", "1"},
        {"text after the bracket", "[PARAM] note\r\nSAVE=1\r\n", "PARAM", "SAVE", "1"},
        {"name up to the last bracket", "[PA]RAM]\r\nSAVE=1\r\n", "PA]RAM", "SAVE", "1"},
        {"no closing bracket: a key", "[PARAM\r\nSAVE=1\r\n", "PARAM", "SAVE", "DEF"},
        {"a bracket line inside", "[PARAM]\r\n[X\r\nSAVE=1\r\n", "PARAM", "SAVE", "1"},
        {"a trail byte is no bracket", "[PARAM]\r\n[ゾ\r\nSAVE=1\r\n", "PARAM", "SAVE", "1"},
        {"a two-byte section name", "[ゾ]\r\nSAVE=1\r\n", "ゾ", "SAVE", "1"},
        {"trail bytes are not folded", "[PARAM]\r\nヂ=1\r\n", "PARAM", "ア", "DEF"},
        {"a two-byte key", "[PARAM]\r\nア=1\r\n", "PARAM", "ア", "1"},
        {"a key with a blank inside", "[PARAM]\r\nSA VE=1\r\n", "PARAM", "SA VE", "1"},
        {"a key in a bracket", "[PARAM]\r\n[SAVE=1\r\n", "PARAM", "[SAVE", "1"},
        {"any line order", "[PARAM]\r\nA=0\r\nSAVE=1\r\nB=2\r\n", "PARAM", "SAVE", "1"},
        {"the first of two keys", "[PARAM]\r\nSAVE=1\r\nSAVE=2\r\n", "PARAM", "SAVE", "1"},
        {"a first key without a value", "[PARAM]\r\nSAVE\r\nSAVE=2\r\n", "PARAM", "SAVE", "DEF"},
        {"only the first of two sections", "[PARAM]\r\nA=1\r\n[PARAM]\r\nSAVE=2\r\n", "PARAM", "SAVE", "DEF"},
        {"the section ends at the next", "[PARAM]\r\nA=1\r\n[B]\r\nSAVE=1\r\n", "PARAM", "SAVE", "DEF"},
        {"keys before any section", "SAVE=0\r\n[PARAM]\r\nSAVE=1\r\n", "PARAM", "SAVE", "1"},
        {"no section at all", "SAVE=1\r\n", "PARAM", "SAVE", "DEF"},
        {"a comment", "[PARAM]\r\n;SAVE=1\r\n", "PARAM", "SAVE", "DEF"},
        {"the first equals sign", "[PARAM]\r\nSAVE =  = x\r\n", "PARAM", "SAVE", "= x"},
        {"LF line ends", "[PARAM]\nA=1\nSAVE=2\n", "PARAM", "SAVE", "2"},
        {"CR line ends", "[PARAM]\rA=1\rSAVE=2\r", "PARAM", "SAVE", "2"},
        {"no final line end", "[PARAM]\r\nSAVE=2", "PARAM", "SAVE", "2"},
        {"blank lines", "\r\n\r\n[PARAM]\r\n\r\n\r\nSAVE=4\r\n\r\n", "PARAM", "SAVE", "4"},
        {"an empty file", "", "PARAM", "SAVE", "DEF"},
    };
    for (const LookupCase& c : cases)
        EXPECT_EQ(ReadText(NewFile(c.file), c.section, c.key, "DEF", 260), c.text) << c.name;
}

// The section is PARAM in every case, and after is the whole file expected, not just the changed
// line.
struct WriteCase {
    const char* name;
    const char* before;  // null: no file
    const char* key;
    const char* value;
    const char* after;
};

// Files in the form that the platform's writer gives every line, so that the whole file can be
// compared on both sides.
TEST_F(ProfileTest, WritesEachKeyByItselfAsThePlatformDoes) {
    // A new key goes to the end of its section, before the next header; a new section goes to the
    // end of the file, once a missing line end has been added. Of two sections with the same name
    // the first is used: DEVW=2 in the second [PARAM] stays, and DEVW=3 is added to the first. A
    // quoted "a" reads the same as a, yet the line is rewritten without quotes, so the stored text
    // is what counts.
    const WriteCase cases[] = {
        {"creates the file", nullptr, "DEVW", "100", "[PARAM]\r\nDEVW=100\r\n"},
        {"fills an empty file", "", "DEVW", "100", "[PARAM]\r\nDEVW=100\r\n"},
        {"replaces a value where it stands", "[PARAM]\r\nDEVW=5\r\nDEVH=6\r\n", "DEVW", "100",
         "[PARAM]\r\nDEVW=100\r\nDEVH=6\r\n"},
        {"keeps the names as written", "[param]\r\ndevw=50\r\n", "DEVW", "51", "[param]\r\ndevw=51\r\n"},
        {"adds a key at the end of its section", "[PARAM]\r\nDEVW=5\r\n[OTHER]\r\nA=1\r\n", "DEVH", "100",
         "[PARAM]\r\nDEVW=5\r\nDEVH=100\r\n[OTHER]\r\nA=1\r\n"},
        {"adds a key after a comment", "; top\r\n[PARAM]\r\n;c\r\n[B]\r\nX=1\r\n", "DEVH", "100",
         "; top\r\n[PARAM]\r\n;c\r\nDEVH=100\r\n[B]\r\nX=1\r\n"},
        {"adds the section at the end", "A=0\r\n[OTHER]\r\nA=1\r\n", "DEVH", "100",
         "A=0\r\n[OTHER]\r\nA=1\r\n[PARAM]\r\nDEVH=100\r\n"},
        {"ends the last line first", "[OTHER]\r\nA=1", "DEVH", "100", "[OTHER]\r\nA=1\r\n[PARAM]\r\nDEVH=100\r\n"},
        {"writes into the first of two sections", "[PARAM]\r\nA=1\r\n[PARAM]\r\nDEVW=2\r\n", "DEVW", "3",
         "[PARAM]\r\nA=1\r\nDEVW=3\r\n[PARAM]\r\nDEVW=2\r\n"},
        {"gives a key without a value one", "[PARAM]\r\nDEVW\r\n", "DEVW", "7", "[PARAM]\r\nDEVW=7\r\n"},
        {"replaces a quoted value", "[PARAM]\r\nSAVE=\"a\"\r\n", "SAVE", "a", "[PARAM]\r\nSAVE=a\r\n"},
        {"writes an empty value", "[PARAM]\r\nSAVE=abc\r\n", "SAVE", "", "[PARAM]\r\nSAVE=\r\n"},
        {"drops blanks before the value", "[PARAM]\r\n", "SAVE", " \tx  ", "[PARAM]\r\nSAVE=x  \r\n"},
        {"writes two-byte text unchanged", "[PARAM]\r\n", "SAVE", "C:\\写真\\表\\",
         "[PARAM]\r\nSAVE=C:\\写真\\表\\\r\n"},
        {"leaves a file whose value is already there", "[PARAM]\nDEVW=5\n", "DEVW", "5", "[PARAM]\nDEVW=5\n"},
    };
    for (const WriteCase& c : cases) {
        std::string path = NewFile(c.before);
        // The result is 1 as well when the value is already there and the file stays as it was.
        EXPECT_EQ(WriteProfileText("PARAM", c.key, c.value, path.c_str()), 1) << c.name;
        EXPECT_EQ(Text(ReadBytes(path)), c.after) << c.name;
    }
}

TEST_F(ProfileTest, AWriteThatCannotBeMadeFailsAndLeavesNoFile) {
    // The writer makes a missing file but not a missing folder.
    std::string inMissingFolder = folder_.File("missing") + kSeparator + "a.ini";
    EXPECT_EQ(WriteProfileText("PARAM", "DEVW", "1", inMissingFolder.c_str()), 0);
    // A folder under the file's name stands in the way of the write; reading it acts like reading
    // a missing file and gives the default 9.
    ASSERT_TRUE(MakeFolder(folder_.File("folder.ini")));
    EXPECT_EQ(WriteProfileText("PARAM", "DEVW", "1", folder_.File("folder.ini").c_str()), 0);
    EXPECT_EQ(ReadProfileInt("PARAM", "DEVW", 9, folder_.File("folder.ini").c_str()), 9u);
    // Neither the missing folder nor a temporary file may be left behind by the failed writes.
    EXPECT_EQ(ListFolder(folder_.Path()), std::vector<std::string>{"folder.ini"});
}

TEST_F(ProfileTest, WritesLeaveNothingElseInTheFolder) {
    std::string path = folder_.File("a.ini");
    // DEVW comes twice: its second write finds the key and adds no further line. The keys stand in
    // the order of their first write.
    for (const char* key : {"DEVW", "DEVH", "DEVW", "SAVE"})
        EXPECT_EQ(WriteProfileText("PARAM", key, "1", path.c_str()), 1) << key;
    EXPECT_EQ(Text(ReadBytes(path)), "[PARAM]\r\nDEVW=1\r\nDEVH=1\r\nSAVE=1\r\n");
    EXPECT_EQ(ListFolder(folder_.Path()), std::vector<std::string>{"a.ini"});
}

#ifndef _WIN32
// What the program's own writer keeps where the platform's writer (as Wine has it) would
// rewrite every line in its own form: the lines it does not change stay byte for byte.
TEST_F(ProfileTest, NativeWriterKeepsEveryOtherLineByteForByte) {
    // A replaced line keeps its own line end and the blanks around the value, while an added line
    // ends in CR LF even among LF lines. A new key goes before the blank lines that close its
    // section, so DEVH=100 lands right under DEVW=5. A key without a value loses the blanks after
    // it, but not those before it.
    const WriteCase cases[] = {
        {"LF lines", "[PARAM]\nDEVW=5\nDEVH=6\n", "DEVW", "100", "[PARAM]\nDEVW=100\nDEVH=6\n"},
        {"a new line after LF lines", "[PARAM]\nDEVW=5\n", "DEVH", "1", "[PARAM]\nDEVW=5\nDEVH=1\r\n"},
        {"CR lines", "[PARAM]\rDEVW=5\r", "DEVW", "9", "[PARAM]\rDEVW=9\r"},
        {"blanks around the value", "[PARAM]\r\n  devw = 5  \r\n", "DEVW", "100", "[PARAM]\r\n  devw = 100  \r\n"},
        {"blanks after a key without a value", "[PARAM]\r\n DEVW \t\r\n", "DEVW", "7", "[PARAM]\r\n DEVW=7\r\n"},
        {"blank lines", "; top\r\n\r\n[PARAM]\r\n;c\r\nDEVW=5\r\n\r\n\r\n[B]\r\nX = 1\r\n", "DEVH", "100",
         "; top\r\n\r\n[PARAM]\r\n;c\r\nDEVW=5\r\nDEVH=100\r\n\r\n\r\n[B]\r\nX = 1\r\n"},
        {"an empty section before another", "[PARAM]\r\n\r\n[B]\r\n", "DEVW", "1", "[PARAM]\r\nDEVW=1\r\n\r\n[B]\r\n"},
        {"a section without a final line end", "[PARAM]\r\nDEVW=5", "DEVH", "1", "[PARAM]\r\nDEVW=5\r\nDEVH=1\r\n"},
        {"a new section after blank lines", "[B]\nX=1\n\n", "DEVW", "1", "[B]\nX=1\n\n[PARAM]\r\nDEVW=1\r\n"},
        {"bytes that are no text", "[B]\r\nX=\xFF\x80\x7F\r\n[PARAM]\r\n", "DEVW", "1",
         "[B]\r\nX=\xFF\x80\x7F\r\n[PARAM]\r\nDEVW=1\r\n"},
    };
    for (const WriteCase& c : cases) {
        std::string path = NewFile(c.before);
        EXPECT_EQ(WriteProfileText("PARAM", c.key, c.value, path.c_str()), 1) << c.name;
        EXPECT_EQ(Text(ReadBytes(path)), c.after) << c.name;
    }
}

TEST_F(ProfileTest, NativeSideTakesABackslashForASeparator) {
    // The path is joined with a backslash, but the file is read back through File, which would not
    // find it if the backslash had become part of the name.
    std::string path = folder_.Path() + "\\b.ini";
    EXPECT_EQ(WriteProfileText("PARAM", "DEVW", "3", path.c_str()), 1);
    EXPECT_EQ(Text(ReadBytes(folder_.File("b.ini"))), "[PARAM]\r\nDEVW=3\r\n");
    EXPECT_EQ(ReadProfileInt("PARAM", "DEVW", 0, path.c_str()), 3u);
}

TEST_F(ProfileTest, NativeWriterKeepsTheFileMode) {
    std::string path = NewFile("[PARAM]\r\nDEVW=1\r\n");
    // A file put in the place of another has its own mode; with a usual umask of 022 that would be
    // 0644, so 0640 shows whether the writer carried the old mode over.
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    ASSERT_EQ(WriteProfileText("PARAM", "DEVW", "2", path.c_str()), 1);
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

// A write that fails halfway (here: a file size limit, as a full disk would) leaves the old
// file whole and no temporary file behind.
TEST_F(ProfileTest, NativeWriterReplacesTheFileInOneStep) {
    const char before[] = "[PARAM]\r\nDEVW=1\r\n";
    std::string path = folder_.File("a.ini");
    WriteBytes(path, Bytes(before));
    // 4096 bytes of value cannot fit under the limit of 1024, while the old file of 17 bytes is
    // well within it.
    std::string longValue(4096, 'v');

    int result = -1;
    {
        // The limit ends with this block, before the file is read back and the write is tried
        // again.
        FileSizeLimit limit(1024);
        // Without a working limit the write would succeed, and the checks below would fail for the
        // wrong reason.
        ASSERT_TRUE(limit.IsSet());
        result = WriteProfileText("PARAM", "SAVE", longValue.c_str(), path.c_str());
    }

    EXPECT_EQ(result, 0);
    EXPECT_EQ(Text(ReadBytes(path)), before);
    EXPECT_EQ(ListFolder(folder_.Path()), std::vector<std::string>{"a.ini"});
    // The same write succeeds once the limit is gone, so the failure came from the limit and left
    // nothing that stands in the way of a later write.
    EXPECT_EQ(WriteProfileText("PARAM", "SAVE", longValue.c_str(), path.c_str()), 1);
    EXPECT_EQ(Text(ReadBytes(path)), std::string(before) + "SAVE=" + longValue + "\r\n");
}
#endif

}  // namespace
