#include "run/progress_bar.h"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "res/resource_ids.h"
#include "tests/support/box_catcher.h"
#include "tests/support/test_window.h"

namespace {

std::string Bar(int dashes, int stars) { return std::string(size_t(dashes), '-') + std::string(size_t(stars), '*'); }

struct Checkpoint {
    int32_t afterStep;  // -1: right after the start call
    std::string count;
    std::string bar;
};

struct ProgressCase {
    int32_t total;
    std::set<int32_t> skipped;  // positions whose tile was not processed
    int32_t sparse;             // when not 0: only positions p with (p + 1) % sparse == 0 are
                                // processed, besides the first ten (the bar moves at no others)
    std::vector<Checkpoint> checkpoints;
    int maxBarWrites;  // the start and the steps together
};

const ProgressCase kProgressCases[] = {
    {2, {}, 0, {{-1, "0/2", "**"}, {0, "1/2", "-*"}, {1, "2/2", "--"}}, 3},
    {100, {}, 0, {{-1, "0/100", Bar(0, 100)}, {0, "1/100", Bar(1, 99)}, {99, "100/100", Bar(100, 0)}}, 101},
    {101, {}, 0, {{-1, "0/101", Bar(0, 10)}, {8, "9/101", Bar(0, 10)}, {9, "10/101", Bar(1, 9)},
               {99, "100/101", Bar(10, 0)}, {100, "101/101", Bar(10, 0)}}, 11},
    {1009, {}, 0, {{-1, "0/1009", Bar(0, 100)}, {1008, "1009/1009", Bar(100, 0)}}, 101},
    {1010, {}, 0, {{-1, "0/1010", Bar(0, 10)}, {99, "100/1010", Bar(1, 9)}, {1009, "1010/1010", Bar(10, 0)}}, 11},
    {1000000, {}, 10000, {{-1, "0/1000000", Bar(0, 100)}, {9999, "10000/1000000", Bar(1, 99)},
                   {999999, "1000000/1000000", Bar(100, 0)}}, 101},
    {20, {5}, 0, {{4, "5/20", Bar(5, 15)}, {6, "7/20", "-----*-" + Bar(0, 13)}, {19, "20/20", "-----*" + Bar(14, 0)}}, 20},
};

TEST(UpdateProgress, CountAndBarFollowEveryStep) {
    BoxCatcher boxes;
    for (const ProgressCase& c : kProgressCases) {
        SCOPED_TRACE(c.total);
        TestWindow window({IDC_PROGRESS_BAR, IDC_PROGRESS_COUNT});
        auto check = [&](int32_t step) {
            for (const Checkpoint& point : c.checkpoints)
                if (point.afterStep == step) {
                    ShowProgressCount(window.Handle());  // as the window's timer does
                    EXPECT_EQ(window.Text(IDC_PROGRESS_COUNT), point.count) << "after step " << step;
                    EXPECT_EQ(window.Text(IDC_PROGRESS_BAR), point.bar) << "after step " << step;
                }
        };
        UpdateProgress(window.Handle(), c.total, c.total);
        EXPECT_EQ(progressMaximum, c.total);
        check(-1);
        for (int32_t current = 0; current < c.total; ++current) {
            if (c.skipped.count(current)) continue;
            if (c.sparse != 0 && current >= 10 && (current + 1) % c.sparse != 0) continue;
            UpdateProgress(window.Handle(), current, c.total);
            check(current);
        }
        EXPECT_LE(window.TextWrites(IDC_PROGRESS_BAR), c.maxBarWrites);
    }
    EXPECT_TRUE(boxes.Take().empty());
}

TEST(UpdateProgress, GuardsRefuseStepsBeyondTheTotals) {
    BoxCatcher boxes;
    TestWindow window({IDC_PROGRESS_BAR, IDC_PROGRESS_COUNT});
    UpdateProgress(window.Handle(), 10, 10);
    UpdateProgress(window.Handle(), 0, 10);
    UpdateProgress(window.Handle(), 11, 12);  // beyond the start's total
    UpdateProgress(window.Handle(), 8, 5);    // beyond its own total, not the start's
    EXPECT_EQ(boxes.Take(), (std::vector<CaughtBox>{{"エラー", "error set max state"},
                                                    {"エラー", "error set current state"}}));
    EXPECT_EQ(window.Text(IDC_PROGRESS_COUNT), "1/10");
    EXPECT_EQ(window.Text(IDC_PROGRESS_BAR), Bar(1, 9));
    EXPECT_EQ(progressMaximum, 10);
}

TEST(UpdateProgress, TheNextStepWritesOverTheStoppingText) {
    TestWindow window({IDC_PROGRESS_BAR, IDC_PROGRESS_COUNT});
    UpdateProgress(window.Handle(), 4, 4);
    window.SetText(IDC_PROGRESS_COUNT, "停止中");
    UpdateProgress(window.Handle(), 0, 4);
    EXPECT_EQ(window.Text(IDC_PROGRESS_COUNT), "1/4");
}

// Between two bar turns the count is the window's to show; where the bar turns, the step
// writes both; the stopping text stays until a later count is stored.
TEST(UpdateProgress, TheWindowShowsTheCountsBetweenBarTurns) {
    TestWindow window({IDC_PROGRESS_BAR, IDC_PROGRESS_COUNT});
    UpdateProgress(window.Handle(), 1000, 1000);  // unit 10: 100 characters
    ShowProgressCount(window.Handle());
    for (int32_t current = 0; current < 4; ++current) UpdateProgress(window.Handle(), current, 1000);
    EXPECT_EQ(window.Text(IDC_PROGRESS_COUNT), "0/1000");
    ShowProgressCount(window.Handle());
    EXPECT_EQ(window.Text(IDC_PROGRESS_COUNT), "4/1000");
    int writes = window.TextWrites(IDC_PROGRESS_COUNT);
    ShowProgressCount(window.Handle());  // nothing new: nothing written
    EXPECT_EQ(window.TextWrites(IDC_PROGRESS_COUNT), writes);

    for (int32_t current = 4; current < 10; ++current) UpdateProgress(window.Handle(), current, 1000);
    EXPECT_EQ(window.Text(IDC_PROGRESS_COUNT), "10/1000");
    EXPECT_EQ(window.Text(IDC_PROGRESS_BAR), Bar(1, 99));

    ShowProgressText(window.Handle(), "停止中");
    ShowProgressCount(window.Handle());
    EXPECT_EQ(window.Text(IDC_PROGRESS_COUNT), "停止中");
    UpdateProgress(window.Handle(), 10, 1000);  // the tile that was being written when the stop came
    ShowProgressCount(window.Handle());
    EXPECT_EQ(window.Text(IDC_PROGRESS_COUNT), "11/1000");
}

// What a bar step has stored is what the window's thread shows when asked: that step's count
// over any text put there since, and the bar as the step turned it.
TEST(UpdateProgress, TheWindowShowsTheStepThatWaitsForIt) {
    TestWindow window({IDC_PROGRESS_BAR, IDC_PROGRESS_COUNT});
    UpdateProgress(window.Handle(), 1010, 1010);  // unit 100: 10 characters
    for (int32_t current = 0; current < 200; ++current) UpdateProgress(window.Handle(), current, 1010);
    window.SetText(IDC_PROGRESS_COUNT, "停止中");
    window.SetText(IDC_PROGRESS_BAR, "");
    ShowProgressStep(window.Handle());
    EXPECT_EQ(window.Text(IDC_PROGRESS_COUNT), "200/1010");
    EXPECT_EQ(window.Text(IDC_PROGRESS_BAR), Bar(2, 8));
}

}  // namespace
