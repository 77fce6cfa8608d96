#pragma once
#include <vector>

// The setup program of the demo deployment: a small real 64-bit Windows program
// at the start of the demo's ZQ3_Full_Setup.exe (the rest of the file is the
// generator's bytes, which Windows ignores after the last section). Started, it
// says in a message box that it is the demo's setup program and that it installs
// nothing, and ends when the box is closed. It asks for no elevation (its
// manifest says asInvoker), so Windows' installer detection, which would ask for
// an administrator because of the name, leaves it alone.
//
// The bytes are written here rather than compiled, so that they are the same on
// every machine and the committed metainfo file of the demo keeps fitting them.
const std::vector<unsigned char>& DemoSetupProgram();
