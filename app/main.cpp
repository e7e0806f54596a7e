// The program's entry point.
#include <windows.h>

#include "app/app_context.h"
#include "app/program_start.h"
#include "res/resource_ids.h"
#include "ui/main_dialog.h"

// Keeps the start-up record on its stack while the modal dialog runs.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
    AppContext context;
    if (StartApplication(&context, commandLine))
        DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_MAIN), nullptr, MainDialogProc, reinterpret_cast<LPARAM>(&context));
    // Needed after a refused start too; the dialog must be gone before the sequencer is joined.
    EndApplication(&context);
    return 0;
}
