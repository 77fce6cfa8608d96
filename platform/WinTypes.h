#pragma once
// The few Windows-style names the code keeps: BOOL results, message-box flags
// and answers, so that callers read like the dialogs they stand for. On Windows
// they have the system's own values; where <windows.h> came first, its
// definitions stand.

using BOOL = int;
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Message-box types (buttons | icon).
#ifndef MB_OK
constexpr unsigned MB_OK = 0x00;
constexpr unsigned MB_YESNO = 0x04;
constexpr unsigned MB_ICONQUESTION = 0x20;
constexpr unsigned MB_ICONEXCLAMATION = 0x30;
#endif
constexpr unsigned MB_BUTTONMASK = 0x0F;
#ifndef MB_ICONMASK
constexpr unsigned MB_ICONMASK = 0xF0;
#endif

// Message-box and dialog answers.
#ifndef IDOK
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;
#endif
