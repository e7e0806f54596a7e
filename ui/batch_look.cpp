#include "ui/batch_look.h"

#include "res/resource_ids.h"

void ApplyBatchLook(HWND dialog, int batchFlag) {
    if (batchFlag != 1) return;
    EnableWindow(GetDlgItem(dialog, IDC_QUICK_FIRST), FALSE);
    EnableWindow(GetDlgItem(dialog, IDC_QUICK_SECOND), FALSE);
    // Hidden buttons still leave the split command to the window: it posts it to itself.
    ShowWindow(GetDlgItem(dialog, IDC_SOURCE_SELECT), SW_HIDE);
    ShowWindow(GetDlgItem(dialog, IDC_SPLIT), SW_HIDE);
}

void RemoveBatchLook(HWND dialog) {
    ShowWindow(GetDlgItem(dialog, IDC_SOURCE_SELECT), SW_SHOW);
    ShowWindow(GetDlgItem(dialog, IDC_SPLIT), SW_SHOW);
}
