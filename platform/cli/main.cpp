// `w95`: the user's front end to the simulated machine. The verbs live in the
// modules that own them; this file only dispatches.
#include <w95/cli.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

extern "C" const char* W95LayerVersion();

namespace w95cli {
namespace {
struct Entry {
  const char* summary;
  VerbFn fn;
};
// Verbs register from static constructors in other source files, which run in no set order. The
// function-local static is built on the first call, so whichever registrar comes first finds a
// live map.
std::map<std::string, Entry>& Table() {
  static std::map<std::string, Entry> table;
  return table;
}
}  // namespace

// The name is copied into the key, but summary stays a bare pointer and must outlive the table. A
// name registered twice keeps the later entry.
Verb::Verb(const char* name, const char* summary, VerbFn fn) { Table()[name] = {summary, fn}; }

}  // namespace w95cli

static void Usage() {
  std::printf("usage: w95 VERB [ARGS...]\n\nverbs:\n");
  for (auto& [name, e] : w95cli::Table()) std::printf("  %-10s %s\n", name.c_str(), e.summary);
  std::printf("\nThe machine is the folder named by W95_MACHINE (default ~/.w95/machine).\n"
              "`w95 VERB --help` tells more about one verb.\n");
}

int main(int argc, char** argv) {
  if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h") ||
      !std::strcmp(argv[1], "help")) {
    Usage();
    return argc < 2 ? 2 : 0;
  }
  if (!std::strcmp(argv[1], "--version")) {
    std::printf("%s\n", W95LayerVersion());
    return 0;
  }
  auto it = w95cli::Table().find(argv[1]);
  if (it == w95cli::Table().end()) {
    std::fprintf(stderr, "w95: unknown verb '%s'\n", argv[1]);
    Usage();
    return 2;
  }
  // The verb sees itself as argv[0]: "w95 ctl tray" calls fn with argc 2 and the words "ctl",
  // "tray".
  return it->second.fn(argc - 1, argv + 1);
}
