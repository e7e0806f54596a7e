#include "app/batch_troubles.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace {

std::string Compose(const RunTroubles& run, const SkippedPaths& skips) {
    char text[1024];
    std::memset(text, 'x', sizeof text);
    return ComposeBatchTroubles(text, sizeof text, run, skips) ? text : "(none)";
}

TEST(SkipReasonOf, EachRefusalHasItsGroup) {
    const struct {
        LoadRefusal refusal;
        SkipReason reason;
    } cases[] = {
        {kLoadNotFound, kSkipNotFound},         {kLoadNotAnImage, kSkipNotAnImage},
        {kLoadKindNotTaken, kSkipKindNotTaken}, {kLoadDamaged, kSkipDamaged},
        {kLoadPathTooLong, kSkipPathTooLong},
    };
    for (const auto& c : cases) EXPECT_EQ(SkipReasonOf(c.refusal), c.reason) << c.refusal;
}

// What the runs could not do comes first, as it did before; the paths passed over follow, in
// the same box, their count among the counts and their groups after the names of the runs.
TEST(ComposeBatchTroubles, RunsAndPathsPassedOverInOneBox) {
    RunTroubles run = {};
    SkippedPaths skips = {};
    EXPECT_EQ(Compose(run, skips), "(none)");

    run.unsavedTiles = 3;
    run.filesWithUnsavedTiles = 2;
    EXPECT_EQ(Compose(run, skips), "2個のファイルで、\n分割画像3個を保存できませんでした");

    run.unreadFiles = 1;
    NameDamagedSource(&run, "C:\\img\\d.png");
    EXPECT_EQ(Compose(run, skips), "2個のファイルで、\n分割画像3個を保存できませんでした\n"
                                   "1個のファイルを読み込めませんでした\n\n読めなかった画像:\n  d.png");

    NoteSkippedPath(&skips, kSkipDamaged, "C:\\img\\cut.JPG");
    NoteSkippedPath(&skips, kSkipPathTooLong, "C:\\img\\long\\name.bmp");
    NoteSkippedPath(&skips, kSkipNotFound, "C:\\img\\\x95\x5C.bmp");  // 表.bmp: its trail byte is no folder's end
    NoteSkippedPath(&skips, kSkipNotFound, "C:\\img\\a\nb\t.bmp");      // a command line's control bytes
    EXPECT_EQ(Compose(run, skips), "2個のファイルで、\n分割画像3個を保存できませんでした\n"
                                   "1個のファイルを読み込めませんでした\n4個のファイルを分割しませんでした\n\n"
                                   "読めなかった画像:\n  d.png\n"
                                   "見つからないか開けないファイル:\n  \x95\x5C.bmp\n  a?b?.bmp\n"
                                   "壊れている画像:\n  cut.JPG\n"
                                   "パスが長すぎるファイル:\n  name.bmp");
    EXPECT_EQ(Compose(RunTroubles{}, skips), "4個のファイルを分割しませんでした\n\n"
                                             "見つからないか開けないファイル:\n  \x95\x5C.bmp\n  a?b?.bmp\n"
                                             "壊れている画像:\n  cut.JPG\n"
                                             "パスが長すぎるファイル:\n  name.bmp");
}

// Names as long as a path allows, in every group: the box is never cut inside a line, every
// group keeps its heading and its count, and the advice stays last.
TEST(ComposeBatchTroubles, LongNamesNeverCrowdOutAHeadingOrTheAdvice) {
    RunTroubles run = {};
    run.unreadFiles = 9;
    for (int i = 0; i < 9; ++i) NameDamagedSource(&run, ("C:\\" + std::string(60, char('a' + i)) + ".png").c_str());
    SkippedPaths skips = {};
    for (int reason = 0; reason < kSkipReasonCount; ++reason)
        for (int i = 0; i < 3; ++i)
            NoteSkippedPath(&skips, SkipReason(reason), ("C:\\" + std::string(200, char('k' + i)) + ".bmp").c_str());
    skips.settingsCutNothing = 1;
    const std::string box = Compose(run, skips);
    EXPECT_LT(box.size(), 1024u);
    EXPECT_EQ(box.rfind("\n\n分割サイズか分割数を画面で設定してください"),
              box.size() - std::strlen("\n\n分割サイズか分割数を画面で設定してください"));
    for (const char* heading : {"読めなかった画像:\n", "見つからないか開けないファイル:\n", "分割できる画像ではないファイル:\n",
                                "対応していない種類の画像:\n", "壊れている画像:\n", "今の設定では分割できない画像:\n",
                                "パスが長すぎるファイル:\n"})
        EXPECT_NE(box.find(heading), std::string::npos) << heading;
    // Each group ends with the count of what it could not name ("  3個" where it names none):
    // every name line is whole.
    EXPECT_NE(box.find("  ほか2個\n"), std::string::npos) << box;
    EXPECT_NE(box.find("パスが長すぎるファイル:\n  3個\n"), std::string::npos) << box;
    for (size_t start = 0; start < box.size();) {
        size_t end = box.find('\n', start);
        if (end == std::string::npos) end = box.size();
        const std::string line = box.substr(start, end - start);
        if (line.rfind("  ", 0) == 0 && line.find("個") == std::string::npos) {
            EXPECT_TRUE(line.size() == 2 + 64 || line.size() == 2 + 204) << line;
        }
        start = end + 1;
    }
}

}  // namespace
