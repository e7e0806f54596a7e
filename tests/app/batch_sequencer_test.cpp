#include "app/batch_sequencer.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/private_commands.h"
#include "platform/threads.h"
#include "tests/support/test_window.h"

namespace {

const std::string kTitle = "ビットマップ分割";

std::string Counter(int number, int count) {
    return kTitle + "  [" + std::to_string(number) + "/" + std::to_string(count) + " file]";
}

typedef std::pair<int, intptr_t> Posted;

// This thread plays the main window: it serves the window while it waits for the sequencer's
// commands, reads the title they come with and sets the step event as a finished run does.
class BatchSequencerTest : public ::testing::Test {
protected:
    void SetUp() override { window_.SetTitle(kTitle); }
    void TearDown() override {
        window_.OnTitleSet(nullptr);
        End();
    }

    // Starts the sequencer on a list of `count` files, each slot holding a path of its own.
    void Start(int32_t count) {
        slots_.assign(size_t(count) * kPathBytes, '\0');
        for (int32_t i = 0; i < count; ++i)
            std::snprintf(&slots_[size_t(i) * kPathBytes], kPathBytes, "C:\\img\\photo%d.bmp", int(i + 1));
        std::memset(&context_, 0, sizeof context_);
        context_.dialogWindow = window_.Handle();
        context_.stepEvent = CreateStepEvent(nullptr);
        ASSERT_NE(context_.stepEvent, nullptr);
        context_.batchMode = 1;
        context_.batchCount = count;
        context_.batchList = count == 0 ? nullptr : slots_.data();
        StartBatchSequencer(&context_);
    }

    // As at the program's end: the sequencer is stopped and joined, then the event closed.
    void End() {
        StopBatchSequencer(&context_);
        if (context_.stepEvent != nullptr) CloseStepEvent(context_.stepEvent);
        context_.stepEvent = nullptr;
    }

    Posted Next() {
        Posted posted{0, -1};
        EXPECT_TRUE(window_.WaitForCommand(&posted.first, &posted.second)) << "nothing was posted";
        return posted;
    }

    // Once the sequencer has been joined, whatever it posted is already there to be taken.
    bool NothingMorePosted() {
        Posted posted;
        return !window_.WaitForCommand(&posted.first, &posted.second, 0);
    }

    Posted Slot(int i) const { return {CMD_BATCH_NEXT, reinterpret_cast<intptr_t>(&slots_[size_t(i) * kPathBytes])}; }

    TestWindow window_{};
    AppContext context_{};
    std::vector<char> slots_;
};

const Posted kFinished{CMD_BATCH_FINISHED, 0};

TEST_F(BatchSequencerTest, HandsOverEachSlotWithTheCounterInTheTitleThenRestoresIt) {
    for (int32_t count : {1, 3}) {
        Start(count);
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(Next(), Slot(i)) << count;
            EXPECT_EQ(window_.Title(), Counter(i + 1, count));
            SetStepEvent(context_.stepEvent);  // the run for this file has finished
        }
        EXPECT_EQ(Next(), kFinished) << count;
        EXPECT_EQ(window_.Title(), kTitle);
        End();
        EXPECT_TRUE(NothingMorePosted()) << count;
    }
}

TEST_F(BatchSequencerTest, AnEmptyListOnlyTellsTheEndAndLeavesTheTitleAlone) {
    int titleSets = 0;
    window_.OnTitleSet([&](const std::string&) { ++titleSets; });
    Start(0);
    EXPECT_EQ(Next(), kFinished);
    End();
    EXPECT_EQ(titleSets, 0);
    EXPECT_TRUE(NothingMorePosted());
}

TEST_F(BatchSequencerTest, TheCountIsReadAfreshAtEveryTurn) {
    Start(3);
    EXPECT_EQ(Next(), Slot(0));
    context_.batchCount = 1;  // written before the event is set, read by the sequencer after it
    SetStepEvent(context_.stepEvent);
    EXPECT_EQ(Next(), kFinished);
    EXPECT_EQ(window_.Title(), kTitle);
}

TEST_F(BatchSequencerTest, LongTitlesAreCutToTheTextBuffers) {
    // The saved title holds at most 1023 bytes, and so does the title with the counter.
    const struct {
        size_t length;
        std::string withCounter, restored;
    } cases[] = {
        {1015, std::string(1015, 'a') + "  [1/1 f", std::string(1015, 'a')},
        {1023, std::string(1023, 'a'), std::string(1023, 'a')},
        {1100, std::string(1023, 'a'), std::string(1023, 'a')},
    };
    for (const auto& c : cases) {
        window_.SetTitle(std::string(c.length, 'a'));
        Start(1);
        EXPECT_EQ(Next(), Slot(0)) << c.length;
        EXPECT_EQ(window_.Title(), c.withCounter) << c.length;
        SetStepEvent(context_.stepEvent);
        EXPECT_EQ(Next(), kFinished) << c.length;
        EXPECT_EQ(window_.Title(), c.restored) << c.length;
        End();
    }
}

TEST_F(BatchSequencerTest, AStopWhileItWaitsJoinsWithoutAFurtherPost) {
    Start(2);
    EXPECT_EQ(Next(), Slot(0));
    // The window has ended without setting the event, as after a close during a run.
    StopBatchSequencer(&context_);
    EXPECT_TRUE(NothingMorePosted());
    EXPECT_EQ(window_.Title(), Counter(1, 2));  // not restored: the window is left alone
}

// Stops the sequencer from a thread of its own once the test lets it go.
struct Stopper {
    EventHandle letGo;
    AppContext* context;
};

int StopWhenLetGo(void* parameter) {
    Stopper* stopper = static_cast<Stopper*>(parameter);
    WaitStepEvent(stopper->letGo);
    StopBatchSequencer(stopper->context);
    return 0;
}

TEST_F(BatchSequencerTest, AStopDuringATitleChangeLetsThatTurnEndAndNoOther) {
    Stopper stopper{CreateStepEvent(nullptr), &context_};
    ASSERT_NE(stopper.letGo, nullptr);
    ResetStepEvent(stopper.letGo);
    ThreadHandle stopping = nullptr;
    // The stop is asked for while the sequencer is in the middle of its first turn.
    window_.OnTitleSet([&](const std::string& title) {
        if (title == Counter(1, 2) && stopping == nullptr) stopping = StartThread(StopWhenLetGo, &stopper);
    });
    Start(2);
    SetStepEvent(stopper.letGo);  // the sequencer's thread is now known to the stop
    EXPECT_EQ(Next(), Slot(0));   // the turn that was under way is completed...
    ASSERT_NE(stopping, nullptr);
    JoinThread(stopping);  // ...the stop has joined the sequencer...
    EXPECT_TRUE(NothingMorePosted());  // ...and no other turn followed
    EXPECT_EQ(window_.Title(), Counter(1, 2));
    CloseStepEvent(stopper.letGo);
}

}  // namespace
