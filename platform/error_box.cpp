#include "platform/error_box.h"

#include "platform/message_box.h"

int ShowErrorBox(WindowHandle owner, const char* text) { return ShowMessageBox(owner, text, "エラー"); }
