#pragma once
// Numeric ids of the windows, controls and resources, shared by the windows
// (app/) and the dialogs (dialogs/). The Windows resource script (res/windows/)
// gives the icon the same id.

// Dialog templates.
constexpr int IDD_DOWNLOADER_DIALOG = 101;
constexpr int IDD_CONNINFO_DIALOG = 105;
constexpr int IDD_SET_DIALOG = 106;

// Application icon.
constexpr int IDR_MAINFRAME = 128;

// Main window controls.
constexpr int IDC_BTN_START = 1001;
constexpr int IDC_BTN_SETTING = 1002;
constexpr int IDC_BTN_SAVEPATH = 1003;
constexpr int IDC_BTN_CONNECTION = 1004;
constexpr int IDC_BTN_MINIMIZE = 1005;
constexpr int IDC_BTN_CLOSE = 1006;
constexpr int IDC_PROGRESS = 1010;
constexpr int IDC_STATIC_STATUS = 1011;
constexpr int IDC_STATIC_TIP = 1012;

// Connection dialog controls (template 105).
constexpr int IDC_BTN_CONN_CLOSE = 1021;
constexpr int IDC_BTN_CONN_CLOSE_X = 1022;
constexpr int IDC_LIST_PEERS = 1023;

// Settings dialog controls (template 106).
constexpr int IDC_BTN_UPLOAD_INC = 1031;
constexpr int IDC_BTN_UPLOAD_DEC = 1032;
constexpr int IDC_BTN_DOWNLOAD_INC = 1033;
constexpr int IDC_BTN_DOWNLOAD_DEC = 1034;
constexpr int IDC_EDIT_DOWNLOAD_LIMIT = 1035;
constexpr int IDC_EDIT_UPLOAD_LIMIT = 1036;
constexpr int IDC_STATIC_DOWNLOAD_UNIT = 1037;
constexpr int IDC_STATIC_UPLOAD_UNIT = 1038;
constexpr int IDC_BTN_SET_CLOSE = 1039;

// Skin bitmaps.
constexpr int IDB_SKIN_MAIN = 131;
constexpr int IDB_BTN_START = 132;     // 132..134
constexpr int IDB_BTN_PAUSE = 135;     // 135..137
constexpr int IDB_BTN_CONTINUE = 138;  // 138..140
constexpr int IDB_BTN_INSTALL = 141;   // 141..143
constexpr int IDB_BTN_CONNECTION = 144;
constexpr int IDB_BTN_SETTING = 147;
constexpr int IDB_BTN_SAVEPATH = 150;
constexpr int IDB_BTN_MINIMIZE = 153;
constexpr int IDB_BTN_CLOSE = 156;
constexpr int IDB_PROGRESS_FILL = 159;
constexpr int IDB_SKIN_SET = 170;
constexpr int IDB_ARROW_DOWN = 171;  // 171..173
constexpr int IDB_ARROW_UP = 174;    // 174..176
constexpr int IDB_SKIN_CONN = 180;
constexpr int IDB_BTN_CONN_CLOSE = 181;  // 181..183

// Embedded metainfo files, in download order.
constexpr int IDR_TORRENT_FIRST = 1051;
constexpr int IDR_TORRENT_LAST = 1055;
