#pragma once
#include <functional>

// Runs fn on the GUI thread and waits until it has run (the monitor thread's
// way of touching the window). On the GUI thread itself fn runs directly.
void SendToGuiThread(const std::function<void()>& fn);

// Queues fn for the GUI thread and returns at once.
void PostToGuiThread(std::function<void()> fn);
