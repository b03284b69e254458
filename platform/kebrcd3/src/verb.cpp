// `w95 changer`: shows the changer and changes its discs as a person would.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <w95/cli.h>
#include <w95/kebrcd3.h>

namespace {

// Goes to stdout with exit code 0 when help is asked for, and to stderr with exit code 2 when no
// command form matches.
const char kszUsage[] =
    "usage: w95 changer [show]\n"
    "       w95 changer insert SLOT IMAGE     put a disc image into an empty slot\n"
    "       w95 changer remove SLOT           take the disc out of a slot\n"
    "       w95 changer swap SLOT SLOT        exchange the discs of two slots\n"
    "       w95 changer door open|close DRIVE open or close a changer drive's door\n"
    "       w95 changer fault load SLOT [N]   loads of SLOT fail (N times, default always)\n"
    "       w95 changer fault toc N           the next N table-of-contents reads fail\n"
    "       w95 changer fault nodisc DRIVE [off]  DRIVE reports no disc\n"
    "       w95 changer fault request FN [N]  requests of driver function FN fail\n"
    "       w95 changer fault clear           remove every fault\n"
    "SLOT counts the slots of all devices from 0. IMAGE is an image under\n"
    "changer/discs or a .iso or .cue file that is copied there (into a folder\n"
    "NAME-N of its own when its name there holds another image). insert checks\n"
    "the slot and the image first and changes nothing when either is refused.\n";

// Takes the string only if strtol consumes all of it and the value lies in lo..hi: "12" passes,
// "12x" stops at the x and fails. A number too big for long is clamped by strtol and then fails
// the range test. *pn is written only on success, so a caller's default survives a refusal.
bool Num(const char* s, int lo, int hi, int* pn) {
  if (!s || !*s) return false;
  char* e = nullptr;
  long v = std::strtol(s, &e, 10);
  if (*e || v < lo || v > hi) return false;
  *pn = static_cast<int>(v);
  return true;
}

// Accepts a lone letter or a letter and a colon, so "e" and "E:" both give 'E', while "E:\" gives
// 0. Callers use that 0 as "not a drive" in their conditions.
char Drive(const char* s) {
  if (!s || !std::isalpha(static_cast<unsigned char>(s[0])) || (s[1] && !(s[1] == ':' && !s[2]))) return 0;
  return static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
}

int Fail(const std::string& err) {
  std::fprintf(stderr, "w95 changer: %s\n", err.c_str());
  return 1;
}

int Usage() {
  std::fputs(kszUsage, stderr);
  return 2;
}

// Each branch tests its argument count and values before it acts. A malformed command thus falls
// through to Usage() and exits with 2, while a well-formed one that the changer refuses exits with
// 1 through Fail().
int CmdChanger(int argc, char** argv) {
  std::string err;
  std::string cmd = argc > 1 ? argv[1] : "show";
  // Gives null past the last argument, which Num refuses.
  auto arg = [&](int i) -> const char* { return i < argc ? argv[i] : nullptr; };
  int a = 0, b = 0;
  if (cmd == "--help" || cmd == "-h" || cmd == "help") {
    std::fputs(kszUsage, stdout);
    return 0;
  }
  if (cmd == "show" && argc <= 2) {
    // A refused changer.ini is reported, and the exit says it is no changer.
    bool tRefused = false;
    std::string report = kebrcd3::ChangerReport(&tRefused, &err);
    if (!err.empty()) return Fail(err);
    std::fputs(report.c_str(), stdout);
    return tRefused ? 1 : 0;
  }
  // Num checks only the range here; whether the changer has such a slot is decided in
  // ChangerInsert, under the lock.
  if (cmd == "insert" && argc == 4 && Num(arg(2), 0, 0xFFFE, &a))
    return kebrcd3::ChangerInsert(a, argv[3], &err) ? 0 : Fail(err);
  if (cmd == "remove" && argc == 3 && Num(arg(2), 0, 0xFFFE, &a))
    return kebrcd3::ChangerRemove(a, &err) ? 0 : Fail(err);
  if (cmd == "swap" && argc == 4 && Num(arg(2), 0, 0xFFFE, &a) && Num(arg(3), 0, 0xFFFE, &b))
    return kebrcd3::ChangerSwap(a, b, &err) ? 0 : Fail(err);
  if (cmd == "door" && argc == 4 && (!std::strcmp(argv[2], "open") || !std::strcmp(argv[2], "close")) &&
      Drive(argv[3]))
    return kebrcd3::ChangerDoor(Drive(argv[3]), !std::strcmp(argv[2], "open"), &err) ? 0 : Fail(err);
  if (cmd == "fault" && argc >= 3) {
    std::string kind = argv[2];
    if (kind == "clear" && argc == 3) return kebrcd3::ChangerClearFaults(&err) ? 0 : Fail(err);
    // Stays -1 when no count is typed, which means the fault lasts. Num admits no negatives, so
    // "fault load 3" stores -1, "fault load 3 2" stores 2, and "fault load 3 0" erases the fault.
    int n = -1;
    if (kind == "load" && (argc == 4 || argc == 5) && Num(arg(3), 0, 0xFFFE, &a) &&
        (argc == 4 || Num(arg(4), 0, 1000000, &n)))
      return kebrcd3::ChangerSetFault("load", a, n, &err) ? 0 : Fail(err);
    // Shorthand for function 6: "fault toc 2" equals "fault request 6 2".
    if (kind == "toc" && argc == 4 && Num(arg(3), 0, 1000000, &n))
      return kebrcd3::ChangerSetFault("fn", 6, n, &err) ? 0 : Fail(err);
    // "off" passes count 0, which erases the drive's entry.
    if (kind == "nodisc" && (argc == 4 || (argc == 5 && !std::strcmp(argv[4], "off"))) && Drive(argv[3]))
      return kebrcd3::ChangerSetFault("nodisc", Drive(argv[3]), argc == 5 ? 0 : -1, &err) ? 0 : Fail(err);
    if (kind == "request" && (argc == 4 || argc == 5) && Num(arg(3), 0, 0xFFFF, &a) &&
        (argc == 4 || Num(arg(4), 0, 1000000, &n)))
      return kebrcd3::ChangerSetFault("fn", a, n, &err) ? 0 : Fail(err);
  }
  return Usage();
}

// The only user of CmdChanger, so it must stay although nothing here names it.
w95cli::Verb s_reg("changer", "show the changer; insert, remove and swap discs; doors; faults", &CmdChanger);

}  // namespace
