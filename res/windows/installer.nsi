; The installer of the Windows program (makensis; cmake/WindowsBundle.cmake passes
; VERSION, OUTFILE, FILES and ICON). It installs for the current user, without
; elevation, into the user's own programs folder: the program writes its settings
; file and its log into its current directory, which the shortcut sets to that
; folder. Chinese texts; a Start-menu shortcut; an uninstaller that removes
; exactly what was installed, and the records the program kept for the user.
; It installs only into an empty (or new) folder or over an earlier install of
; its own: the uninstaller removes its files by name, which in a folder shared
; with another program would take that program's files of the same names
; (Qt6Core.dll, libcrypto-3-x64.dll) with it.
; A 64-bit installer for the 64-bit program (and for Wine without its 32-bit part).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "${FILES}"

!define PRODUCT "ZQ3官方下载器"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\ZQ3Downloader"
; The program's single-instance mutex: the files cannot be replaced while it runs.
!define MUTEX "ZQ3Downloader.version.1.0.0.2"
; Left in the folder by the installer: the folder holds an install of this program.
!define INSTALL_MARKER "ZQ3Downloader.installed"
; The program's own folder among the user's data: the resume records
; (<hash>.resume), their markers (<hash>.writing), the move journal and what an
; interrupted replacement of one of them left (<name>.<random>.tmp).
!define RECORDS_DIR "$LOCALAPPDATA\ZQ3Downloader"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\ZQ3Downloader"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}"
VIAddVersionKey /LANG=2052 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=2052 "FileDescription" "${PRODUCT} 安装程序"
VIAddVersionKey /LANG=2052 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "CompanyName" "ZQ3"
VIAddVersionKey /LANG=2052 "LegalCopyright" "ZQ3"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\ZQ3Downloader.exe"
!define MUI_FINISHPAGE_RUN_TEXT "运行 ${PRODUCT}"
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE CheckInstallFolder
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

!macro RefuseWhileRunning
  System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${MUTEX}") p .r0'
  ${If} $0 P<> 0
    System::Call 'kernel32::CloseHandle(p r0)'
    MessageBox MB_OK|MB_ICONEXCLAMATION "下载器正在运行，请先关闭下载器。"
    Abort
  ${EndIf}
!macroend

Function .onInit
  !insertmacro RefuseWhileRunning
FunctionEnd

; $INSTDIR is empty or missing, or holds an install of this program: its marker,
; or (an install made before the marker) the program where the uninstall entry
; says it was installed. Otherwise the player is told and another folder is
; asked for; a silent install ends with an error.
Function CheckInstallFolder
  ${DirState} "$INSTDIR" $0
  ${If} $0 != 1
    Return
  ${EndIf}
  ${If} ${FileExists} "$INSTDIR\${INSTALL_MARKER}"
    Return
  ${EndIf}
  ReadRegStr $1 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $1 == $INSTDIR
  ${AndIf} ${FileExists} "$INSTDIR\ZQ3Downloader.exe"
    Return
  ${EndIf}
  MessageBox MB_OK|MB_ICONEXCLAMATION "文件夹“$INSTDIR”中已有其他文件，且不是${PRODUCT}以前的安装位置。为了不覆盖或在卸载时删除其他程序的文件，请选择一个空文件夹或新文件夹。" /SD IDOK
  ${If} ${Silent}
    SetErrorLevel 2
    Quit
  ${EndIf}
  Abort
FunctionEnd

Function un.onInit
  !insertmacro RefuseWhileRunning
FunctionEnd

Section "Install"
  ; A silent install shows no folder page: the folder is checked here.
  ${If} ${Silent}
    Call CheckInstallFolder
  ${EndIf}
  !insertmacro InstallFiles
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  FileOpen $0 "$INSTDIR\${INSTALL_MARKER}" w
  FileWrite $0 "ZQ3Downloader ${VERSION}$\r$\n"
  FileClose $0
  ; Started in its own folder, where it keeps its settings file and log.
  CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\ZQ3Downloader.exe" "" "$INSTDIR\ZQ3Downloader.exe" 0
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "ZQ3"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\ZQ3Downloader.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  !insertmacro UninstallFiles
  Delete "$INSTDIR\uninstall.exe"
  Delete "$INSTDIR\${INSTALL_MARKER}"
  ; The settings file and the log stay when the player has them; the folder goes
  ; only when nothing else is in it.
  RMDir "$INSTDIR"
  ; The records name the player's download folder and are of no use without the
  ; program; only the kinds of file the program writes there are removed.
  Delete "${RECORDS_DIR}\*.resume"
  Delete "${RECORDS_DIR}\*.writing"
  Delete "${RECORDS_DIR}\move.journal"
  Delete "${RECORDS_DIR}\*.tmp"
  RMDir "${RECORDS_DIR}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
