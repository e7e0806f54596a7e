/*
 * Hands owner and text to the platform's modal box, fixing the caption for errors.
 */
#include "image/message_box.h"

#include "platform/message_box.h"

int ShowErrorBox(WindowHandle owner, const char* text) { return ShowModalMessage(owner, text, "エラー"); }

int ShowMessageBox(WindowHandle owner, const char* text, const char* caption) {
    return ShowModalMessage(owner, text, caption);
}
