/*
 * Tells the user of failures through ShowMessageBox, under one shared caption.
 */
#include "platform/error_box.h"

#include "platform/message_box.h"

const char kErrorCaption[] = "エラー";

int ShowErrorBox(WindowHandle owner, const char* text) { return ShowMessageBox(owner, text, kErrorCaption); }
