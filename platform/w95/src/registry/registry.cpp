// The registry calls over system.reg: a cached copy reloaded when the file
// changed, and changes written atomically under an exclusive lock.
#include "regfile.h"

#include <w95/kernel.h>
#include <w95/machine.h>
#include <w95/registry.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace w95reg;

namespace {

// A snapshot of the file's metadata that tells whether the cached hive still matches system.reg.
// The default value, with fExists false, stands for a file that is absent. Device and inode are
// part of it because Change replaces the file by a rename, which gives it a new inode even when
// size and time happen to agree.
struct Identity {
  bool fExists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  long long mtimeNs = 0;
  bool operator==(const Identity& o) const {
    return fExists == o.fExists && dev == o.dev && ino == o.ino && size == o.size && mtimeNs == o.mtimeNs;
  }
};

Identity IdentityOf(const struct stat& st) {
  Identity id;
  id.fExists = true;
  id.dev = st.st_dev;
  id.ino = st.st_ino;
  id.size = st.st_size;
  // Seconds and nanoseconds are joined into one number so that two writes within the same second
  // can differ: 2 s and 5 ns give 2000000005.
  id.mtimeNs = (long long)st.st_mtim.tv_sec * 1000000000ll + st.st_mtim.tv_nsec;
  return id;
}

// What an open handle stands for. It holds the names on the way down from the root and no Key
// pointer, because a reload replaces the whole hive and would leave such a pointer dangling. Each
// use of the handle walks the path again.
struct OpenKey {
  int root;
  std::vector<std::string> path;
  REGSAM sam;
};

// The state of the whole process: the cached hive, the file state it came from and the open
// handles. The calls take the mutex of M() before they touch it.
struct RegState {
  bool fLoaded = false;
  Identity id;
  Hive hive;
  // Load empties it when the file parses and fills it when it does not, so for an unchanged file
  // the empty text also means that the cached hive is usable.
  std::string error;         // the report of a malformed file
  Identity reportedId;       // the file state whose error was reported
  bool fReported = false;
  std::map<intptr_t, OpenKey> handles;
  // Counts upwards, so a closed handle's number is not given out again until W95RegistryReset
  // starts the count over.
  intptr_t nextHandle = 0x101;
};

// A function-local static is built on first use, so a registry call made while another file's
// globals are being constructed still finds a working mutex. R() does the same for the state.
std::recursive_mutex& M() {
  static std::recursive_mutex m;
  return m;
}
RegState& R() {
  static RegState r;
  return r;
}

std::string RegPath() { return W95MachinePath("system.reg"); }

// Prints and logs r.error once per state of the file. Load sets the error before it calls this;
// the next message comes only after the file's identity has changed.
void Report(const Identity& id) {
  RegState& r = R();
  if (r.fReported && r.reportedId == id) return;
  r.fReported = true;
  r.reportedId = id;
  std::string text = "registry: " + r.error + " (the file is left as it is; calls fail with ERROR_BADDB)";
  std::fprintf(stderr, "%s\n", text.c_str());
  W95LogLine("debug.log", text);
}

// Brings the cache up to date with the file; false when the file is
// malformed or cannot be read.
bool Load() {
  RegState& r = R();
  std::string path = RegPath();
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    // Only a file that does not exist counts as an empty registry. Any other failure, such as a
    // denied directory, is an error, so that unreadable data is not taken for no data.
    if (errno != ENOENT) {
      r.error = "system.reg cannot be read: " + std::string(std::strerror(errno));
      return false;
    }
    // Rebuilds only when nothing is loaded yet or the file was there last time. While the file
    // stays absent, the empty hive is kept as it is.
    if (!r.fLoaded || r.id.fExists) {
      r.hive = Hive{};
      Parse("", &r.hive, &r.error);
      r.error.clear();
      r.id = Identity{};
      r.fLoaded = true;
    }
    return true;
  }
  // An unchanged file is answered from the cache. This covers the malformed file too: its error is
  // still set, so the call fails again without another parse or report.
  if (r.fLoaded && r.id == IdentityOf(st)) return r.error.empty();
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    r.error = "system.reg cannot be opened: " + std::string(std::strerror(errno));
    return false;
  }
  std::string text;
  char buf[65536];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, (size_t)n);
  struct stat fst;
  // The identity comes from the descriptor that was read, not from the stat above. If another
  // process renames a new file into place between the two, the text and the identity still belong
  // together.
  fstat(fd, &fst);
  close(fd);
  Identity id = IdentityOf(fst);
  std::string err;
  r.hive = Hive{};
  // Marked as loaded before the parse, so that a malformed file is remembered by its identity as
  // well.
  r.fLoaded = true;
  r.id = id;
  if (!Parse(text, &r.hive, &err)) {
    r.error = "system.reg " + err;
    // Parse leaves the hive unspecified when it fails, so the partial result is dropped.
    r.hive = Hive{};
    Report(id);
    return false;
  }
  r.error.clear();
  return true;
}

// Each kind of load failure becomes ERROR_BADDB; the text that tells them apart is in r.error,
// which W95RegistryError returns.
LONG LoadResult() { return Load() ? ERROR_SUCCESS : ERROR_BADDB; }

// Cuts a path at its backslashes and drops empty parts, so "\A\\B\" gives A and B, and a null or
// empty path gives no parts, meaning the key itself. It fails on a part longer than 255 bytes or
// on a control character; *out may then hold the parts before it.
bool SplitPath(const char* ksz, std::vector<std::string>* out) {
  if (!ksz) return true;
  std::string part;
  for (const char* p = ksz;; ++p) {
    if (*p == '\\' || *p == 0) {
      if (!part.empty()) {
        if (part.size() > 255) return false;
        out->push_back(part);
      }
      part.clear();
      if (!*p) break;
    } else {
      // The cast keeps bytes from 0x80 up out of this test where char is signed; without it they
      // would be negative and be refused.
      if ((unsigned char)*p < 0x20) return false;
      part += *p;
    }
  }
  return true;
}

// Root index and path of a key handle; false when the handle is not one.
bool Resolve(HKEY h, int* root, std::vector<std::string>* path, REGSAM* sam) {
  intptr_t v = (intptr_t)(uintptr_t)h;
  // The predefined keys 0x80000000..0x80000003 are the roots in their order.
  for (int i = 0; i < kRoots; ++i)
    if ((uintptr_t)h == 0x80000000UL + (uintptr_t)i) {
      *root = i;
      path->clear();
      *sam = KEY_ALL_ACCESS;
      return true;
    }
  // Other handles must be in the table. A closed or made-up number is not found, and the outputs
  // are left unset.
  auto it = R().handles.find(v);
  if (it == R().handles.end()) return false;
  *root = it->second.root;
  *path = it->second.path;
  *sam = it->second.sam;
  return true;
}

// Follows the names down from a root in the hive as it is cached now, without loading. An empty
// path gives the root itself; null means that some key on the way is gone.
Key* Walk(int root, const std::vector<std::string>& path) {
  Key* k = &R().hive.roots[root];
  for (auto& p : path) {
    k = k->Sub(p);
    if (!k) return nullptr;
  }
  return k;
}

// The key of a handle after an up-to-date load; *pErr tells why not.
Key* KeyOf(HKEY h, LONG* pErr, REGSAM* pSam = nullptr, int* pRoot = nullptr,
           std::vector<std::string>* pPath = nullptr) {
  int root;
  std::vector<std::string> path;
  REGSAM sam;
  // The handle is checked before the file, so a bad handle gives ERROR_INVALID_HANDLE even when
  // system.reg is malformed.
  if (!Resolve(h, &root, &path, &sam)) {
    *pErr = ERROR_INVALID_HANDLE;
    return nullptr;
  }
  if ((*pErr = LoadResult()) != ERROR_SUCCESS) return nullptr;
  Key* k = Walk(root, path);
  // The handle outlives its key: this process or another may have deleted the key since it was
  // opened.
  if (!k) {
    *pErr = ERROR_KEY_DELETED;
    return nullptr;
  }
  // The optional outputs are written only on success. The returned pointer holds only until the
  // next load, which may replace the hive; code that goes on to Change keeps the root and path and
  // walks again.
  if (pSam) *pSam = sam;
  if (pRoot) *pRoot = root;
  if (pPath) *pPath = path;
  return k;
}

// The key of a handle (with its root, path and access) and the sub-path below
// it, split; ERROR_SUCCESS or the error of the handle or of the sub-path.
LONG KeyAndSubPath(HKEY h, LPCSTR kszSub, Key** ppKey, int* pRoot, std::vector<std::string>* pPath,
                   std::vector<std::string>* pSub, REGSAM* pSam = nullptr) {
  LONG err;
  *ppKey = KeyOf(h, &err, pSam, pRoot, pPath);
  if (!*ppKey) return err;
  return SplitPath(kszSub, pSub) ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
}

// The key of a handle that grants the access need; NULL with *pErr
// (ERROR_ACCESS_DENIED when the handle lacks it).
Key* KeyWithAccess(HKEY h, REGSAM need, LONG* pErr) {
  REGSAM sam;
  Key* k = KeyOf(h, pErr, &sam);
  // Passes when the handle has at least one bit of need, so a caller that needs several rights
  // together cannot ask for them in one mask. The callers here pass one right each.
  if (k && !(sam & need)) {
    *pErr = ERROR_ACCESS_DENIED;
    return nullptr;
  }
  return k;
}

// Records the access mask as the caller asked for it; later calls through the handle test it.
HKEY NewHandle(int root, std::vector<std::string> path, REGSAM sam) {
  RegState& r = R();
  intptr_t v = r.nextHandle++;
  r.handles[v] = OpenKey{root, std::move(path), sam};
  return (HKEY)v;
}

// A change: under the exclusive lock, reload the newest file, apply fn to
// the hive (it returns a registry result; nonzero cancels), and write the
// file anew through a temporary file and a rename.
LONG Change(const std::function<LONG(Hive&)>& fn) {
  const std::string& dir = W95MachineDir();
  struct stat st;
  // The directory is not created here: without it a change fails with ERROR_CANTWRITE, while reads
  // see an empty registry.
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ERROR_CANTWRITE;
  // The lock is on a file of its own because the rename puts a new inode in place of system.reg. A
  // lock on system.reg itself would stay with the replaced file, and the next process would lock a
  // different one.
  std::string lockPath = RegPath() + ".lock";
  int lockFd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lockFd < 0) return ERROR_CANTWRITE;
  // A signal can interrupt the wait for the lock; the wait then starts again.
  while (flock(lockFd, LOCK_EX) != 0 && errno == EINTR) {
  }
  // Loading after the lock is taken brings in what other processes wrote while this one waited.
  // Applying fn to an older copy would undo their changes.
  LONG rc = LoadResult();
  if (rc == ERROR_SUCCESS) rc = fn(R().hive);
  if (rc == ERROR_SUCCESS) {
    std::string text = Write(R().hive);
    // The temporary file lies beside the real one, since a rename is atomic only within one file
    // system. Readers, which take no lock, therefore see the old file or the new one in full.
    std::string tmp = RegPath() + ".tmp" + std::to_string(getpid());
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool ok = fd >= 0;
    size_t done = 0;
    // write may take fewer bytes than offered. With 10 bytes to go and 6 taken, done becomes 6 and
    // the next round offers the last 4.
    while (ok && done < text.size()) {
      ssize_t n = write(fd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) ok = false;
      else done += (size_t)n;
    }
    // The data must reach the disk before the rename; otherwise a crash could leave the real name
    // on a file whose contents were never stored.
    if (ok && fdatasync(fd) != 0) ok = false;
    struct stat fst;
    if (ok && fstat(fd, &fst) != 0) ok = false;
    if (fd >= 0) close(fd);
    if (ok && rename(tmp.c_str(), RegPath().c_str()) != 0) ok = false;
    if (ok) {
      // The rename keeps device, inode, size and modification time, so the identity taken from the
      // temporary file matches the next stat and the hive just written is not parsed again.
      R().id = IdentityOf(fst);
    } else {
      unlink(tmp.c_str());
      R().fLoaded = false;  // the cache holds a change the file does not
      rc = ERROR_CANTWRITE;
    }
  } else if (rc != ERROR_BADDB) {
    R().fLoaded = false;  // fn may have touched the hive before it refused
  }
  flock(lockFd, LOCK_UN);
  close(lockFd);
  return rc;
}

}  // namespace

// Forgets the cache, the reported error and the open handles. Handle numbers start again at 0x101,
// so handles from before the reset must not be used afterwards.
void W95RegistryReset() {
  std::lock_guard<std::recursive_mutex> g(M());
  R() = RegState{};
}

// Gives the current load error, or empty text when the file loads. The copy belongs to the calling
// thread and lasts until that thread calls again.
const char* W95RegistryError() {
  std::lock_guard<std::recursive_mutex> g(M());
  Load();
  static thread_local std::string copy;
  copy = R().error;
  return copy.c_str();
}

// Looks up each part without writing anything. A null or empty sub-path gives a second handle to
// the same key, with its own access mask and its own close.
static LONG RegOpenKeyExAImpl(HKEY hKey, LPCSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult) {
  std::lock_guard<std::recursive_mutex> g(M());
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  Key* k;
  int root;
  std::vector<std::string> path, sub;
  if (LONG rc = KeyAndSubPath(hKey, lpSubKey, &k, &root, &path, &sub); rc != ERROR_SUCCESS) return rc;
  for (auto& s : sub) {
    k = k->Sub(s);
    if (!k) return ERROR_FILE_NOT_FOUND;
    // Keeps the name as stored, not as the caller spelled it, since Sub ignores case.
    path.push_back(k->name);
  }
  *phkResult = NewHandle(root, path, samDesired);
  return ERROR_SUCCESS;
}

// Looks first and writes only when a part is missing, so opening an existing key takes no lock and
// needs no KEY_CREATE_SUB_KEY.
static LONG RegCreateKeyExAImpl(HKEY hKey, LPCSTR lpSubKey, DWORD, LPSTR, DWORD, REGSAM samDesired, LPSECURITY_ATTRIBUTES,
                     PHKEY phkResult, LPDWORD lpdwDisposition) {
  std::lock_guard<std::recursive_mutex> g(M());
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  Key* k;
  int root;
  std::vector<std::string> path, sub;
  REGSAM sam;
  if (LONG rc = KeyAndSubPath(hKey, lpSubKey, &k, &root, &path, &sub, &sam); rc != ERROR_SUCCESS) return rc;
  Key* walk = k;
  std::vector<std::string> full = path;
  bool fExists = true;
  for (auto& s : sub) {
    // Once a part is missing, walk stays null and the remaining names are taken as given. For
    // X\Y\Z where only "x" is stored, full ends in x, Y, Z.
    walk = walk ? walk->Sub(s) : nullptr;
    if (!walk) fExists = false;
    full.push_back(walk ? walk->name : s);
  }
  if (!fExists) {
    // The right is tested on the handle passed in, not on samDesired, which applies to the new
    // handle.
    if (!(sam & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
    LONG rc = Change([&](Hive& h) -> LONG {
      Key* w = &h.roots[root];
      // Walks from the root again because Change may have reloaded the hive, which would make k
      // and walk stale.
      for (auto& p : path) {
        w = w->Sub(p);
        if (!w) return ERROR_KEY_DELETED;
      }
      // MakeSub finds or adds, so parts that exist by now, such as those made by another process,
      // are reused.
      for (auto& s : sub) w = w->MakeSub(s);
      return ERROR_SUCCESS;
    });
    if (rc != ERROR_SUCCESS) return rc;
  }
  if (lpdwDisposition) *lpdwDisposition = fExists ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
  *phkResult = NewHandle(root, full, samDesired);
  return ERROR_SUCCESS;
}

// A value's data into lpData, its size into *lpcbData (the size alone when
// lpData is NULL; nothing when lpcbData is NULL, which needs lpData NULL).
static LONG CopyData(const std::string& data, LPBYTE lpData, LPDWORD lpcbData) {
  if (!lpcbData) return ERROR_SUCCESS;
  DWORD need = (DWORD)data.size();
  // A short buffer is left untouched and the caller learns the size: 10 stored bytes and room for
  // 4 give ERROR_MORE_DATA with *lpcbData set to 10.
  if (lpData && *lpcbData < need) {
    *lpcbData = need;
    return ERROR_MORE_DATA;
  }
  if (lpData) std::memcpy(lpData, data.data(), need);
  *lpcbData = need;
  return ERROR_SUCCESS;
}

static LONG RegQueryValueExAImpl(HKEY hKey, LPCSTR lpValueName, LPDWORD, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  std::lock_guard<std::recursive_mutex> g(M());
  LONG err;
  Key* k = KeyWithAccess(hKey, KEY_QUERY_VALUE, &err);
  if (!k) return err;
  // CopyData takes a null lpcbData as nothing to copy and reports success, so a buffer without a
  // size has to be refused here.
  if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
  Value* v = k->Val(lpValueName ? lpValueName : "");
  if (!v) return ERROR_FILE_NOT_FOUND;
  // Set before the copy, so the type is known even when the result is ERROR_MORE_DATA.
  if (lpType) *lpType = (DWORD)v->type;
  return CopyData(v->data, lpData, lpcbData);
}

// Refuses control characters in a value name. ERROR_SUCCESS is zero, so the result can be tested
// as a condition.
static LONG CheckValueName(LPCSTR n) {
  for (const char* p = n ? n : ""; *p; ++p)
    if ((unsigned char)*p < 0x20) return ERROR_INVALID_PARAMETER;
  return ERROR_SUCCESS;
}

static LONG RegSetValueExAImpl(HKEY hKey, LPCSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData, DWORD cbData) {
  std::lock_guard<std::recursive_mutex> g(M());
  LONG err;
  REGSAM sam;
  int root;
  std::vector<std::string> path;
  // The handle, its access and the arguments are checked before Change, so a refused call neither
  // takes the lock nor rewrites the file.
  if (!KeyOf(hKey, &err, &sam, &root, &path)) return err;
  if (!(sam & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  if (!lpData && cbData) return ERROR_INVALID_PARAMETER;
  if (CheckValueName(lpValueName)) return ERROR_INVALID_PARAMETER;
  // The bytes are stored exactly as given: no terminator is added to a string. A null lpData with
  // size 0 stores an empty value.
  std::string data(lpData ? (const char*)lpData : "", lpData ? cbData : 0);
  std::string name = lpValueName ? lpValueName : "";
  return Change([&](Hive& h) -> LONG {
    // Walk reads the same hive that h refers to.
    Key* k = Walk(root, path);
    (void)h;
    if (!k) return ERROR_KEY_DELETED;
    k->SetVal(name, dwType, data);
    return ERROR_SUCCESS;
  });
}

static LONG RegDeleteValueAImpl(HKEY hKey, LPCSTR lpValueName) {
  std::lock_guard<std::recursive_mutex> g(M());
  LONG err;
  REGSAM sam;
  int root;
  std::vector<std::string> path;
  Key* k = KeyOf(hKey, &err, &sam, &root, &path);
  if (!k) return err;
  if (!(sam & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  std::string name = lpValueName ? lpValueName : "";
  // Answers for a missing value without rewriting the file. The test is repeated inside Change,
  // where the reload may show that another process has removed it.
  if (!k->Val(name)) return ERROR_FILE_NOT_FOUND;
  return Change([&](Hive&) -> LONG {
    Key* w = Walk(root, path);
    if (!w) return ERROR_KEY_DELETED;
    return w->RemoveVal(name) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
  });
}

// Checks that the whole sub-path exists, then finds the parent again inside Change and removes the
// last part there. A sub-path made only of backslashes has no parts and is refused like an empty
// one.
static LONG RegDeleteKeyAImpl(HKEY hKey, LPCSTR lpSubKey) {
  std::lock_guard<std::recursive_mutex> g(M());
  Key* k;
  int root;
  std::vector<std::string> path, sub;
  if (LONG rc = KeyAndSubPath(hKey, lpSubKey, &k, &root, &path, &sub); rc != ERROR_SUCCESS) return rc;
  if (sub.empty()) return ERROR_ACCESS_DENIED;  // a key is not deleted through itself
  Key* w = k;
  for (auto& s : sub) {
    w = w->Sub(s);
    if (!w) return ERROR_FILE_NOT_FOUND;
  }
  return Change([&](Hive&) -> LONG {
    Key* parent = Walk(root, path);
    if (!parent) return ERROR_KEY_DELETED;
    // Stops one short of the end: for A\B\C it steps through A and B, and C is then removed from
    // B.
    for (size_t i = 0; i + 1 < sub.size(); ++i) {
      parent = parent->Sub(sub[i]);
      if (!parent) return ERROR_FILE_NOT_FOUND;
    }
    return parent->RemoveSub(sub.back()) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
  });
}

static LONG CopyName(const std::string& name, LPSTR buf, LPDWORD pcch) {
  if (!pcch) return ERROR_INVALID_PARAMETER;
  // The buffer must also hold the terminator, which the returned length leaves out. "abc" needs
  // room for 4 and reports 3, both on success and with ERROR_MORE_DATA, so a caller that allocates
  // from the answer adds one.
  if (!buf || *pcch <= name.size()) {
    *pcch = (DWORD)name.size();
    return ERROR_MORE_DATA;
  }
  std::memcpy(buf, name.c_str(), name.size() + 1);
  *pcch = (DWORD)name.size();
  return ERROR_SUCCESS;
}

static LONG RegEnumKeyExAImpl(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD, LPSTR lpClass,
                   LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
  std::lock_guard<std::recursive_mutex> g(M());
  LONG err;
  Key* k = KeyWithAccess(hKey, KEY_ENUMERATE_SUB_KEYS, &err);
  if (!k) return err;
  // dwIndex is a position in the list as it is now. Changes between two calls can shift the
  // entries, so a loop that also deletes cannot simply count upwards.
  if (dwIndex >= k->subkeys.size()) return ERROR_NO_MORE_ITEMS;
  // Keys here keep no class and no write time, so the class comes back empty and the time as zero.
  if (lpClass && lpcchClass && *lpcchClass) lpClass[0] = 0;
  if (lpcchClass) *lpcchClass = 0;
  if (lpftLastWriteTime) *lpftLastWriteTime = FILETIME{0, 0};
  return CopyName(k->subkeys[dwIndex]->name, lpName, lpcchName);
}

static LONG RegEnumKeyAImpl(HKEY hKey, DWORD dwIndex, LPSTR lpName, DWORD cchName) {
  // CopyName writes the length to this local copy; the caller of this form gets only
  // ERROR_MORE_DATA, without the size needed.
  DWORD cch = cchName;
  return RegEnumKeyExAImpl(hKey, dwIndex, lpName, &cch, nullptr, nullptr, nullptr, nullptr);
}

static LONG RegEnumValueAImpl(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName, LPDWORD, LPDWORD lpType,
                   LPBYTE lpData, LPDWORD lpcbData) {
  std::lock_guard<std::recursive_mutex> g(M());
  LONG err;
  Key* k = KeyWithAccess(hKey, KEY_QUERY_VALUE, &err);
  if (!k) return err;
  if (dwIndex >= k->values.size()) return ERROR_NO_MORE_ITEMS;
  const Value& v = k->values[dwIndex];
  LONG rc = CopyName(v.name, lpValueName, lpcchValueName);
  // When the name does not fit, the type and data outputs are left alone.
  if (rc != ERROR_SUCCESS) return rc;
  if (lpType) *lpType = (DWORD)v.type;
  if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
  return CopyData(v.data, lpData, lpcbData);
}

// Closing a predefined root succeeds and does nothing. Other handles leave the table, so a second
// close gives ERROR_INVALID_HANDLE. The file is not loaded, so handles can be closed even while it
// is malformed.
static LONG RegCloseKeyImpl(HKEY hKey) {
  std::lock_guard<std::recursive_mutex> g(M());
  uintptr_t v = (uintptr_t)hKey;
  if (v >= 0x80000000UL && v <= 0x80000003UL) return ERROR_SUCCESS;
  return R().handles.erase((intptr_t)v) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

// There is nothing left to write, because Change has put each change in the file before it
// returns. The call only confirms that the handle is valid, the file loads and the key still
// exists.
static LONG RegFlushKeyImpl(HKEY hKey) {
  std::lock_guard<std::recursive_mutex> g(M());
  LONG err;
  return KeyOf(hKey, &err) ? ERROR_SUCCESS : err;
}

static LONG RegOpenKeyAImpl(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult) {
  return RegOpenKeyExAImpl(hKey, lpSubKey, 0, KEY_ALL_ACCESS, phkResult);
}

static LONG RegCreateKeyAImpl(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult) {
  return RegCreateKeyExAImpl(hKey, lpSubKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, phkResult, nullptr);
}

// Sets the unnamed value of the key or of a sub-key, which is created when missing. Without a
// sub-key it works through hKey itself, whose own access must then allow the write.
static LONG RegSetValueAImpl(HKEY hKey, LPCSTR lpSubKey, DWORD dwType, LPCSTR lpData, DWORD) {
  if (dwType != REG_SZ || !lpData) return ERROR_INVALID_PARAMETER;
  HKEY h = hKey;
  bool fOpened = false;
  if (lpSubKey && *lpSubKey) {
    LONG rc = RegCreateKeyAImpl(hKey, lpSubKey, &h);
    if (rc != ERROR_SUCCESS) return rc;
    fOpened = true;
  }
  // The old form stores the text with its terminator, whatever size is given.
  LONG rc = RegSetValueExAImpl(h, nullptr, 0, REG_SZ, (const BYTE*)lpData, (DWORD)std::strlen(lpData) + 1);
  // Closes only the handle opened here, whether or not the value was set; the caller's hKey stays
  // open.
  if (fOpened) RegCloseKeyImpl(h);
  return rc;
}

static LONG RegQueryValueAImpl(HKEY hKey, LPCSTR lpSubKey, LPSTR lpData, PLONG lpcbData) {
  HKEY h = hKey;
  bool fOpened = false;
  if (lpSubKey && *lpSubKey) {
    LONG rc = RegOpenKeyExAImpl(hKey, lpSubKey, 0, KEY_QUERY_VALUE, &h);
    if (rc != ERROR_SUCCESS) return rc;
    fOpened = true;
  }
  DWORD type = 0;
  // The size is signed in this old form and unsigned in the newer call, so it goes through cb and
  // is written back at the end.
  DWORD cb = lpcbData ? (DWORD)*lpcbData : 0;
  LONG rc = RegQueryValueExAImpl(h, nullptr, nullptr, &type, (LPBYTE)lpData, lpcbData ? &cb : nullptr);
  // A missing sub-key has already returned above, so this result can only mean that the key has no
  // unnamed value.
  if (rc == ERROR_FILE_NOT_FOUND) {
    // A key without an unnamed value gives the empty text.
    rc = ERROR_SUCCESS;
    if (lpData && lpcbData && *lpcbData >= 1)
      lpData[0] = 0;
    else if (lpData && lpcbData)
      rc = ERROR_MORE_DATA;
    // The size of the empty text is its terminator alone.
    cb = 1;
  } else if (rc == ERROR_SUCCESS && type != REG_SZ && type != REG_EXPAND_SZ) {
    rc = ERROR_INVALID_DATA;
  }
  // Written back after ERROR_MORE_DATA too, so that the caller learns the size it needs.
  if (lpcbData) *lpcbData = (LONG)cb;
  if (fOpened) RegCloseKeyImpl(h);
  return rc;
}

// The calls themselves: each failure also becomes the thread's last error,
// as with the kernel's calls (success leaves the last error alone).
static LONG Result(LONG rc) {
  // The Impl functions call each other directly and only the exported calls pass through here, so
  // a failure handled on the way does not disturb the last error.
  if (rc != ERROR_SUCCESS) SetLastError((DWORD)rc);
  return rc;
}

LONG RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult) {
  return Result(RegOpenKeyExAImpl(hKey, lpSubKey, ulOptions, samDesired, phkResult));
}

// The class, options and security arguments are accepted but have no effect on the key that is
// made.
LONG RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD dwReserved, LPSTR lpClass, DWORD dwOptions,
                     REGSAM samDesired, LPSECURITY_ATTRIBUTES lpSecurity, PHKEY phkResult,
                     LPDWORD lpdwDisposition) {
  return Result(RegCreateKeyExAImpl(hKey, lpSubKey, dwReserved, lpClass, dwOptions, samDesired, lpSecurity,
                                    phkResult, lpdwDisposition));
}

LONG RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                      LPDWORD lpcbData) {
  return Result(RegQueryValueExAImpl(hKey, lpValueName, lpReserved, lpType, lpData, lpcbData));
}

LONG RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD dwReserved, DWORD dwType, const BYTE* lpData,
                    DWORD cbData) {
  return Result(RegSetValueExAImpl(hKey, lpValueName, dwReserved, dwType, lpData, cbData));
}

LONG RegDeleteValueA(HKEY hKey, LPCSTR lpValueName) { return Result(RegDeleteValueAImpl(hKey, lpValueName)); }

LONG RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey) { return Result(RegDeleteKeyAImpl(hKey, lpSubKey)); }

LONG RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved, LPSTR lpClass,
                   LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
  return Result(
      RegEnumKeyExAImpl(hKey, dwIndex, lpName, lpcchName, lpReserved, lpClass, lpcchClass, lpftLastWriteTime));
}

LONG RegEnumKeyA(HKEY hKey, DWORD dwIndex, LPSTR lpName, DWORD cchName) {
  return Result(RegEnumKeyAImpl(hKey, dwIndex, lpName, cchName));
}

LONG RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName, LPDWORD lpReserved,
                   LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  return Result(
      RegEnumValueAImpl(hKey, dwIndex, lpValueName, lpcchValueName, lpReserved, lpType, lpData, lpcbData));
}

LONG RegCloseKey(HKEY hKey) { return Result(RegCloseKeyImpl(hKey)); }

LONG RegFlushKey(HKEY hKey) { return Result(RegFlushKeyImpl(hKey)); }

LONG RegOpenKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult) {
  return Result(RegOpenKeyAImpl(hKey, lpSubKey, phkResult));
}

LONG RegCreateKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult) {
  return Result(RegCreateKeyAImpl(hKey, lpSubKey, phkResult));
}

LONG RegSetValueA(HKEY hKey, LPCSTR lpSubKey, DWORD dwType, LPCSTR lpData, DWORD cbData) {
  return Result(RegSetValueAImpl(hKey, lpSubKey, dwType, lpData, cbData));
}

// For a key without an unnamed value, the inner ERROR_FILE_NOT_FOUND has become success before
// Result sees it, so the last error stays unchanged.
LONG RegQueryValueA(HKEY hKey, LPCSTR lpSubKey, LPSTR lpData, PLONG lpcbData) {
  return Result(RegQueryValueAImpl(hKey, lpSubKey, lpData, lpcbData));
}
