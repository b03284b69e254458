// Process state of the kernel: the machine folder, last error and error
// mode, current directories, resets, logs, assertions, debug output and the
// message-box fallback; small kernel helpers (strings, memory blocks).
#include "internal.h"

#include <w95/assert.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace w95k {

// Holds the process-wide state of the kernel and the small Win32 helpers that need little else.
// Drives, current directories, error mode, the machine folder and the reset hooks sit behind the
// recursive mutex returned here, so code that already holds it may call the functions that take it
// again. Critical errors, assertions, debug output and message boxes without a handler all end in
// W95LogLine, which finds its folder through W95MachineDir. W95ResetProcessState puts the state
// back to its defaults and then runs the registered hooks without the lock. The last error is kept
// per thread and needs no lock.
std::recursive_mutex& Lock() {
  static std::recursive_mutex m;
  return m;
}

namespace {
// machineDir means something only while fMachineRead is true. dirs is indexed by drive letter
// minus 'A', and an empty entry stands for the root of that drive.
struct State {
  bool fMachineRead = false;
  std::string machineDir;
  char chDrive = 'C';
  std::string dirs[26];
  UINT uErrorMode = 0;
  int nCritical = 0;
};
// The static inside the function is built on first use, so static initializers in other files may
// reach it in any order. Callers hold Lock().
State& S() {
  static State s;
  return s;
}
std::vector<void (*)()>& ResetHooks() {
  static std::vector<void (*)()> v;
  return v;
}
}  // namespace

char CurrentDrive() {
  std::lock_guard<std::recursive_mutex> g(Lock());
  return S().chDrive;
}
void SetCurrentDriveLetter(char ch) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  S().chDrive = ch;
}
// ch must be an upper-case letter, since it becomes the index unchecked: 'C' reads dirs[2]. The
// result is a copy, so it stays valid after the lock is released.
std::string CurrentDirOf(char ch) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  const std::string& d = S().dirs[ch - 'A'];
  return d.empty() ? "\\" : d;
}
void SetCurrentDirOf(char ch, const std::string& dir) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  S().dirs[ch - 'A'] = dir;
}
void ResetCurrentDirs() {
  std::lock_guard<std::recursive_mutex> g(Lock());
  S().chDrive = 'C';
  for (auto& d : S().dirs) d.clear();
}

// Nobody is asked: the error is logged as if the user had chosen Cancel. With
// SEM_FAILCRITICALERRORS set it is neither logged nor counted. The block ends before the log line
// is written, so this function does not hold the lock during file output.
void CriticalError(char chDrive) {
  UINT mode;
  {
    std::lock_guard<std::recursive_mutex> g(Lock());
    mode = S().uErrorMode;
    if (mode & SEM_FAILCRITICALERRORS) return;
    ++S().nCritical;
  }
  char text[160];
  std::snprintf(text, sizeof text, "There is no disk in drive %c. Insert a disk, and then try again. (Cancel)",
                chDrive);
  W95LogLine("critical.log", text);
}

// The count is atomic so that it can be read without the mutex; the text beside it is a string and
// needs g_assertMutex.
static std::atomic<int> g_nAsserts{0};
static std::mutex g_assertMutex;
static std::string g_lastAssert;

void ResetAssertCount() {
  g_nAsserts = 0;
  std::lock_guard<std::mutex> g(g_assertMutex);
  g_lastAssert.clear();
}

}  // namespace w95k

using namespace w95k;

// The folder is worked out once and cached, so a change to W95_MACHINE or HOME counts only after
// W95ResetProcessState. With W95_MACHINE unset and HOME=/home/u it is /home/u/.w95/machine. The
// reference points at the cached string, which a reset clears; copy it to keep it longer.
const std::string& W95MachineDir() {
  std::lock_guard<std::recursive_mutex> g(Lock());
  State& s = S();
  if (!s.fMachineRead) {
    s.fMachineRead = true;
    const char* k = std::getenv("W95_MACHINE");
    std::string dir;
    // A variable that is set but empty counts as unset, which also guarantees that dir[0] below is
    // a real character.
    if (k && *k) {
      dir = k;
    } else {
      const char* home = std::getenv("HOME");
      dir = std::string(home && *home ? home : "/tmp") + "/.w95/machine";
    }
    // A relative folder is fixed to the present host directory, so a later chdir does not move the
    // machine: "m1/" under /work becomes "/work/m1" once the trailing slash is cut.
    if (dir[0] != '/') {
      char cwd[PATH_MAX];
      if (getcwd(cwd, sizeof cwd)) dir = std::string(cwd) + "/" + dir;
    }
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    s.machineDir = dir;
  }
  return s.machineDir;
}

// rel is appended as it stands, so it is given without a leading slash.
std::string W95MachinePath(std::string_view rel) {
  std::string p = W95MachineDir();
  p += '/';
  p += rel;
  return p;
}

// Hooks are only ever added. One registered twice runs twice at each reset, and they run in the
// order of registration.
void W95RegisterResetHook(void (*pfnReset)()) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  ResetHooks().push_back(pfnReset);
}

void W95ResetProcessState() {
  std::vector<void (*)()> hooks;
  {
    std::lock_guard<std::recursive_mutex> g(Lock());
    // Takes Lock() again inside, which works only because the mutex is recursive.
    CloseAllHandles();
    ResetCurrentDirs();
    S().fMachineRead = false;
    S().machineDir.clear();
    S().uErrorMode = 0;
    S().nCritical = 0;
    // The list is copied so that the hooks run without the lock, and so that a hook that registers
    // another does not disturb the loop over them.
    hooks = ResetHooks();
  }
  W95RegistryReset();
  ResetClock();
  ResetFaults();
  ResetAssertCount();
  ResetProcessInfo();
  for (auto fn : hooks) fn();
}

// Does nothing when the machine folder does not exist: only the log subfolder is created here,
// never the machine itself. Failures are dropped without a report to the caller.
void W95LogLine(const char* kszLogName, std::string_view line) {
  const std::string& dir = W95MachineDir();
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  std::string logDir = dir + "/log";
  // The result is ignored because the folder normally exists already; if it could not be made, the
  // open below fails and the line is dropped.
  mkdir(logDir.c_str(), 0700);
  std::string path = logDir + "/" + kszLogName;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::string text;
  text.reserve(line.size() + 48);
  char head[48];
  std::snprintf(head, sizeof head, "[%d %llu] ", (int)getpid(), (unsigned long long)W95ClockNowMs());
  text += head;
  text += line;
  text += '\n';
  // One write with O_APPEND: lines of several processes do not interleave.
  ssize_t n = write(fd, text.data(), text.size());
  (void)n;
  close(fd);
}

// ---- Last error, error mode ---------------------------------------------------
static thread_local DWORD t_dwLastError = 0;
DWORD GetLastError() { return t_dwLastError; }
void SetLastError(DWORD dwErrCode) { t_dwLastError = dwErrCode; }

// Returns the previous mode so that the caller can put it back afterwards.
UINT SetErrorMode(UINT uMode) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  UINT prev = S().uErrorMode;
  S().uErrorMode = uMode;
  return prev;
}

int W95CriticalErrorCount() {
  std::lock_guard<std::recursive_mutex> g(Lock());
  return S().nCritical;
}

// ---- Assertions ----------------------------------------------------------------
extern "C" void W95AssertReport(const char* kszExpr, const char* kszFile, int nLine) {
  if (!kszExpr) kszExpr = "";
  if (!kszFile) kszFile = "";
  // The module is named by its source file alone, not by where it was built.
  for (const char* pch = kszFile; *pch; ++pch)
    if (*pch == '/' || *pch == '\\') kszFile = pch + 1;
  char text[1024];
  std::snprintf(text, sizeof text, "Assertion failed: %s, file %s, line %d", kszExpr, kszFile, nLine);
  std::fprintf(stderr, "%s\n", text);
  W95LogLine("debug.log", text);
  {
    std::lock_guard<std::mutex> g(g_assertMutex);
    g_lastAssert = kszExpr;
  }
  // Counted last, so the text is already stored when the count goes up.
  ++g_nAsserts;
}

extern "C" int W95AssertCount(void) { return g_nAsserts; }

extern "C" const char* W95AssertLast(void) {
  // The text lives until the next report; tests read it right away.
  static thread_local std::string copy;
  // The copy lets the pointer outlive the mutex. It belongs to the calling thread and is replaced
  // by that thread's next call.
  std::lock_guard<std::mutex> g(g_assertMutex);
  copy = g_lastAssert;
  return copy.c_str();
}

// ---- Debug output -----------------------------------------------------------------
void OutputDebugStringA(LPCSTR lpOutputString) {
  if (!lpOutputString) return;
  // Trailing line ends are cut because both outputs add their own: "hit\r\n" is logged as "hit".
  std::string_view s(lpOutputString);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.remove_suffix(1);
  W95LogLine("debug.log", s);
  if (std::getenv("W95_DEBUG_STDERR")) std::fprintf(stderr, "%.*s\n", (int)s.size(), s.data());
}

// ---- Message boxes -----------------------------------------------------------------
static std::atomic<W95MessageBoxHandler> g_pfnMessageBox{nullptr};

void W95SetMessageBoxHandler(W95MessageBoxHandler pfnHandler) { g_pfnMessageBox = pfnHandler; }

// The row is the box type and the column the default button. MB_YESNOCANCEL | MB_DEFBUTTON2 is
// 0x103, so kind is 3, def is 1 and the answer is IDNO. Rows with fewer than three buttons repeat
// their last one, so a default past the end still gives a valid answer.
int W95MessageBoxDefaultAnswer(UINT uType) {
  static const int kButtons[6][3] = {
      {IDOK, IDOK, IDOK},             {IDOK, IDCANCEL, IDCANCEL},
      {IDABORT, IDRETRY, IDIGNORE},   {IDYES, IDNO, IDCANCEL},
      {IDYES, IDNO, IDNO},            {IDRETRY, IDCANCEL, IDCANCEL},
  };
  UINT kind = uType & MB_TYPEMASK;
  // Unknown box types are answered as a plain OK box, and a default beyond the third button falls
  // back to the first.
  if (kind > 5) kind = 0;
  UINT def = (uType & MB_DEFMASK) >> 8;
  if (def > 2) def = 0;
  return kButtons[kind][def];
}

int MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
  // Loaded once into a local, so a handler removed by another thread between the test and the call
  // cannot become a null call. A handled box is not logged here.
  if (W95MessageBoxHandler pfn = g_pfnMessageBox.load()) return pfn(hWnd, lpText, lpCaption, uType);
  int answer = W95MessageBoxDefaultAnswer(uType);
  std::string line = "MessageBox caption=\"";
  line += lpCaption ? lpCaption : "Error";
  line += "\" type=0x";
  char hex[16];
  std::snprintf(hex, sizeof hex, "%x", uType);
  line += hex;
  line += " answer=" + std::to_string(answer) + " text=\"";
  // A line feed is written as the two characters \n, which keeps the message on one log line.
  for (const char* p = lpText ? lpText : ""; *p; ++p) line += *p == '\n' ? std::string("\\n") : std::string(1, *p);
  line += "\"";
  W95LogLine("messagebox.log", line);
  return answer;
}

// ---- Kernel strings and arithmetic -------------------------------------------------
int lstrlenA(LPCSTR s) { return s ? (int)std::strlen(s) : 0; }
LPSTR lstrcpyA(LPSTR a, LPCSTR b) {
  if (!a || !b) return nullptr;
  return std::strcpy(a, b);
}
// n counts the terminator: with n = 4, "hello" is stored as "hel" and a zero. When n is zero or
// less nothing is written, not even the terminator.
LPSTR lstrcpynA(LPSTR a, LPCSTR b, int n) {
  if (!a || !b || n <= 0) return a;
  int i = 0;
  for (; i < n - 1 && b[i]; ++i) a[i] = b[i];
  a[i] = 0;
  return a;
}
LPSTR lstrcatA(LPSTR a, LPCSTR b) {
  if (!a || !b) return nullptr;
  return std::strcat(a, b);
}
// The host may return a difference of any size; it is reduced to -1, 0 or 1. Null compares as an
// empty string.
int lstrcmpA(LPCSTR a, LPCSTR b) {
  int r = std::strcmp(a ? a : "", b ? b : "");
  return r < 0 ? -1 : r > 0;
}
int lstrcmpiA(LPCSTR a, LPCSTR b) {
  int r = strcasecmp(a ? a : "", b ? b : "");
  return r < 0 ? -1 : r > 0;
}
// Rounds to the nearest integer, halves away from zero. Division truncates, so half the divisor's
// magnitude is first added to the magnitude of the product: 7*1/2 gives (7+1)/2 = 4, and -7*1/2
// gives (-7-1)/2 = -4.
int MulDiv(int nNumber, int nNumerator, int nDenominator) {
  if (nDenominator == 0) return -1;
  long long p = (long long)nNumber * nNumerator;
  // Widened before the sign change, because the negative of INT_MIN does not fit an int.
  long long half = (nDenominator < 0 ? -(long long)nDenominator : nDenominator) / 2;
  long long q = ((p < 0) != (nDenominator < 0)) ? (p - (p < 0 ? half : -half)) / nDenominator
                                                  : (p + (p < 0 ? -half : half)) / nDenominator;
  // Overflow gives -1 like a zero divisor, so -1 may be a real result or an error.
  if (q > INT_MAX || q < INT_MIN) return -1;
  return (int)q;
}

// Increment and decrement return the new value, exchange the old one.
LONG InterlockedIncrement(LONG volatile* p) { return __atomic_add_fetch(p, 1, __ATOMIC_SEQ_CST); }
LONG InterlockedDecrement(LONG volatile* p) { return __atomic_sub_fetch(p, 1, __ATOMIC_SEQ_CST); }
LONG InterlockedExchange(LONG volatile* p, LONG v) { return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST); }

// ---- Memory blocks ---------------------------------------------------------------------
// A block carries its size in front of the data.
namespace {
// pad brings the header to 16 bytes where size_t has 8, so the data behind it keeps the 16-byte
// alignment of malloc.
struct BlockHead {
  size_t cb;
  size_t pad;
};
}  // namespace
// The handle is the address just past the header, so GlobalLock can return it unchanged. Of the
// flags only GMEM_ZEROINIT has an effect.
HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes) {
  BlockHead* h = (BlockHead*)((uFlags & GMEM_ZEROINIT) ? std::calloc(1, sizeof(BlockHead) + dwBytes)
                                                      : std::malloc(sizeof(BlockHead) + dwBytes));
  if (!h) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  h->cb = dwBytes;
  return h + 1;
}
// The block may move, so the old handle is dead after success. After a failure the old block is
// untouched and still belongs to the caller.
HGLOBAL GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT uFlags) {
  if (!hMem) return GlobalAlloc(uFlags, dwBytes);
  BlockHead* h = (BlockHead*)hMem - 1;
  size_t old = h->cb;
  BlockHead* n = (BlockHead*)std::realloc(h, sizeof(BlockHead) + dwBytes);
  if (!n) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // Only the added part is cleared: growing from 10 to 16 bytes zeroes bytes 10 to 15. The old
  // size had to be read before realloc, which may free the old header.
  if ((uFlags & GMEM_ZEROINIT) && dwBytes > old) std::memset((char*)(n + 1) + old, 0, dwBytes - old);
  n->cb = dwBytes;
  return n + 1;
}
HGLOBAL GlobalFree(HGLOBAL hMem) {
  if (hMem) std::free((BlockHead*)hMem - 1);
  return nullptr;
}
LPVOID GlobalLock(HGLOBAL hMem) { return hMem; }
// No lock count is kept; FALSE is also what Windows returns once a block has no locks left.
BOOL GlobalUnlock(HGLOBAL) { return FALSE; }
SIZE_T GlobalSize(HGLOBAL hMem) { return hMem ? ((BlockHead*)hMem - 1)->cb : 0; }
HLOCAL LocalAlloc(UINT uFlags, SIZE_T uBytes) { return GlobalAlloc(uFlags, uBytes); }
HLOCAL LocalFree(HLOCAL hMem) { return GlobalFree(hMem); }
