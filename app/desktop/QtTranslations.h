#pragma once

// Installs Qt's own Chinese (zh_CN) catalogue from the system's Qt translations,
// so that every text Qt draws itself (standard buttons, the folder browser,
// context menus of text boxes) is Chinese like the rest of the program. Returns
// false when the catalogue is not installed; Qt's English texts stay then.
bool LoadQtTranslations();
