// Verbs of the `w95` command-line tool. Each module of the platform layer
// registers its verbs from a source file compiled into the tool:
//
//   static w95cli::Verb reg("changer", "show and change the discs of the changer", &CmdChanger);
//
// A verb gets the arguments after its name (argv[0] is the verb) and returns
// the process exit code.
#pragma once

namespace w95cli {

using VerbFn = int (*)(int argc, char** argv);

struct Verb {
  Verb(const char* name, const char* summary, VerbFn fn);
};

}  // namespace w95cli
