// Fuzz target: the desktop server's handling of requests from a program.
#include "server.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return w95desk::FuzzRequests(data, size);
}
