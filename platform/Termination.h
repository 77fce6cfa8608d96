#pragma once
#include <functional>

class QObject;

// Calls onRequest from the event loop of the calling thread when the process is
// asked to end (SIGTERM: logout, kill; SIGINT: Ctrl+C), instead of dying by the
// signal. For one receiver per process; `context` bounds its life.
void OnTerminationRequest(QObject* context, std::function<void()> onRequest);
