#pragma once
#include <QFont>

// The CJK face of the artwork, loaded from its file so that the output does not
// depend on fontconfig. Returns false when the file cannot be loaded.
bool LoadArtFont();
// The face at a pixel size, grey-scale antialiased and unhinted (identical output
// whatever the desktop's font settings are).
QFont ArtFont(int nPixelSize, bool bBold = false);
