// Native side of the message box: recorded, and closed at once as if OK was pressed.
#include "platform/message_box.h"

#include <cstdio>
#include <mutex>

#include "platform/native/recorded_messages.h"

namespace {

std::mutex gRecordLock;
std::vector<RecordedMessage> gRecorded;

}  // namespace

int ShowMessageBox(WindowHandle owner, const char* text, const char* caption) {
    std::lock_guard<std::mutex> hold(gRecordLock);
    gRecorded.push_back(RecordedMessage{owner, caption, text});
    return 1;  // IDOK
}

std::vector<RecordedMessage> TakeRecordedMessages() {
    std::lock_guard<std::mutex> hold(gRecordLock);
    std::vector<RecordedMessage> taken;
    taken.swap(gRecorded);
    return taken;
}
