#pragma once

// Ends the process at once with the given code, without unwinding or running
// destructors and exit handlers (the session, the torrents and the window are
// left to the kernel).
[[noreturn]] void ExitProcess(int nCode);

// Blocks the calling thread.
void Sleep(unsigned nMilliseconds);
