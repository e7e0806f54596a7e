#include "run/progress_bar.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "app/private_commands.h"
#include "image/message_box.h"
#include "platform/window.h"
#include "res/resource_ids.h"

int32_t progressMaximum = 0;

namespace {

// The count between the worker and the window's thread: the tiles done in the high 32 bits and
// the total in the low 32 bits, stored by the worker's UpdateProgress; and the last of them
// that the window's thread has shown (or let a text stand for), which only that thread touches.
std::atomic<uint64_t> gStoredCount{0};
uint64_t gShownCount = UINT64_MAX;

uint64_t PackCount(int32_t done, int32_t total) { return uint64_t(uint32_t(done)) << 32 | uint32_t(total); }

enum { kTextBytes = 256, kMaxBarLength = 100 };

// The smallest power of ten for which total ÷ unit is at most 100 characters.
void BarShape(int32_t total, int32_t* length, int32_t* unit) {
    *length = total;
    *unit = 1;
    while (*length > kMaxBarLength) {
        *length /= 10;
        *unit *= 10;
    }
}

// The two controls of the window of the last start call, looked up then, so that a step,
// which comes for every tile, does not ask the window for them again (on Windows each lookup
// is a call into the window system). A step for another window looks its controls up afresh.
// Process-wide, as are the two counts above: the bar is drawn by the worker, which knows the
// window only by its handle, and the same code serves the native build, which has no dialog
// record.
struct ProgressControls {
    WindowHandle dialog;
    WindowHandle count;
    WindowHandle bar;
};
ProgressControls gProgressControls = {nullptr, nullptr, nullptr};

// The bar as the worker last wrote it, kept so that a step turns its character here instead of
// first reading the control's text back from the window's thread (another synchronous call
// into that thread under Windows). `turned`: the step being shown turned a character. Written
// by the worker; read by the window's thread only while the worker waits for it to show a step.
struct BarText {
    char text[kTextBytes];
    int32_t length;
    bool turned;
};
BarText gBarText = {{'\0'}, 0, false};

// Set by the window's thread when it has shown the step that the worker waits on; left unset
// when no thread serves the window, and the worker then writes the step itself.
std::atomic<bool> gStepShown{false};

void SetBar(WindowHandle bar) {
    if (gBarText.turned) SetControlText(bar, gBarText.text);
}

const ProgressControls& ControlsOf(WindowHandle dialog, bool starting) {
    if (starting || dialog != gProgressControls.dialog || dialog == nullptr)
        gProgressControls = {dialog, DialogItem(dialog, IDC_PROGRESS_COUNT), DialogItem(dialog, IDC_PROGRESS_BAR)};
    return gProgressControls;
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
        gStoredCount.store(PackCount(0, total));
        SetCount(items.count, "0/%d", total);
        int32_t stars = length > 0 ? length : 0;
        std::memset(gBarText.text, '*', size_t(stars));
        gBarText.text[stars] = '\0';
        gBarText.length = stars;
        SetControlText(bar, gBarText.text);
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
    gStoredCount.store(PackCount(current + 1, total));
    if ((int64_t(current) + 1) % unit != 0) return;  // the window's thread shows the count
    int32_t index = current / unit;
    gBarText.turned = index < gBarText.length;
    if (gBarText.turned) gBarText.text[index] = '-';
    // Count and bar in one call into the window's thread, instead of one for each text.
    gStepShown.store(false);
    SendWindowMessage(dialog, MSG_SHOW_PROGRESS_STEP);
    if (gStepShown.load()) return;
    SetCount(items.count, "%d/%d", current + 1, total);
    SetBar(bar);
}

void ShowProgressStep(WindowHandle dialog) {
    uint64_t count = gStoredCount.load();
    gShownCount = count;
    SetCount(DialogItem(dialog, IDC_PROGRESS_COUNT), "%d/%d", int32_t(uint32_t(count >> 32)), int32_t(uint32_t(count)));
    SetBar(DialogItem(dialog, IDC_PROGRESS_BAR));
    gStepShown.store(true);
}

void ShowProgressCount(WindowHandle dialog) {
    uint64_t count = gStoredCount.load();
    if (count == gShownCount) return;
    gShownCount = count;
    SetCount(DialogItem(dialog, IDC_PROGRESS_COUNT), "%d/%d", int32_t(uint32_t(count >> 32)), int32_t(uint32_t(count)));
}

void ShowProgressText(WindowHandle dialog, const char* text) {
    gShownCount = gStoredCount.load();
    SetControlText(DialogItem(dialog, IDC_PROGRESS_COUNT), text);
}
