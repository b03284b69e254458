// The driver request protocol served over the simulated changer.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "changer.h"

namespace kebrcd3 {

// One open handle of the driver: what it was last told about each slot, so
// that "changed since the last report" is kept per handle.
struct DriverSession {
  Changer* pChanger = nullptr;
  std::map<int, uint64_t> seen;  // global slot -> generation last reported
};

// Opens a session over a changer; false when the changer does not exist.
bool OpenSession(Changer& changer, DriverSession* pSession);

// Serves one request: IN holds the 81-byte request block, OUT the function's
// output buffer. Returns false with a Win32 error code in *pdwError when the
// request fails.
bool ServeRequest(DriverSession& s, const uint8_t* pIn, uint32_t cbIn, uint8_t* pOut, uint32_t cbOut,
                  uint32_t* pcbReturned, uint32_t* pdwError);

// The name of a function of the request protocol, or nullptr for a number
// that names none.
const char* DriverFunctionName(int fn);

// The sub-unit of a drive letter (the first one that has it), or -1.
int SubUnitOfLetter(const Config& cfg, char chLetter);

}  // namespace kebrcd3
