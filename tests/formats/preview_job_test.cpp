// The preview's job: its decode on a thread of its own, rows told from the top as they come and
// once at its end with the format's result; stopped at once from outside; none for a format that
// makes no preview.
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/image_format.h"
#include "formats/preview_job.h"
#include "formats/source_load.h"
#include "image/source_image.h"
#include "tests/support/png_fixture.h"
#include "tests/support/preview_sink.h"
#include "tests/support/temp_folder.h"

namespace {

// What the job's thread tells: a count of calls, and a wake for the test's thread.
struct Told {
    std::mutex lock;
    std::condition_variable changed;
    int calls = 0;
};

void OnTold(void* context) {
    Told* told = static_cast<Told*>(context);
    std::lock_guard<std::mutex> hold(told->lock);
    ++told->calls;
    told->changed.notify_all();
}

PngShape TallPng(bool interlaced) {
    PngShape shape;
    shape.width = 300;
    shape.height = 1500;
    shape.colorType = 2;
    shape.interlaced = interlaced;
    shape.level = 1;
    return shape;
}

class PreviewJobTest : public ::testing::Test {
protected:
    void LoadPng(const PngShape& shape) {
        path_ = folder_.File("picture.png");
        WriteBytes(path_, MakePng(shape));
        InitSourceImage(&image_);
        ASSERT_EQ(LoadSourceImage(&image_, nullptr, path_.c_str(), 0), 1);
    }

    TempFolder folder_;
    std::string path_;
    SourceImage image_;
};

// Every wake reads the state: the rows never go back, the end comes once with the result, and the
// picture is the one the format's decode makes on the caller's thread.
TEST_F(PreviewJobTest, RowsComeFromTheTopAndTheEndIsTold) {
    for (bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced ? "interlaced" : "from the top");
        LoadPng(TallPng(interlaced));
        Told told;
        PreviewJob* job = StartPreviewJob(image_, 100, 200, OnTold, &told);
        ASSERT_NE(job, nullptr);
        std::vector<int32_t> seen;
        PreviewState state;
        {
            std::unique_lock<std::mutex> hold(told.lock);
            int read = 0;
            for (;;) {
                told.changed.wait(hold, [&] { return told.calls > read; });
                read = told.calls;
                state = PreviewStateOf(job);
                seen.push_back(state.rowsReady);
                if (state.ended) break;
            }
        }
        EXPECT_EQ(state.result, kPreviewDone);
        ASSERT_NE(state.picture.pixels, nullptr);
        EXPECT_EQ(state.rowsReady, state.picture.height);
        for (size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i], seen[i - 1]);
        PreviewCatch direct;
        SourceImage again;
        ASSERT_EQ(DecodePreviewOf(path_, 100, 200, &again, &direct), kPreviewDone);
        ASSERT_EQ(direct.width, state.picture.width);
        ASSERT_EQ(direct.height, state.picture.height);
        ASSERT_EQ(direct.stride, state.picture.stride);
        EXPECT_TRUE(std::equal(direct.pixels.begin(), direct.pixels.end(), state.picture.pixels));
        StopPreviewJob(job);
    }
}

// Stopped while its rows come: the stop returns with the thread ended, and nothing is told after.
TEST_F(PreviewJobTest, AStopDuringTheDecodeEndsItAtOnce) {
    PngShape shape = TallPng(false);
    shape.width = 1200;
    shape.height = 4000;
    LoadPng(shape);
    Told told;
    PreviewJob* job = StartPreviewJob(image_, 100, 100, OnTold, &told);
    ASSERT_NE(job, nullptr);
    {
        std::unique_lock<std::mutex> hold(told.lock);
        told.changed.wait(hold, [&] { return told.calls > 0; });
    }
    StopPreviewJob(job);
    int after;
    {
        std::lock_guard<std::mutex> hold(told.lock);
        after = told.calls;
    }
    // A job started and stopped at once, before its decode begins, ends as well.
    Told second;
    StopPreviewJob(StartPreviewJob(image_, 100, 100, OnTold, &second));
    std::lock_guard<std::mutex> hold(told.lock);
    EXPECT_EQ(told.calls, after);
}

// The job's result is the format's: a file changed since its load fails, a damaged one is told
// damaged after the rows that came before it.
TEST_F(PreviewJobTest, TheFormatsResultIsTheJobs) {
    PngShape shape = TallPng(false);
    LoadPng(shape);
    std::vector<uint8_t> cut = MakePng(shape);
    cut.resize(cut.size() * 3 / 4);
    WriteBytes(path_, cut);
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
            ASSERT_EQ(LoadSourceImage(&image_, nullptr, path_.c_str(), 0), 1);
        }
        Told told;
        PreviewJob* job = StartPreviewJob(image_, 50, 50, OnTold, &told);
        ASSERT_NE(job, nullptr);
        std::unique_lock<std::mutex> hold(told.lock);
        PreviewState state;
        told.changed.wait(hold, [&] { return (state = PreviewStateOf(job)).ended; });
        hold.unlock();
        EXPECT_EQ(state.result, pass == 0 ? kPreviewFailed : kPreviewDamaged);
        if (pass == 1) {
            EXPECT_GT(state.rowsReady, 0);
        }
        StopPreviewJob(job);
    }
}

TEST_F(PreviewJobTest, NoJobWithoutAPreviewOrAnImage) {
    LoadPng(TallPng(false));
    Told told;
    ImageFormat without = *image_.format;
    without.decodePreview = nullptr;
    SourceImage image = image_;
    image.format = &without;
    EXPECT_EQ(StartPreviewJob(image, 100, 100, OnTold, &told), nullptr);
    SourceImage empty;
    InitSourceImage(&empty);
    EXPECT_EQ(StartPreviewJob(empty, 100, 100, OnTold, &told), nullptr);
    EXPECT_EQ(StartPreviewJob(image_, 0, 100, OnTold, &told), nullptr);
    EXPECT_EQ(told.calls, 0);
    StopPreviewJob(nullptr);
    EXPECT_FALSE(PreviewStateOf(nullptr).ended);
}

}  // namespace
