// Fault injection: rules from W95_FAULTS that make opens, reads, writes or
// allocations fail.
#include "internal.h"

#include <w95/faults.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// Decides, call by call, whether an operation is made to fail. Rule texts are parsed into one
// process-wide list behind F(), which Load fills from the environment on first use. Check walks
// that list in order under the kernel lock, uses up a matching rule's skip and then its count, and
// hands back its error. The public functions query, extend or clear the list, and keep the
// environment variable in step with it.
struct Rule {
  std::string kind;
  std::string pattern;
  long count = 0;  // -1: every time
  int err = EIO;
  unsigned long win = 0;  // a Windows error given as win=N (0: from err)
  // Matching calls still let through before the rule starts to fail them.
  long skip = 0;
};

struct Faults {
  bool fLoaded = false;
  std::vector<Rule> rules;
};

Faults& F() {
  static Faults f;
  return f;
}

// Takes a listed name in either case or a positive decimal number; anything else clears *ok, and
// the result must then not be used.
int ErrnoByName(const std::string& s, bool* ok) {
  static const struct { const char* name; int value; } kNames[] = {
      {"EBADF", EBADF}, {"ENOSPC", ENOSPC}, {"ENOENT", ENOENT}, {"EACCES", EACCES}, {"EEXIST", EEXIST},
      {"EIO", EIO},     {"EMFILE", EMFILE}, {"ENOMEM", ENOMEM}, {"EINVAL", EINVAL}, {"EPERM", EPERM}};
  *ok = true;
  for (auto& n : kNames)
    if (!strcasecmp(n.name, s.c_str())) return n.value;
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, 10);
  if (s.empty() || *end || v <= 0) *ok = false;
  return (int)v;
}

// Keeps empty fields and returns at least one: "a::b" gives "a", "" and "b".
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (c == sep) {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  out.push_back(cur);
  return out;
}

bool IsErrName(const std::string& s) {
  if (s.size() < 2 || s[0] != 'E') return false;
  for (char c : s)
    if (!std::isupper((unsigned char)c) && !std::isdigit((unsigned char)c)) return false;
  return true;
}

bool ParseRule(const std::string& text, Rule* r) {
  // KIND:PATTERN:COUNT[:ERROR][:skip=N]; the pattern may hold a drive colon,
  // so the fields after it are taken from the end.
  std::vector<std::string> f = Split(text, ':');
  if (f.size() < 3) return false;
  r->kind = f[0];
  if (r->kind != "open" && r->kind != "read" && r->kind != "write" && r->kind != "alloc") return false;
  r->err = r->kind == "alloc" ? ENOMEM : EIO;
  char* end = nullptr;
  if (f.back().rfind("skip=", 0) == 0) {
    r->skip = std::strtol(f.back().c_str() + 5, &end, 10);
    if (*end || r->skip < 0) return false;
    f.pop_back();
  }
  // Needing four fields here keeps the kind, pattern and count from being taken for an optional
  // error field.
  if (f.size() >= 4 && f.back().rfind("win=", 0) == 0) {
    r->win = std::strtoul(f.back().c_str() + 4, &end, 10);
    if (*end || r->win == 0) return false;
    r->err = w95k::Win32ToErrno((DWORD)r->win);
    f.pop_back();
  } else if (f.size() >= 4 && (IsErrName(f.back()) || f.back().rfind("errno=", 0) == 0)) {
    bool ok;
    r->err = ErrnoByName(f.back()[0] == 'E' ? f.back() : f.back().substr(6), &ok);
    if (!ok) return false;
    f.pop_back();
  }
  if (f.size() < 3) return false;
  r->count = std::strtol(f.back().c_str(), &end, 10);
  // 0 is refused because Check reads it as a used-up rule; -1 is the sole negative value allowed.
  if (f.back().empty() || *end || r->count == 0 || r->count < -1) return false;
  f.pop_back();
  std::string pattern;
  // Puts back the colons that Split removed. "open:C:\A\*.DAT:2:ENOSPC" has lost its error and
  // count by now, leaving "open", "C" and "\A\*.DAT", which rejoin as "C:\A\*.DAT".
  for (size_t i = 1; i < f.size(); ++i) pattern += (i > 1 ? ":" : "") + f[i];
  if (pattern.empty()) return false;
  r->pattern = pattern;
  return true;
}

// Well-formed rules are stored even when another one is bad. Load keeps those and ignores the
// result; W95FaultsAdd drops the whole batch.
bool ParseRules(const char* ksz, std::vector<Rule>* out) {
  if (!ksz) return true;
  bool ok = true;
  for (auto& part : Split(ksz, ';')) {
    if (part.empty()) continue;
    Rule r;
    if (ParseRule(part, &r))
      out->push_back(r);
    else
      ok = false;
  }
  return ok;
}

void Load() {
  Faults& f = F();
  if (f.fLoaded) return;
  f.fLoaded = true;
  f.rules.clear();
  ParseRules(std::getenv("W95_FAULTS"), &f.rules);
}

// The first rule that fires decides the error. A rule still skipping does not end the search, so a
// later rule can fail the same call.
bool Check(const char* kind, const char* subject, int* pErr, unsigned long* pWin = nullptr) {
  std::lock_guard<std::recursive_mutex> g(w95k::Lock());
  Load();
  for (auto& r : F().rules) {
    if (r.count == 0 || r.kind != kind) continue;
    if (!w95k::WildMatchPath(r.pattern.c_str(), subject)) continue;
    // Skip is used up before count: with count 1 and skip=2, two matching calls pass, the third
    // fails and later ones pass again.
    if (r.skip > 0) {
      --r.skip;
      continue;
    }
    if (r.count > 0) --r.count;
    if (pErr) *pErr = r.err;
    if (pWin) *pWin = r.win;
    return true;
  }
  return false;
}

}  // namespace

namespace w95k {
// Makes the next check read the environment again, unlike W95FaultsClear, which leaves an empty
// list marked as loaded.
void ResetFaults() {
  std::lock_guard<std::recursive_mutex> g(Lock());
  F().fLoaded = false;
  F().rules.clear();
}
}  // namespace w95k

bool W95FaultsAdd(const char* kszRules) {
  std::vector<Rule> rules;
  if (!kszRules || !ParseRules(kszRules, &rules)) return false;
  std::lock_guard<std::recursive_mutex> g(w95k::Lock());
  // Must run before the variable is extended; a first load after setenv would bring in the new
  // rules a second time.
  Load();
  for (auto& r : rules) F().rules.push_back(r);
  const char* prev = std::getenv("W95_FAULTS");
  std::string env = prev && *prev ? std::string(prev) + ";" + kszRules : std::string(kszRules);
  // Child processes that inherit the environment get the added rules too.
  setenv("W95_FAULTS", env.c_str(), 1);
  return true;
}

void W95FaultsClear() {
  std::lock_guard<std::recursive_mutex> g(w95k::Lock());
  unsetenv("W95_FAULTS");
  F().rules.clear();
  F().fLoaded = true;
}

bool W95FaultAllocFails(const char* kszSite) { return Check("alloc", kszSite ? kszSite : "", nullptr); }

void* W95Alloc(const char* kszSite, size_t cb) {
  if (W95FaultAllocFails(kszSite)) {
    errno = ENOMEM;
    return nullptr;
  }
  // malloc(0) may return null, so one byte is asked for and null keeps meaning failure.
  return std::malloc(cb ? cb : 1);
}

// The output values are written only when a rule fires. *pdwWin32 is 0 when the rule gave no
// win=N, and the caller then derives the code from *pErrno.
bool W95FaultCheck(const char* kszKind, const char* kszWinPath, int* pErrno, unsigned long* pdwWin32) {
  int e = 0;
  unsigned long win = 0;
  if (!Check(kszKind, kszWinPath ? kszWinPath : "", &e, &win)) return false;
  if (pErrno) *pErrno = e;
  if (pdwWin32) *pdwWin32 = win;
  return true;
}
