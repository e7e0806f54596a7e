// Without a desktop, the native message box keeps a record of what it was asked to show,
// so that tests can read what the user would have been shown.
#pragma once

#include <string>
#include <vector>

#include "platform/handles.h"

struct RecordedMessage {
    WindowHandle owner;
    std::string caption;
    std::string text;
};

// Every box shown since the last call, oldest first; the record is emptied.
std::vector<RecordedMessage> TakeRecordedMessages();
