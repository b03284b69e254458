// `w95 shell`: the stand-in shell's verbs.
#include <w95/cli.h>
#include <w95/machine.h>
#include <w95/shell.h>

#include <cstdio>
#include <cstring>

namespace {

// Runs the `w95 shell` command line. CmdShell picks the action from argv[1], checks the arguments
// and hands over to w95shell, whose result becomes the exit code. Help that was asked for goes to
// stdout and ends with 0; a usage error goes to stderr and ends with 2, so Usage derives its
// result from the stream it prints to. The g_shell object at the end ties the verb name to
// CmdShell.
int Usage(FILE* f) {
  std::fprintf(f,
               "usage: w95 shell menu DRIVE         the drive's context menu, with the items of its shell\n"
               "                                    extensions; waits for a pick (w95 ctl pick) and invokes it\n"
               "       w95 shell properties DRIVE   the drive's property sheet with the extensions' pages;\n"
               "                                    waits until it is closed (w95 ctl press)\n"
               "       w95 shell handlers           the drive handlers registered in HKCR\n"
               "DRIVE is a letter with or without colon (E, E:, E:\\). What the shell does is printed\n"
               "and kept in the machine's log/shell.log.\n");
  return f == stdout ? 0 : 2;
}

int CmdShell(int argc, char** argv) {
  if (argc < 2) return Usage(stderr);
  const char* verb = argv[1];
  if (!std::strcmp(verb, "--help") || !std::strcmp(verb, "help")) return Usage(stdout);
  if (!std::strcmp(verb, "handlers")) return argc == 2 ? w95shell::Handlers() : Usage(stderr);
  // Unknown verbs are turned away before the drive is parsed, so a misspelt verb is not reported
  // as a missing drive. The choice between Menu and Properties below relies on this test.
  if (std::strcmp(verb, "menu") && std::strcmp(verb, "properties")) {
    std::fprintf(stderr, "w95 shell: unknown verb '%s'\n", verb);
    return Usage(stderr);
  }
  char chDrive = 0;
  // The count is tested first, so ParseDrive sees argv[2] only when exactly one argument follows
  // the verb.
  if (argc != 3 || !w95shell::ParseDrive(argv[2], &chDrive)) {
    std::fprintf(stderr, "w95 shell: give one drive, e.g. E:\n");
    return 2;
  }
  int rc = !std::strcmp(verb, "menu") ? w95shell::Menu(chDrive) : w95shell::Properties(chDrive);
  // The process ends: its handles are closed, as the system does for every
  // program (an extension's changer driver stays open until then).
  W95ResetProcessState();
  return rc;
}

w95cli::Verb g_shell("shell", "the shell: a drive's context menu and property sheet with its extensions", &CmdShell);

}  // namespace
