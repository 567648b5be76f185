#pragma once

// Every identifier of Tarvio's resources, with its fixed value.

// Dialogs
#define IDD_ABOUTBOX 100
#define IDD_MAIN_DIALOG 102
#define IDD_IMGPREVIEW 130
#define IDD_SAVEOPTION 134

// Strings, icon, menu
#define IDS_ABOUTBOX 101
#define IDR_MAINFRAME 128
#define IDR_MAIN_MENU 129

// System menu
#define IDM_ABOUTBOX 0x0010

// Controls of the main dialog
#define IDC_OPEN 1010
#define IDC_SAVE 1011
#define IDC_EXIT 1012
#define IDC_IMAGE_VIEW 1014
#define IDC_HIST_PREV 1015
#define IDC_HIST_NEXT 1016
#define IDC_HIST_VIEW 1017
#define IDC_HISTORY_LIST 1021
#define IDC_INFO_WIDTH 1022
#define IDC_INFO_HEIGHT 1023
#define IDC_INFO_PIXELS 1024
#define IDC_INFO_TYPE 1025
#define IDC_INFO_PATH 1026

// Controls of the preview and save option dialogs
#define IDC_SLIDER1 1001
#define IDC_SLIDER2 1002
#define IDC_SLIDER3 1003
#define IDC_PARAM1 1004
#define IDC_PARAM2 1005
#define IDC_PARAM3 1006
#define IDC_VALUE1 1007
#define IDC_VALUE2 1008
#define IDC_VALUE3 1009
#define IDC_BTN_OK 1010
#define IDC_BTN_CANCEL 1011
#define IDC_PREVIEW_VIEW 1013
#define IDC_QUALITY_VALUE 1018
#define IDC_KEEP_METADATA 1030
#define IDC_ESTIMATE_SIZE 1031

// Menu commands
#define ID_FILE_OPEN 32771
#define ID_FILE_NEW 32772
#define ID_FILE_SAVE 32773
#define ID_FILE_EXIT 32774
#define ID_MODE_GRAYSCALE 32776
#define ID_MODE_HSV 32777
#define ID_ADJUST_BRIGHTNESS 32779
#define ID_ADJUST_CONTRAST 32780
#define ID_ADJUST_INVERT 32781
#define ID_ADJUST_THRESHOLD 32782
#define ID_IMAGE_SIZE 32784
#define ID_ROTATE_180 32785
#define ID_ROTATE_90CW 32786
#define ID_ROTATE_90CCW 32787
#define ID_ROTATE_ARBITRARY 32788
#define ID_HELP_HELP 32791
#define ID_FILTER_BLUR 32792
#define ID_FILTER_EDGE 32793
#define ID_FILTER_NOISE 32795
#define ID_FILTER_DISTORT 32796
#define ID_MODE_RGB 32798
#define ID_VIEW_HISTOGRAM 32799
#define ID_VIEW_INFO 32800
#define ID_MODE_YCRCB 32803
#define ID_VIEW_HISTORY 32804
#define ID_HELP_AUTHOR 32805
#define ID_ADJUST_EQUALIZE 32806

// File > Recent Files: the pop-up, then its items, newest first
#define ID_FILE_RECENT 32840
#define ID_FILE_RECENT_FIRST 32841
#define ID_FILE_RECENT_LAST 32850

// The framework's own help command
#define ID_HELP 57670
