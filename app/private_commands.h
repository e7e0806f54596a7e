// Commands that the worker threads post to the main window as WM_COMMAND, in a range of their
// own, apart from the control ids.
#pragma once

enum PrivateCommand {
    CMD_RUN_FINISHED = 4096,    // the split worker's last act; lParam: the RunReport
    CMD_BATCH_FINISHED = 4097,  // the batch sequencer's last act; lParam: 0
    CMD_BATCH_NEXT = 4098,      // cut this file next; lParam: its slot in the batch list
};
