/*
 * Builds run reports by calling the report functions in the order a run uses them and compares the
 * finished text byte for byte with text assembled here from the same pieces. StartReport comes
 * first, then one AddTileToReport per processed tile, then any note on a failed source or a
 * conversion, and FinishReport last. The reports go into the shared runReport, so a test must
 * start a new report before adding to it. A table covers which tiles are listed; two further tests
 * cover the size limit and the line on unsaved tiles.
 */
#include "run/run_report.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

const std::string kHeading = "ビットマップを分割しました   \n  photo.bmp\n    ↓\n";
const std::string kGap = "  　　・\n";

std::string Line(const std::string& name) { return "  ◇ " + name + "\n"; }

// One run and the listing it must give. `processed` is what the test feeds in, `listed` and
// `gapBefore` are what it expects back.
struct ReportCase {
    const char* label;
    int32_t total;
    std::vector<int32_t> processed;  // positions visited, in order, that were processed
    int32_t stopDuring;              // the position during which a stop was asked for, or -1
    std::vector<int32_t> listed;     // positions listed as tile lines
    int32_t gapBefore;               // the listed position preceded by the gap lines, or -1
    bool sourceFailed = false;       // the source failed after the processed positions
    const char* convertedInto = nullptr;  // the tiles' format name, when they were converted
};

// Half-open: Range(0, 7) gives 0 to 6, the seven tiles that a long run lists before its gap.
std::vector<int32_t> Range(int32_t from, int32_t to) {
    std::vector<int32_t> values;
    for (int32_t i = from; i < to; ++i) values.push_back(i);
    return values;
}

// `value` must be in the list, since erasing at end() is undefined.
std::vector<int32_t> Without(std::vector<int32_t> values, int32_t value) {
    values.erase(std::find(values.begin(), values.end(), value));
    return values;
}

// Up to ten tiles are listed in full. With eleven, positions 0 to 6 are listed, 7 to 9 are
// dropped, and 10 follows the gap. The gap depends on the total, not on what was skipped: a stop
// during position 3 of 20 puts the gap between the neighbours 2 and 3, while the same stop in a
// run of 10 does not.
const ReportCase kReportCases[] = {
    {"ten tiles list every tile", 10, Range(0, 10), -1, Range(0, 10), -1},
    {"eleven tiles elide", 11, Range(0, 11), -1, {0, 1, 2, 3, 4, 5, 6, 10}, 10},
    {"2000 tiles elide", 2000, Range(0, 2000), -1, {0, 1, 2, 3, 4, 5, 6, 1999}, 1999},
    {"an unprocessed early tile leaves its place empty", 20, Without(Range(0, 20), 2), -1,
     {0, 1, 3, 4, 5, 6, 19}, 19},
    {"an unprocessed last tile ends the list", 20, Range(0, 19), -1, Range(0, 7), -1},
    {"a stop during position 3 closes the list", 20, Range(0, 4), 3, {0, 1, 2, 3}, 3},
    {"a stop in a short run needs no gap", 10, Range(0, 4), 3, {0, 1, 2, 3}, -1},
    {"a stop during the last tile changes nothing", 20, Range(0, 20), 19, {0, 1, 2, 3, 4, 5, 6, 19}, 19},
    {"a stop during the first tile needs no gap", 20, {0}, 0, {0}, -1},
    {"a source failing later lists its last tile after the gap", 20, Range(0, 13), -1, {0, 1, 2, 3, 4, 5, 6, 12}, 12,
     true},
    {"a source failing among the first seven adds nothing to the list", 20, Range(0, 3), -1, {0, 1, 2}, -1, true},
    {"a source failing before any tile lists none", 20, {}, -1, {}, -1, true},
    {"converted tiles end with their format", 3, Range(0, 3), -1, Range(0, 3), -1, false, "PNG"},
    {"converted tiles of an elided run", 20, Range(0, 20), -1, {0, 1, 2, 3, 4, 5, 6, 19}, 19, false, "JPEG"},
    {"converted tiles of a stopped run", 20, Range(0, 4), 3, {0, 1, 2, 3}, 3, false, "BMP"},
};

TEST(RunReport, ShapesByteForByte) {
    for (const ReportCase& c : kReportCases) {
        StartReport(&runReport, "ビットマップを分割しました", "photo", ".bmp");
        // With stopDuring at -1 no position matches, so the stop flag stays 0 throughout.
        for (int32_t position : c.processed)
            AddTileToReport(&runReport, position, c.total, position == c.stopDuring,
                            ("photo[" + std::to_string(position) + "]").c_str());
        if (c.sourceFailed) ReportSourceFailure(&runReport);
        if (c.convertedInto != nullptr) ReportConversion(&runReport, c.convertedInto);
        FinishReport(&runReport, 0);
        std::string expected = kHeading;
        for (int32_t position : c.listed) {
            if (position == c.gapBefore) expected += kGap + kGap + kGap;
            expected += Line("photo[" + std::to_string(position) + "]");
        }
        if (c.sourceFailed) expected += "  ※ 元の画像が読めなくなったため、以降は分割していません\n";
        if (c.convertedInto != nullptr) expected += std::string("  ※ ") + c.convertedInto + "形式に変換しました\n";
        EXPECT_EQ(std::string(runReport.text), expected) << c.label;
        EXPECT_EQ(runReport.unsavedTiles, 0);
    }
}

// Six names of 204 bytes make 1224 bytes before any heading or prefix, and a total of 6 rules out
// elision, so only the limit can shorten the text.
TEST(RunReport, IsCutAt1023Bytes) {
    std::string base(200, 'b');
    StartReport(&runReport, "ビットマップを分割しました", base.c_str(), ".bmp");
    for (int32_t position = 0; position < 6; ++position)
        AddTileToReport(&runReport, position, 6, 0, (base + "[0" + std::to_string(position + 1) + "]").c_str());
    FinishReport(&runReport, 0);
    std::string full = "ビットマップを分割しました   \n  " + base + ".bmp\n    ↓\n";
    for (int32_t position = 0; position < 6; ++position) full += Line(base + "[0" + std::to_string(position + 1) + "]");
    // Without this, a text within the limit would pass the comparison below uncut.
    ASSERT_GT(full.size(), 1023u);
    EXPECT_EQ(std::string(runReport.text), full.substr(0, 1023));
}

// The unsaved count is the caller's argument to FinishReport, and its line must survive even when
// the listing alone overflows the report.
TEST(RunReport, UnsavedTilesAreAlwaysToldOnTheLastLine) {
    StartReport(&runReport, "ビットマップを分割しました", "photo", ".bmp");
    AddTileToReport(&runReport, 0, 3, 0, "photo[01]");
    FinishReport(&runReport, 2);
    EXPECT_EQ(std::string(runReport.text), kHeading + Line("photo[01]") + "  ※ 保存できなかったファイル: 2\n");
    EXPECT_EQ(runReport.unsavedTiles, 2);

    std::string base(200, 'b');  // a listing that fills the report to its limit
    StartReport(&runReport, "ビットマップを分割しました", base.c_str(), ".bmp");
    for (int32_t position = 0; position < 6; ++position) AddTileToReport(&runReport, position, 7, 0, base.c_str());
    FinishReport(&runReport, 1);
    std::string text = runReport.text;
    // The leading newline demands that the closing text starts on a line of its own, even after a
    // listing cut short.
    const std::string last = "\n  ※ 保存できなかったファイル: 1\n";
    EXPECT_LE(text.size(), 1023u);
    // Guards the subtraction below, which would wrap around for a shorter text and make substr
    // throw.
    ASSERT_GE(text.size(), last.size());
    EXPECT_EQ(text.substr(text.size() - last.size()), last);
}

}  // namespace
