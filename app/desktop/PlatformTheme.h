#pragma once

// The folder browser is the desktop's own where the desktop offers one. Qt shows
// the XDG desktop portal's file chooser through its xdgdesktopportal platform
// theme, which keeps the desktop's own theme underneath for everything else and
// for the chooser when the portal has none (then the desktop theme's dialog, or
// Qt's own). Qt picks that theme by itself only inside a sandbox, so it is asked
// for here, before the application object exists, unless the user has chosen a
// theme. Returns whether it was asked for.
bool PreferPortalPlatformTheme();

// After the application object exists: programs started from here (the setup
// program, the file manager) do not inherit the choice.
void ForgetPortalPlatformTheme(bool bPreferred);
