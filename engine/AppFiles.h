#pragma once
#include <QString>
#include <string>

// Where the settings file and the install log live.
//
// A program run from where it was built (or copied anywhere else) keeps both
// files in the current directory, opened by their bare names. An installed
// program keeps them in the user's own folders instead, because the current
// directory of a program started from the desktop's menu is the home folder or
// a folder the user cannot write:
//   settings     $XDG_CONFIG_HOME/ZQ3Downloader/ZQ3Downloader.ini  (~/.config/...)
//   install log  $XDG_STATE_HOME/ZQ3Downloader/ZQ3Downloader.log   (~/.local/state/...)
//
// The program counts as installed when its desktop entry lies where the install
// puts it relative to the executable (kInstalledDesktopEntry, e.g.
// "../share/applications/<id>.desktop" beside ".../bin/ZQ3Downloader"). The build
// tree never has that file, and an installed tree always has it, wherever its
// prefix is (/usr, /usr/local, a scratch root). The Windows program has no such
// entry (an empty kInstalledDesktopEntry): it always uses the current directory,
// which its Start-menu shortcut sets to the program's own per-user folder.

enum class EAppFile { Settings, InstallLog };

// The folder of the program's own files inside each of the user's folders.
inline constexpr char kAppFilesFolderName[] = "ZQ3Downloader";
// The desktop entry's path relative to the installed executable's folder
// (compiled in from the install layout).
extern const char kInstalledDesktopEntry[];

// True when an executable in strExeDir runs as installed (see above).
bool IsInstalledLayout(const QString& strExeDir);

// The file's path for a program whose executable lies in strExeDir, with the
// current environment (HOME, XDG_CONFIG_HOME, XDG_STATE_HOME): the bare file
// name when not installed.
QString AppFilePathFor(EAppFile file, const QString& strExeDir);

// The path to open for this process. With
// bForWriting, the folder of an installed program's file is created first.
QString AppFilePath(EAppFile file, bool bForWriting);
