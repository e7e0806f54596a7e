#include "app/dropped_batch.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/batch_list.h"
#include "app/private_commands.h"
#include "app/settings.h"
#include "platform/threads.h"
#include "tests/support/bitmap_fixture.h"
#include "tests/support/kept_settings.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_window.h"

namespace {

// This thread plays the main window, as in the sequencer's tests: it takes the sequencer's
// commands and sets the step event as a finished run does.
class DroppedBatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::memset(&context_, 0, sizeof context_);
        window_.SetTitle("ビットマップ分割");
        context_.dialogWindow = window_.Handle();
    }
    void TearDown() override {
        EndDroppedBatch(&context_);
        if (context_.stepEvent != nullptr) CloseStepEvent(context_.stepEvent);
    }

    std::string Image(const std::string& name, int32_t width, int32_t height) {
        std::string path = folder_.File(name);
        WriteBytes(path, MakeBitmap(BitmapShape{width, height, 24}));
        return path;
    }

    // Takes the sequencer's commands to its end, as the window runs each file; the paths handed over.
    std::vector<std::string> RunToEnd() {
        std::vector<std::string> handed;
        for (;;) {
            int command = 0;
            intptr_t lParam = 0;
            if (!window_.WaitForCommand(&command, &lParam)) {
                ADD_FAILURE() << "the sequencer posted nothing";
                return handed;
            }
            if (command == CMD_BATCH_FINISHED) return handed;
            EXPECT_EQ(command, CMD_BATCH_NEXT);
            handed.push_back(reinterpret_cast<const char*>(lParam));
            SetStepEvent(context_.stepEvent);
        }
    }

    KeptSettings settings_{kWindowTestSettings};
    TempFolder folder_;
    TestWindow window_{};
    AppContext context_{};
};

// The drop is listed as the icon's command line is: in its order, a path given twice cut twice
// and told once, the files of other kinds passed over with their reasons. When the sequencer
// has finished, the window is as before the drop, and the next drop is a batch of its own.
TEST_F(DroppedBatchTest, ListsTheDropAsTheIconsBatchAndEndsWithTheWindowAsBefore) {
    const std::string spaced = Image("my photo.bmp", 250, 160);
    const std::string small = Image("small.bmp", 40, 40);  // one tile of 100 × 100
    const std::string text = folder_.File("notes.jpg");
    WriteBytes(text, std::vector<uint8_t>(100, 'x'));
    std::string commandLine;
    for (const std::string& path : {spaced, text, small, spaced, folder_.File("gone.bmp"), text})
        AppendQuotedPath(&commandLine, path.c_str());
    EXPECT_EQ(commandLine.substr(0, spaced.size() + 3), "\"" + spaced + "\" ");

    ASSERT_EQ(BeginDroppedBatch(&context_, commandLine.c_str()), 1);
    EXPECT_EQ(context_.batchMode, 1);
    EXPECT_NE(context_.stepEvent, nullptr);  // made here: the test's start made none
    EXPECT_EQ(RunToEnd(), (std::vector<std::string>{spaced, spaced}));
    EXPECT_EQ(window_.Title(), "ビットマップ分割");
    EXPECT_EQ(context_.batchSkips.counts[kSkipNotAnImage], 1);
    EXPECT_EQ(context_.batchSkips.counts[kSkipNoPlan], 1);
    EXPECT_EQ(context_.batchSkips.counts[kSkipNotFound], 1);
    EndDroppedBatch(&context_);
    EXPECT_EQ(context_.batchMode, 0);
    EXPECT_EQ(context_.batchCount, 0);
    EXPECT_EQ(context_.batchList, nullptr);

    commandLine.clear();
    for (const std::string& path : {small, Image("other.bmp", 300, 300)}) AppendQuotedPath(&commandLine, path.c_str());
    ASSERT_EQ(BeginDroppedBatch(&context_, commandLine.c_str()), 1);
    EXPECT_EQ(RunToEnd(), std::vector<std::string>{folder_.File("other.bmp")});
    EXPECT_EQ(context_.batchSkips.counts[kSkipNotAnImage], 0);  // each batch tells its own
    EXPECT_EQ(context_.batchSkips.counts[kSkipNoPlan], 1);
}

TEST_F(DroppedBatchTest, NothingToCutStartsNoBatchAndTellsWhy) {
    std::string commandLine;
    for (const std::string& path : {Image("small.bmp", 40, 40), folder_.File("gone.png")})
        AppendQuotedPath(&commandLine, path.c_str());
    EXPECT_EQ(BeginDroppedBatch(&context_, commandLine.c_str()), 0);
    EXPECT_EQ(context_.batchMode, 0);
    EXPECT_EQ(context_.batchList, nullptr);
    EXPECT_EQ(SkippedTotal(context_.batchSkips), 2);
    EXPECT_EQ(context_.batchSkips.settingsCutNothing, 1);
    int command = 0;
    intptr_t lParam = 0;
    EXPECT_FALSE(window_.WaitForCommand(&command, &lParam, 0)) << "a sequencer was started";
}

}  // namespace
