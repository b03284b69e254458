// The desktop server of a simulated machine: one process per machine that
// holds the table of top-level windows of all programs, routes messages
// between them, keeps the notification area, the open menus and message
// boxes, the foreground window, focus, capture and the cursor, and logs
// broadcasts, boxes, menus, help and end-of-session requests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace w95desk {

struct zServerOptions {
  bool tAutoOk = false;  // start with the rule "OK-only boxes get OK"
};

// Runs the server on the current machine's desktop socket until a stop
// request (or until the socket is removed). Returns 0, or nonzero with the
// reason in *pErr (another server runs, the folder cannot be made...).
int RunServer(const zServerOptions& options, std::string* pErr);

// Handles the requests in the bytes (u16 type, u16 length, payload, ...) as
// one connected program's, without a socket to listen on: the fuzz target
// of the server's request parsing.
int FuzzRequests(const uint8_t* data, size_t size);

}  // namespace w95desk
