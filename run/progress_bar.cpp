#include "run/progress_bar.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "app/private_commands.h"
#include "platform/error_box.h"
#include "platform/window.h"
#include "res/resource_ids.h"

int32_t progressMaximum = 0;

namespace {

enum { kTextBytes = 256, kMaxBarLength = 100 };

// The two controls of the window of the last start call, looked up then, so that a step,
// which comes for every tile, does not ask the window for them again (on Windows each lookup
// is a call into the window system). A step for another window looks its controls up afresh.
struct ProgressControls {
    WindowHandle dialog;
    WindowHandle count;
    WindowHandle bar;
};

// The main window's progress display, one record. It is process-wide rather than in the
// window's record: the bar is drawn by the worker, which knows the window only by its handle,
// and the same code serves the native build, which has no dialog record.
struct WindowProgress {
    // The count between the worker and the window's thread: the tiles done in the high 32 bits
    // and the total in the low 32 bits, stored by the worker's UpdateProgress.
    std::atomic<uint64_t> storedCount{0};
    // The last stored count that the window's thread has shown (or let a text stand for);
    // only that thread touches it.
    uint64_t shownCount = UINT64_MAX;
    // Looked up and used by the worker's UpdateProgress alone.
    ProgressControls controls = {nullptr, nullptr, nullptr};
    // The bar as the worker last wrote it, kept so that a step turns its character here instead
    // of first reading the control's text back from the window's thread (another synchronous
    // call into that thread under Windows). `barTurned`: the step being shown turned a
    // character. Written by the worker; read by the window's thread only while the worker waits
    // for it to show a step.
    char barText[kTextBytes] = "";
    int32_t barLength = 0;
    bool barTurned = false;
    // Set by the window's thread when it has shown the step that the worker waits on; left
    // unset when no thread serves the window, and the worker then writes the step itself.
    std::atomic<bool> stepShown{false};
};
WindowProgress gWindowProgress;

uint64_t PackCount(int32_t done, int32_t total) { return uint64_t(uint32_t(done)) << 32 | uint32_t(total); }

// The smallest power of ten for which total ÷ unit is at most 100 characters.
void BarShape(int32_t total, int32_t* length, int32_t* unit) {
    *length = total;
    *unit = 1;
    while (*length > kMaxBarLength) {
        *length /= 10;
        *unit *= 10;
    }
}

void SetBar(WindowHandle bar) {
    if (gWindowProgress.barTurned) SetControlText(bar, gWindowProgress.barText);
}

const ProgressControls& ControlsOf(WindowHandle dialog, bool starting) {
    ProgressControls& controls = gWindowProgress.controls;
    if (starting || dialog != controls.dialog || dialog == nullptr)
        controls = {dialog, DialogItem(dialog, IDC_PROGRESS_COUNT), DialogItem(dialog, IDC_PROGRESS_BAR)};
    return controls;
}

void SetCount(WindowHandle count, const char* format, int32_t first, int32_t second = 0) {
    char text[kTextBytes];
    std::snprintf(text, sizeof text, format, first, second);
    SetControlText(count, text);
}

}  // namespace

void UpdateProgress(WindowHandle dialog, int32_t current, int32_t total) {
    int32_t length, unit;
    BarShape(total, &length, &unit);
    const ProgressControls& items = ControlsOf(dialog, current == total);
    WindowHandle bar = items.bar;

    if (current == total) {
        progressMaximum = total;
        gWindowProgress.storedCount.store(PackCount(0, total));
        SetCount(items.count, "0/%d", total);
        int32_t stars = length > 0 ? length : 0;
        std::memset(gWindowProgress.barText, '*', size_t(stars));
        gWindowProgress.barText[stars] = '\0';
        gWindowProgress.barLength = stars;
        SetControlText(bar, gWindowProgress.barText);
        return;
    }
    if (current > progressMaximum) {
        ShowErrorBox(nullptr, "error set max state");
        return;
    }
    if (current > total) {
        ShowErrorBox(nullptr, "error set current state");
        return;
    }
    if (current < 0) return;
    gWindowProgress.storedCount.store(PackCount(current + 1, total));
    if ((int64_t(current) + 1) % unit != 0) return;  // the window's thread shows the count
    int32_t index = current / unit;
    gWindowProgress.barTurned = index < gWindowProgress.barLength;
    if (gWindowProgress.barTurned) gWindowProgress.barText[index] = '-';
    // Count and bar in one call into the window's thread, instead of one for each text.
    gWindowProgress.stepShown.store(false);
    SendWindowMessage(dialog, MSG_SHOW_PROGRESS_STEP);
    if (gWindowProgress.stepShown.load()) return;
    SetCount(items.count, "%d/%d", current + 1, total);
    SetBar(bar);
}

void ShowProgressStep(WindowHandle dialog) {
    uint64_t count = gWindowProgress.storedCount.load();
    gWindowProgress.shownCount = count;
    SetCount(DialogItem(dialog, IDC_PROGRESS_COUNT), "%d/%d", int32_t(uint32_t(count >> 32)), int32_t(uint32_t(count)));
    SetBar(DialogItem(dialog, IDC_PROGRESS_BAR));
    gWindowProgress.stepShown.store(true);
}

void ShowProgressCount(WindowHandle dialog) {
    uint64_t count = gWindowProgress.storedCount.load();
    if (count == gWindowProgress.shownCount) return;
    gWindowProgress.shownCount = count;
    SetCount(DialogItem(dialog, IDC_PROGRESS_COUNT), "%d/%d", int32_t(uint32_t(count >> 32)), int32_t(uint32_t(count)));
}

void ShowProgressText(WindowHandle dialog, const char* text) {
    gWindowProgress.shownCount = gWindowProgress.storedCount.load();
    SetControlText(DialogItem(dialog, IDC_PROGRESS_COUNT), text);
}
