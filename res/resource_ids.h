/* Resource ids shared by the resource script (res/tolvek.rc) and the C++ code.
   Plain #defines only: windres reads this file through the C preprocessor. */
#ifndef TOLVEK_RES_RESOURCE_IDS_H
#define TOLVEK_RES_RESOURCE_IDS_H

/* The main dialog and the application icon group. */
#define IDD_MAIN 101
#define IDI_APP 102

/* Controls of IDD_MAIN (IDOK, 1, is the Exit/Stop button). */
#define IDC_SOURCE_SELECT 1000
#define IDC_SOURCE_PATH 1001
#define IDC_SOURCE_SIZE 1002
#define IDC_PROGRESS_BAR 1005
#define IDC_PROGRESS_COUNT 1006
#define IDC_SPLIT_SUMMARY 1007
#define IDC_SPLIT 1008
#define IDC_PANEL_TOGGLE 1009
#define IDC_MODE_SIZE 1010
#define IDC_MODE_BLOCK 1011
#define IDC_DEST_SOURCE 1012
#define IDC_DEST_DESKTOP 1013
#define IDC_DEST_FOLDER 1014
#define IDC_FOLDER_LABEL 1015
#define IDC_FOLDER_SELECT 1016
#define IDC_SIZE_WIDTH 1017
#define IDC_SIZE_WIDTH_SPIN 1018
#define IDC_SIZE_HEIGHT 1021
#define IDC_SIZE_HEIGHT_SPIN 1022
#define IDC_BLOCK_COLUMNS 1023
#define IDC_BLOCK_COLUMNS_SPIN 1024
#define IDC_BLOCK_ROWS 1025
#define IDC_BLOCK_ROWS_SPIN 1026
#define IDC_QUICK_FIRST 1027
#define IDC_QUICK_SECOND 1028
#define IDC_SOURCE_GROUP 1029
#define IDC_SPLIT_GROUP 1030
#define IDC_TIMES_LABEL 1031
#define IDC_INFO_LIST 1032
#define IDC_TILE_TYPE_SOURCE 1033
#define IDC_TILE_TYPE_BMP 1034
#define IDC_TILE_TYPE_PNG 1035
#define IDC_TILE_TYPE_JPEG 1036
#define IDC_JPEG_QUALITY 1037
#define IDC_JPEG_QUALITY_SPIN 1038
/* The picture pane below the settings panel. */
#define IDC_PREVIEW_PANE 1039
#define IDC_PREVIEW_NAME 1040
#define IDC_PREVIEW_COUNTS 1041
#define IDC_PREVIEW_SNAP 1042

#endif
