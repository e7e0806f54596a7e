/*
 * Splits paths in code page 932 into drive, directory, base name and extension and compares each
 * part with a table of worked examples, then tries parts at and beyond the 255-byte limit. A
 * backslash byte that is the trail byte of a two-byte character must not split the path. The
 * result is 1 when the parts are whole and 0 when one was cut.
 */
#include "image/path_split.h"

#include <string>

#include <gtest/gtest.h>

namespace {

struct SplitCase {
    const char* path;
    const char* drive;
    const char* directory;
    const char* baseName;
    const char* extension;
};

// "表" is 95 5C and "ソ" is 83 5C in code page 932: their trail byte is a backslash.
const SplitCase kSplitCases[] = {
    {"C:\\img\\photo.bmp", "C:", "\\img\\", "photo", ".bmp"},
    {"photo.BMP", "", "", "photo", ".BMP"},
    {"photo", "", "", "photo", ""},
    {"C:photo.tar.bmp", "C:", "", "photo.tar", ".bmp"},
    {"C:\\a.bmp\\photo", "C:", "\\a.bmp\\", "photo", ""},
    {"/home/u/p.q/r.s", "", "/home/u/p.q/", "r", ".s"},
    {"D:\\out\\", "D:", "\\out\\", "", ""},
    {"C:\\表\\ソ.bmp", "C:", "\\表\\", "ソ", ".bmp"},
    {"C:\\img\\表", "C:", "\\img\\", "表", ""},
    {"\\\\server\\share\\x.bmp", "", "\\\\server\\share\\", "x", ".bmp"},
    {".bmp", "", "", "", ".bmp"},
};

TEST(SplitPath, SplitsAtRealSeparatorsOnly) {
    for (const SplitCase& c : kSplitCases) {
        PathParts parts;
        EXPECT_EQ(SplitPath(c.path, &parts), 1) << c.path;
        EXPECT_STREQ(parts.drive, c.drive) << c.path;
        EXPECT_STREQ(parts.directory, c.directory) << c.path;
        EXPECT_STREQ(parts.baseName, c.baseName) << c.path;
        EXPECT_STREQ(parts.extension, c.extension) << c.path;
    }
}

TEST(SplitPath, ReportsAPartCutTo255Bytes) {
    // The directory with both its backslashes is 258 bytes long, 3 more than a part holds.
    std::string longDirectory = "C:\\" + std::string(256, 'd') + "\\x.bmp";
    PathParts parts;
    EXPECT_EQ(SplitPath(longDirectory.c_str(), &parts), 0);
    EXPECT_EQ(std::string(parts.directory).size(), 255u);

    std::string longName = std::string(255, 'n') + ".bmp";
    // A part of exactly 255 bytes still counts as whole.
    EXPECT_EQ(SplitPath(longName.c_str(), &parts), 1);
    EXPECT_EQ(std::string(parts.baseName), std::string(255, 'n'));
}

}  // namespace
