// The Debug Adapter Protocol server: one client at a time on a TCP port of
// 127.0.0.1, messages framed by a Content-Length header, served between the
// machine's runs without ever blocking the machine (debugger/debugger.h).
#pragma once
#include <string>
#include <vector>

struct Session;

// Listens on 127.0.0.1:port (0: a free port, which DapPort gives). The
// machine then waits before its first instruction until a client has said
// configurationDone. False with a message when the port cannot be had.
bool StartDap(Session& s, int port, std::string* error);
int DapPort(const Session& s);
// Serves what the client sent (a new client, requests, a closed connection),
// waiting at most timeout_ms for the first of it.
void PollDap(Session& s, int timeout_ms);
bool DapClientConnected(const Session& s);
// The machine stopped: the client's stopped event.
void DapStopped(Session& s);
// The run is over: the terminated event, and the server closed.
void StopDap(Session& s);
std::vector<int> DapDescriptors(const Session& s);

// The framing: the first message of buffer ("Content-Length: N" among the
// header lines, a blank line, N bytes of body), taken out of it. kBroken
// when the header cannot be framed (no length, a length that is no number
// or too large, a header line without a colon, a header too long).
enum class DapFraming { kNeedMore, kMessage, kBroken };
DapFraming TakeDapMessage(std::string& buffer, std::string* body);
