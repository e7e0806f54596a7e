#include "app/folder_path.h"

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/permissions.h"
#include "tests/support/temp_folder.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace {

// Folder names whose first character ends in the byte 0x5C: ソ 83 5C, 表 95 5C, 能 94 5C.
const std::string kSoft = "ソフト", kShow = "表示", kFunction = "機能", kSource = "ソース", kNou = "能";

bool IsFolder(const std::string& path) {
#ifdef _WIN32
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
#else
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
#endif
}

// Protects a folder against new entries, as far as the platform does for this user.
void MakeReadOnly(const std::string& folder, bool readOnly) {
#ifdef _WIN32
    SetFileAttributesA(folder.c_str(), readOnly ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL);
#else
    chmod(folder.c_str(), readOnly ? 0555 : 0755);
#endif
}

// Everything under `folder`, as relative paths with "\" between names; folders end in "\".
void ListTree(const std::string& folder, const std::string& prefix, std::set<std::string>* tree) {
    for (const std::string& name : ListFolder(folder)) {
        std::string full = folder + kSeparator + name;
        if (IsFolder(full)) {
            tree->insert(prefix + name + "\\");
            ListTree(full, prefix + name + "\\", tree);
        } else {
            tree->insert(prefix + name);
        }
    }
}

// A temporary folder in which the cases make their folders and files.
class FolderTree {
public:
    // The folder's text as the settings hold it: this folder, then `relative` with "\" (the
    // native side reads a "\" that is no trail byte as its separator).
    std::string Save(const std::string& relative) const { return root_.Path() + kSeparator + relative; }
    std::string Native(const std::string& relative) const {
        // A "\\" that is the second byte of a two-byte character stays as it is.
        std::string path = root_.Path() + kSeparator;
        for (size_t i = 0; i < relative.size(); ++i) {
            unsigned char byte = static_cast<unsigned char>(relative[i]);
            bool lead = (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
            if (lead && i + 1 < relative.size()) {
                path += relative.substr(i++, 2);
            } else {
                path += byte == '\\' ? kSeparator : relative[i];
            }
        }
        return path;
    }

    // Makes the folders (ending in "\") and files of `entries`, in order.
    void Make(const std::vector<std::string>& entries) const {
        for (const std::string& entry : entries) {
            std::string path = Native(entry);
            if (path.back() == kSeparator) {
                path.pop_back();
                ASSERT_TRUE(MakeFolder(path)) << path;
            } else {
                WriteBytes(path, {1});
            }
        }
    }

    std::set<std::string> Tree() const {
        std::set<std::string> tree;
        ListTree(root_.Path(), "", &tree);
        return tree;
    }

private:
    TempFolder root_;
};

class MakeFolderPathTest : public ::testing::Test {
protected:
    FolderTree tree_;
};

TEST_F(MakeFolderPathTest, MakesExactlyTheMissingLevels) {
    const std::string s = "\\";
    const struct {
        std::vector<std::string> existing;
        std::string save;
        std::set<std::string> after;
    } cases[] = {
        {{}, kShow + s + "x", {kShow + s, kShow + s + "x" + s}},
        {{}, kShow + s + "x" + s, {kShow + s, kShow + s + "x" + s}},
        {{}, kSoft + s + kShow + s + kFunction + s + kNou,
         {kSoft + s, kSoft + s + kShow + s, kSoft + s + kShow + s + kFunction + s,
          kSoft + s + kShow + s + kFunction + s + kNou + s}},
        {{kShow + s}, kShow + s + kNou, {kShow + s, kShow + s + kNou + s}},
        {{kSource + s, kSource + s + "表" + s}, kSource + s + "表" + s + "ソ" + s,
         {kSource + s, kSource + s + "表" + s, kSource + s + "表" + s + "ソ" + s}},
        {{kShow + s, kShow + s + "x" + s}, kShow + s + "x", {kShow + s, kShow + s + "x" + s}},
        {{kShow + s, kShow + s + "x" + s}, kShow + s + "x" + s, {kShow + s, kShow + s + "x" + s}},
        {{}, kShow + s + s + kNou + s + s, {kShow + s, kShow + s + kNou + s}},  // doubled separators
        {{}, kSoft + "/" + kNou, {kSoft + s, kSoft + s + kNou + s}},            // the other separator
        {{}, "", {}},                                                            // the folder itself
    };
    for (const auto& c : cases) {
        FolderTree tree;
        tree.Make(c.existing);
        EXPECT_EQ(MakeFolderPath(tree.Save(c.save).c_str()), 1) << c.save;
        EXPECT_EQ(tree.Tree(), c.after) << c.save;
    }
}

TEST_F(MakeFolderPathTest, RefusesWhereALevelIsAFileAndMakesNothingBelowIt) {
    tree_.Make({kShow});  // a file named 表示
    EXPECT_EQ(MakeFolderPath(tree_.Save(kShow + "\\" + kNou).c_str()), 0);
    EXPECT_EQ(tree_.Tree(), (std::set<std::string>{kShow}));
    tree_.Make({kSoft + "\\", kSoft + "\\x"});
    EXPECT_EQ(MakeFolderPath(tree_.Save(kSoft + "\\x\\y\\").c_str()), 0);
    EXPECT_EQ(MakeFolderPath(tree_.Save(kSoft + "\\x").c_str()), 0);
    EXPECT_EQ(tree_.Tree(), (std::set<std::string>{kShow, kSoft + "\\", kSoft + "\\x"}));
}

TEST_F(MakeFolderPathTest, NeverMakesTheRoot) {
#ifdef _WIN32
    char windows[MAX_PATH];
    ASSERT_GT(GetWindowsDirectoryA(windows, MAX_PATH), 0u);
    const std::string drive = std::string(windows, 2);
    for (const std::string& root : {drive + "\\", drive, drive + "\\\\"}) EXPECT_EQ(MakeFolderPath(root.c_str()), 1) << root;
#else
    EXPECT_EQ(MakeFolderPath("/"), 1);
    EXPECT_EQ(MakeFolderPath("\\"), 1);
#endif
    EXPECT_EQ(MakeFolderPath(""), 0);
}

// A parent that this user cannot write to, above a save folder that exists: nothing is to be
// made, so nothing is refused. Where the folder is missing, its making is refused.
TEST_F(MakeFolderPathTest, ExistingFolderBelowAReadOnlyParent) {
    const std::string out = tree_.Native("out");
    tree_.Make({"out\\", "out\\" + kShow + "\\", "out\\" + kShow + "\\x\\"});
    const std::set<std::string> before = tree_.Tree();
    MakeReadOnly(out, true);
    for (const std::string& save : {"out\\" + kShow + "\\x", "out\\" + kShow + "\\x\\", "out\\" + kShow})
        EXPECT_EQ(MakeFolderPath(tree_.Save(save).c_str()), 1) << save;
    EXPECT_EQ(tree_.Tree(), before);

    const bool enforced = !MakeFolder(out + kSeparator + "probe");
    if (!enforced) {
#ifdef _WIN32
        RemoveDirectoryA((out + kSeparator + "probe").c_str());
#else
        rmdir((out + kSeparator + "probe").c_str());
#endif
    } else {
        EXPECT_EQ(MakeFolderPath(tree_.Save("out\\" + kSource + "\\x").c_str()), 0);
        EXPECT_EQ(MakeFolderPath(tree_.Save("out\\" + kShow + "\\" + kNou).c_str()), 1);  // 表示 itself is writable
    }
    MakeReadOnly(out, false);
    if (!enforced) NoteUnenforcedPermissions();
}

}  // namespace
