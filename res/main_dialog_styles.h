/* The size of the main dialog IDD_MAIN and the styles that several of its controls share, in
   dialog units and window styles. Read by the resource script (res/tolvek.rc, through windres'
   C preprocessor, which defines RC_INVOKED) and by the C++ code that checks the compiled
   template, after windows.h and commctrl.h. */
#ifndef TOLVEK_RES_MAIN_DIALOG_STYLES_H
#define TOLVEK_RES_MAIN_DIALOG_STYLES_H

/* The caption; a batch shows its file counter after it, two blanks apart. */
#define TV_MAIN_CAPTION "ビットマップ分割"

#define TV_MAIN_WIDTH 395
/* The settings panel ends at 190; the picture pane's band lies below it, from TV_PANE_TOP down
   (SetPanelOpen moves the band up under the top area while the panel is collapsed). */
#define TV_MAIN_HEIGHT 354
#define TV_PANE_TOP 193

#define TV_CHILD (WS_CHILD | WS_VISIBLE)
#define TV_PUSH (TV_CHILD | BS_PUSHBUTTON | WS_TABSTOP)
#define TV_FRAME (TV_CHILD | BS_GROUPBOX)
#define TV_LABEL_LEFT (TV_CHILD | SS_LEFT | SS_CENTERIMAGE)
#define TV_LABEL_CENTRE (TV_CHILD | SS_CENTER | SS_CENTERIMAGE)
#define TV_NUMBER (TV_CHILD | WS_BORDER | WS_TABSTOP | ES_NUMBER | ES_RIGHT | ES_AUTOHSCROLL)
#define TV_SPIN (TV_CHILD | UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_ARROWKEYS | UDS_NOTHOUSANDS)

/* windres gives every control WS_CHILD | WS_VISIBLE unless the script says NOT WS_VISIBLE; the
   style that results has no WS_VISIBLE. */
#ifdef RC_INVOKED
#define TV_HIDDEN NOT WS_VISIBLE
#else
#define TV_HIDDEN 0
#endif

#endif
