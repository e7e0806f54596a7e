// The check before a run, on real folders: what it shows, in which order, and which folders it
// makes on the way.
#include "run/run_check.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "tests/support/box_catcher.h"
#include "tests/support/kept_settings.h"
#include "tests/support/temp_folder.h"

namespace {

const char kNoFolder[] = "保存フォルダを設定してください";
const char kFolderNotMade[] = "保存フォルダが作成できません\n設定を確認してください";
const char kNoImage[] = "ファイルを選択してください";
const char kNoPlan[] = "分割サイズを正しく設定してください";

struct CheckCase {
    const char* label;
    int32_t DIR;
    const char* save;  // inside the test's folder, "/" between names; null for the empty text
    int32_t loaded, planValid;
    const char* shown;  // the error box's text, or null when the run may start
    const char* made;   // a folder that exists afterwards, or null
};

// The test's folder holds the file "file" and the folder "old". A save folder below "file"
// cannot be made.
const CheckCase kCheckCases[] = {
    {"save folder unset, all else ready", kDestinationFolder, nullptr, 1, 1, kNoFolder, nullptr},
    {"save folder unset comes before the image", kDestinationFolder, nullptr, 0, 0, kNoFolder, nullptr},
    {"save folder that cannot be made", kDestinationFolder, "file/out", 1, 1, kFolderNotMade, nullptr},
    {"folder made before the image is asked for", kDestinationFolder, "new/below", 0, 0, kNoImage, "new/below"},
    {"folder made before the plan is asked for", kDestinationFolder, "new/below", 1, 0, kNoPlan, "new/below"},
    {"existing save folder, all ready", kDestinationFolder, "old", 1, 1, nullptr, "old"},
    {"new save folder, all ready", kDestinationFolder, "new/below", 1, 1, nullptr, "new/below"},
    {"beside the source: no folder looked at", kDestinationSource, "file/out", 1, 1, nullptr, nullptr},
    {"desktop: no folder looked at", kDestinationDesktop, nullptr, 1, 1, nullptr, nullptr},
    {"any other destination: no folder looked at", 7, "file/out", 1, 1, nullptr, nullptr},
    {"no image", kDestinationSource, nullptr, 0, 1, kNoImage, nullptr},
    {"no image comes before no plan", kDestinationSource, nullptr, 0, 0, kNoImage, nullptr},
    {"no plan", kDestinationDesktop, nullptr, 1, 0, kNoPlan, nullptr},
};

// The path of `relative` inside `folder`, with the platform's separator.
std::string Inside(const TempFolder& folder, const char* relative) {
    std::string path = folder.Path() + kSeparator + relative;
    for (char& c : path)
        if (c == '/') c = kSeparator;
    return path;
}

TEST(CheckBeforeRun, ChecksTheFolderThenTheImageThenThePlan) {
    BoxCatcher boxes;
    for (const CheckCase& c : kCheckCases) {
        SCOPED_TRACE(c.label);
        TempFolder folder;
        WriteBytes(folder.File("file"), {1});
        ASSERT_TRUE(MakeFolder(folder.File("old")));
        SplitSettings settings = kWindowTestSettings;
        settings.DIR = c.DIR;
        if (c.save != nullptr) {
            std::string save = Inside(folder, c.save);
            ASSERT_LT(save.size(), sizeof settings.SAVE);
            std::strcpy(settings.SAVE, save.c_str());
        }
        KeptSettings kept(settings);
        SourceImage image;
        InitSourceImage(&image);
        image.loaded = c.loaded;
        image.planValid = c.planValid;
        AppContext context{};

        EXPECT_EQ(CheckBeforeRun(&image, &context), c.shown == nullptr ? 1 : 0);
        std::vector<CaughtBox> expected;
        if (c.shown != nullptr) expected.push_back(CaughtBox{"エラー", c.shown});
        EXPECT_EQ(boxes.Take(), expected);
        if (c.made != nullptr) {
            EXPECT_EQ(FolderExists(Inside(folder, c.made).c_str()), 1);
        }
        // Nothing is made where no folder is looked at or none can be made.
        const std::vector<std::string> before{"file", "old"};
        if (c.made == nullptr || std::strcmp(c.made, "old") == 0) {
            EXPECT_EQ(ListFolder(folder.Path()), before);
        }
    }
}

}  // namespace
