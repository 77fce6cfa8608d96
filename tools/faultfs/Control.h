#pragma once
// The control socket: one command a line, answered by lines that end with one
// starting "ok" or "error".
#include <functional>
#include <string>

// Serves the socket at path on a thread of its own, each connection on its own
// thread (a command may wait). False with a message when it cannot listen.
bool ServeControl(const std::string& strPath, std::function<std::string(const std::string&)> handler,
                  std::string& strError);

// Sends one command and reads the whole answer; false when the socket cannot be reached.
bool SendCommand(const std::string& strPath, const std::string& strLine, std::string& strReply);
