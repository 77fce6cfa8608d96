#include "app/desktop/PlatformTheme.h"

// Windows has one platform theme, whose folder browser is the shell's own.
bool PreferPortalPlatformTheme() { return false; }

void ForgetPortalPlatformTheme(bool) {}
