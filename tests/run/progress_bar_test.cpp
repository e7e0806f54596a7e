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

}  // namespace
