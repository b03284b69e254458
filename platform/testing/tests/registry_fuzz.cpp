// The registry file parser on any text: it never crashes, and what it accepts
// is written back to a text that reads as the same registry.
#include "../../w95/src/registry/regfile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  w95reg::Hive hive;
  std::string err;
  if (!w95reg::Parse(std::string_view((const char*)data, size), &hive, &err)) {
    if (err.rfind("line ", 0) != 0) std::abort();  // every report names its line
    return 0;
  }
  std::string text = w95reg::Write(hive);
  w95reg::Hive again;
  if (!w95reg::Parse(text, &again, &err)) {
    std::fprintf(stderr, "written text does not parse: %s\n%s\n", err.c_str(), text.c_str());
    std::abort();
  }
  if (w95reg::Write(again) != text) std::abort();
  return 0;
}
