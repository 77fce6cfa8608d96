#pragma once
#include <functional>

// Ends the process at once with the given code, without unwinding or running
// destructors and exit handlers (the session, the torrents and the window are
// left to the kernel). The exit steps run first.
[[noreturn]] void ExitProcess(int nCode);

// A step ExitProcess runs before the end, for what must be let go explicitly
// (what the desktop's services hold for the process). Steps run in the order
// they were added; the id removes one again.
int AddExitStep(std::function<void()> step);
void RemoveExitStep(int nId);

// Ends the process as ExitProcess does once bDone() holds, or after nMaxWaitMs.
// Meanwhile the calling thread's event loop turns (without user input), so that
// work under way on it, such as a network request, can end.
[[noreturn]] void ExitProcessWhen(const std::function<bool()>& bDone, int nMaxWaitMs,
                                  int nCode = 0);

// Blocks the calling thread. (An int, so that a call with a literal never
// competes with the system's own Sleep where that one is declared too.)
void Sleep(int nMilliseconds);

// Runs the exit steps, each once; ExitProcess does this first.
void RunExitSteps();
