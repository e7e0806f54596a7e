// Commands that the worker threads post to the main window as WM_COMMAND, in a range of their
// own, apart from the control ids.
#pragma once

enum PrivateCommand {
    CMD_RUN_FINISHED = 4096,    // the split worker's last act; lParam: the RunReport
    CMD_BATCH_FINISHED = 4097,  // the batch sequencer's last act; lParam: 0
    CMD_BATCH_NEXT = 4098,      // cut this file next; lParam: its slot in the batch list
};

// Messages that the worker threads give the main window, as offsets into the application's
// message range: the split worker sends its and waits (SendWindowMessage), the pane's decode
// posts its. They are no commands, so a window that does not know one lets it pass unhandled.
enum PrivateMessage {
    MSG_SHOW_PROGRESS_STEP = 1,  // show the count and the bar that the worker has stored
    MSG_PREVIEW_NOTICE = 2,      // posted by the picture pane's decode: more rows, or its end
};
