// The B-tree library over LMDB: one environment per index file.
#include "cbtree/cbtree.h"

#include <errno.h>
#include <fcntl.h>
#include <lmdb.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "btcheck.h"
#include "btcrt.h"

#if __has_include(<w95/faults.h>)
#include <w95/faults.h>
#define BT_FAULTS 1
#endif

typedef int64_t i64;

namespace {

// Positions in the data file stay 32-bit, as on the machine.
constexpr i64 kllMaxPos = 0x7FFFFFFF;
constexpr u32 kuHdrMagic = 0x49544243;  // "CBTI"
constexpr u32 kuDatMagic = 0x44544243;  // "CBTD"
constexpr u16 kuVarMagic = 0xB7C5;      // header of a variable-length record in use
constexpr int kVarHdr = 8;
constexpr int kRetryFull = 1000;        // internal: the map is full, grow and retry
// The map is written in place (MDB_WRITEMAP): LMDB sizes the file to the map,
// and every block of it is reserved before LMDB writes there, so that a full
// disk answers an error when the map grows instead of a fault on a write.
// A new file starts small; an existing one is mapped at its own size (an open
// never grows it). A full map grows by its own size up to kMapStep at a time,
// and by less when the disk has no room for that, so that a write goes in
// while the disk holds room for it.
constexpr size_t kMapInitial = size_t(64) << 10;
constexpr size_t kMapStep = size_t(1) << 20;
constexpr size_t kMapStepMin = size_t(16) << 10;

#pragma pack(push, 1)
struct TIndexHdr {  // "hdr" of every index file
  u32 uMagic;
  u32 uVersion;
  i32 lKeyType;
  u16 u16KeyLen;
  u16 u16RecLen;
};
struct TDataHdr {  // "dat" of index 0's file: the data file's bookkeeping
  u32 uMagic;
  u16 u16RecSize;  // 0: variable-length records
  u16 u16Pad;
  i64 llNext;      // fixed: next record number; variable: end of the used part
};
struct TVarHdr {  // the 8 bytes before a variable-length record
  u32 uCap;
  u16 u16Len;
  u16 u16Magic;
};
#pragma pack(pop)
static_assert(offsetof(TIndexHdr, uMagic) == 0);
static_assert(offsetof(TIndexHdr, uVersion) == 4);
static_assert(offsetof(TIndexHdr, lKeyType) == 8);
static_assert(offsetof(TIndexHdr, u16KeyLen) == 12);
static_assert(offsetof(TIndexHdr, u16RecLen) == 14);
static_assert(sizeof(TIndexHdr) == 16);
static_assert(offsetof(TDataHdr, uMagic) == 0);
static_assert(offsetof(TDataHdr, u16RecSize) == 4);
static_assert(offsetof(TDataHdr, u16Pad) == 6);
static_assert(offsetof(TDataHdr, llNext) == 8);
static_assert(sizeof(TDataHdr) == 16);
static_assert(offsetof(TVarHdr, uCap) == 0);
static_assert(offsetof(TVarHdr, u16Len) == 4);
static_assert(offsetof(TVarHdr, u16Magic) == 6);
static_assert(sizeof(TVarHdr) == kVarHdr);

struct Env {
  MDB_env* env = nullptr;
  MDB_dbi dbE = 0;  // entries
  MDB_dbi dbF = 0;  // free places (index 0)
  MDB_dbi dbM = 0;  // headers and the journal note
  dev_t dev = 0;
  ino_t ino = 0;
  int refs = 0;
  std::string win;          // the file's Windows name (fault rules of tests)
  int lockFd = -1;          // our own descriptor of the lock file (see OtherProgramHolds)
  dev_t lockDev = 0;
  ino_t lockIno = 0;
  bool tNoCache = false;    // closed at the last release (a file being made)
  // Kept open after the last release: the file as it was then.
  off_t cbSeen = 0;
  struct timespec mtimSeen = {}, ctimSeen = {};
  unsigned long long ullLastUse = 0;
  MDB_txn* rtxn = nullptr;  // a read transaction kept reset between calls (keeps its reader slot)
  MDB_cursor* rcur = nullptr;  // a cursor of the entries kept with it, renewed with it
  // A read snapshot (its transaction number) in which nothing was pending
  // (see NotePend): the same snapshot holds the same, so it is not looked up
  // again. ~0: none known.
  unsigned long long ullNoPendTxn = ~0ull;
  std::mutex mu;
};

std::mutex g_mu;
std::map<std::pair<dev_t, ino_t>, Env*> g_envs;
std::map<int, Env*> g_handles;
int g_nextHandle = 1;

struct Priv {
  u16 u16SetupRecLen = 0;       // record length given to the set-up
  std::vector<char> blk;        // fetched entries back to back
  std::vector<char*> blkptrs;   // btkeyblk
  bool svActive = false;        // a block read's saved search state
  std::string svLast;           // entry key of the last entry handed out
  std::string svPrefix;         // encoded prefix of GETKEYS
  std::string hostOpened;       // host path of the file btopen opened (a drive-rooted name)
  unsigned long long ullTxn = 0;  // snapshot of the last reading call
  unsigned long long ullEntryId = 0;  // number kept with the entry the last call stood on
  i32 lPendLoc = 0;              // index 0: the place whose replacement the last call found pending
  std::vector<char> pendRec;     // and the record that replaces it
  int hEnv = 0;                  // the handle whose environment envOf is (btopen)
  Env* envOf = nullptr;
};

Priv* PrivOf(btcommo* p) {
  if (!p->btpriv) p->btpriv = new Priv;
  return static_cast<Priv*>(p->btpriv);
}

void PutBE32(char* out, u32 v) {
  out[0] = char(v >> 24);
  out[1] = char(v >> 16);
  out[2] = char(v >> 8);
  out[3] = char(v);
}
u32 GetBE32(const char* in) {
  const unsigned char* u = reinterpret_cast<const unsigned char*>(in);
  return (u32(u[0]) << 24) | (u32(u[1]) << 16) | (u32(u[2]) << 8) | u32(u[3]);
}

size_t KeyPart(const btcommo* p) { return p->btkeytype == 1 ? 4 : p->btkeylen; }
size_t EntryLen(const btcommo* p) { return KeyPart(p) + 4; }

// Entry key of (btkey, lLoc): the key part sorts bytewise as the key does.
std::string Encode(const btcommo* p, i32 lLoc) {
  std::string s(EntryLen(p), '\0');
  if (p->btkeytype == 1) {
    i32 l;
    memcpy(&l, p->btkey, 4);
    PutBE32(&s[0], u32(l) ^ 0x80000000u);
  } else {
    size_t n = strnlen(p->btkey, p->btkeylen);
    memcpy(&s[0], p->btkey, n);
  }
  PutBE32(&s[KeyPart(p)], u32(lLoc) ^ 0x80000000u);
  return s;
}

// The same into a buffer of the caller's (EntryLen(p) bytes, at most
// BT_MAXKEYLEN + 4): the entry key of a read, made without an allocation.
struct TEntryKey {
  char ach[BT_MAXKEYLEN + 4];
  size_t n;
};
void EncodeTo(const btcommo* p, i32 lLoc, TEntryKey* pk) {
  pk->n = EntryLen(p);
  memset(pk->ach, 0, pk->n);
  if (p->btkeytype == 1) {
    i32 l;
    memcpy(&l, p->btkey, 4);
    PutBE32(&pk->ach[0], u32(l) ^ 0x80000000u);
  } else {
    memcpy(pk->ach, p->btkey, strnlen(p->btkey, p->btkeylen));
  }
  PutBE32(&pk->ach[KeyPart(p)], u32(lLoc) ^ 0x80000000u);
}

// Length of the meaningful part of a search prefix within the key part.
size_t PrefixLen(const btcommo* p) {
  return p->btkeytype == 1 ? 4 : strnlen(p->btkey, p->btkeylen);
}

bool Decode(btcommo* p, const MDB_val& k) {
  if (k.mv_size != EntryLen(p)) return false;
  const char* d = static_cast<const char*>(k.mv_data);
  if (p->btkeytype == 1) {
    i32 l = i32(GetBE32(d) ^ 0x80000000u);
    memset(p->btkey, 0, sizeof p->btkey);
    memcpy(p->btkey, &l, 4);
  } else {
    memcpy(p->btkey, d, p->btkeylen);
    p->btkey[p->btkeylen] = '\0';
  }
  p->btloc = i32(GetBE32(d + KeyPart(p)) ^ 0x80000000u);
  return true;
}

int MapMdb(int rc) {
  if (rc == MDB_MAP_FULL || rc == MDB_TXN_FULL) return kRetryFull;
  if (rc == MDB_CORRUPTED || rc == MDB_PAGE_NOTFOUND || rc == MDB_INVALID) return BTERR_CORRUPT;
  return BTERR_IO;
}

void DropReader(Env* e) {
  if (e->rcur) mdb_cursor_close(e->rcur);
  e->rcur = nullptr;
  if (e->rtxn) mdb_txn_abort(e->rtxn);
  e->rtxn = nullptr;
}

// Tests fail the writes of an index file through the machine's fault rules
// ("write:*QXBVOL.002:1:ENOSPC" fails the next commit of that file, as a full
// disk would: nothing of the transaction is kept) and its opens ("open").
bool FaultFails(const char* kszKind, const std::string& win) {
#ifdef BT_FAULTS
  int iErr = 0;
  if (!win.empty() && W95FaultCheck(kszKind, win.c_str(), &iErr)) {
    errno = iErr ? iErr : EIO;
    return true;
  }
#else
  (void)kszKind;
  (void)win;
#endif
  return false;
}

bool ReserveMap(MDB_env* env, size_t cb) {
  int fd = -1;
  if (mdb_env_get_fd(env, &fd) != 0 || fd < 0) return false;
  int rc = posix_fallocate(fd, 0, off_t(cb));
  if (rc != 0) {
    errno = rc;
    return false;
  }
  return true;
}

// With the map written in place, LMDB sizes the file to the map it is given,
// shorter or longer. Every program sizes its map under this lock (on its own
// descriptor of the lock file) and never below the file's size, which is at
// least every map in use (the blocks are reserved before a map grows): a map
// made from an older view can then never shorten the file under a program
// that writes past it.
struct CSizeLock {
  int fd;
  explicit CSizeLock(int fdLock) : fd(fdLock) {
    if (fd >= 0)
      while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
      }
  }
  ~CSizeLock() {
    if (fd >= 0) flock(fd, LOCK_UN);
  }
};

size_t FileSize(MDB_env* env) {
  int fd = -1;
  struct stat st = {};
  if (mdb_env_get_fd(env, &fd) != 0 || fd < 0 || fstat(fd, &st) != 0) return 0;
  return size_t(st.st_size);
}

// Another program grew the map: take the file's size.
void FollowMap(Env* e) {
  CSizeLock hold(e->lockFd);
  mdb_env_set_mapsize(e->env, FileSize(e->env));
}

// Grows the map (see kMapStep); false (errno set) when the disk has no room
// even for the smallest step.
bool Grow(Env* e) {
  DropReader(e);
  CSizeLock hold(e->lockFd);
  MDB_envinfo info;
  mdb_env_info(e->env, &info);
  size_t cbNow = std::max(info.me_mapsize, FileSize(e->env));
  for (size_t cbStep = std::min(std::max(info.me_mapsize, kMapStepMin), kMapStep);; cbStep /= 4) {
    if (cbStep < kMapStepMin) cbStep = kMapStepMin;
    size_t cb = cbNow + cbStep;
    if (ReserveMap(e->env, cb)) return mdb_env_set_mapsize(e->env, cb) == 0;
    if (errno != ENOSPC || cbStep == kMapStepMin) return false;
  }
}

// Runs f(txn) in one transaction, committing a write transaction when f
// answers 0; grows the map and runs f again when it is full.
template <class F>
int WithTxn(Env* e, bool tWrite, F&& f) {
  std::lock_guard<std::mutex> lock(e->mu);
  for (int attempt = 0; attempt < 16; ++attempt) {
    MDB_txn* txn = nullptr;
    int rc;
    if (!tWrite && e->rtxn) {
      txn = e->rtxn;
      e->rtxn = nullptr;
      rc = mdb_txn_renew(txn);
      if (rc) {
        if (e->rcur) mdb_cursor_close(e->rcur);
        e->rcur = nullptr;
        mdb_txn_abort(txn);
        txn = nullptr;
      }
    } else {
      rc = mdb_txn_begin(e->env, nullptr, tWrite ? 0 : MDB_RDONLY, &txn);
    }
    if (rc == MDB_MAP_RESIZED) {  // another program grew the map (and reserved it)
      DropReader(e);
      FollowMap(e);
      continue;
    }
    if (rc == MDB_READERS_FULL) {
      int nDead = 0;
      mdb_reader_check(e->env, &nDead);
      if (nDead > 0) continue;
    }
    if (rc) return MapMdb(rc) == kRetryFull ? BTERR_IO : MapMdb(rc);
    int r = f(txn);
    if (!tWrite) {
      mdb_txn_reset(txn);
      e->rtxn = txn;
      return r == kRetryFull ? BTERR_IO : r;
    }
    if (r == kRetryFull) {
      mdb_txn_abort(txn);
      if (!Grow(e)) return BTERR_WRITE;
      continue;
    }
    if (tWrite && r == 0) {
      if (FaultFails("write", e->win)) {
        int iErr = errno;
        mdb_txn_abort(txn);
        errno = iErr;
        return BTERR_WRITE;
      }
      rc = mdb_txn_commit(txn);
      if (rc == MDB_MAP_FULL) {
        if (!Grow(e)) return BTERR_WRITE;
        continue;
      }
      if (rc > 0) {  // the system refused a write (full disk, I/O error): nothing was kept
        errno = rc;
        return BTERR_WRITE;
      }
      return rc ? MapMdb(rc) : 0;
    }
    int iSavedErrno = errno;
    mdb_txn_abort(txn);
    errno = iSavedErrno;
    return r;
  }
  return BTERR_IO;
}

std::string HostPathOf(const char* ksz) {
  char ach[4096];
  if (!btHostPath(ksz, ach, sizeof ach)) return std::string();
  return ach;
}

unsigned long long g_ullUse = 0;
constexpr int kIdleEnvs = 16;  // environments kept open without a user

// While an environment has users, its file is held open shared as the
// machine holds every shared open (a shared lock on the file), so that the
// file cannot be deleted or replaced under the database meanwhile.
void HoldShared(Env* e, bool tHold) {
  int fd = -1;
  if (mdb_env_get_fd(e->env, &fd) == 0 && fd >= 0) flock(fd, tHold ? LOCK_SH | LOCK_NB : LOCK_UN);
}

void RealCloseLocked(Env* e) {
  g_envs.erase({e->dev, e->ino});
  DropReader(e);
  mdb_env_close(e->env);
  if (e->lockFd >= 0) close(e->lockFd);
  delete e;
}

// The last release keeps the environment open (its map, its reader slot and
// its check stay good): the next open of the same file in this program costs
// no check and no mapping, as long as the file is as it was or another
// program has kept it open meanwhile (see AcquireEnv). Nothing is synced to
// the disk here, as at commit.
void CloseEnvLocked(Env* e) {
  if (--e->refs > 0) return;
  HoldShared(e, false);
  if (e->tNoCache) {
    RealCloseLocked(e);
    return;
  }
  DropReader(e);
  int fd = -1;
  struct stat st = {};
  if (mdb_env_get_fd(e->env, &fd) != 0 || fstat(fd, &st) != 0) {
    RealCloseLocked(e);
    return;
  }
  e->cbSeen = st.st_size;
  e->mtimSeen = st.st_mtim;
  e->ctimSeen = st.st_ctim;
  e->ullLastUse = ++g_ullUse;
  int nIdle = 0;
  Env* pOldest = nullptr;
  for (auto& kv : g_envs) {
    if (kv.second->refs > 0) continue;
    ++nIdle;
    if (!pOldest || kv.second->ullLastUse < pOldest->ullLastUse) pOldest = kv.second;
  }
  if (nIdle > kIdleEnvs && pOldest) RealCloseLocked(pOldest);
}

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Another program holds the environment open: LMDB keeps a shared lock on the
// lock file's first byte for as long as an environment is open, and a lock
// query never reports the asking program's own locks. (The query goes through
// the environment's own descriptor: closing any other descriptor of the lock
// file would drop this program's locks on it.)
bool OtherProgramHolds(Env* e) {
  if (e->lockFd < 0) return false;
  struct flock fl = {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 1;
  return fcntl(e->lockFd, F_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
}

// An idle environment may serve again when its file is the one it has open,
// with the same lock file, and either nothing wrote the file since, or
// another program has had it open all along (every program checks a file
// before it maps it, and LMDB keeps what it writes whole).
bool IdleStillGood(Env* e, const std::string& host, const struct stat& st) {
  struct stat stLock = {};
  if (stat((host + "-lock").c_str(), &stLock) != 0 || stLock.st_dev != e->lockDev || stLock.st_ino != e->lockIno)
    return false;
  if (st.st_size == e->cbSeen && SameTime(st.st_mtim, e->mtimSeen) && SameTime(st.st_ctim, e->ctimSeen))
    return true;
  return OtherProgramHolds(e);
}

// Size of the lock file of an environment with nReaders reader slots.
size_t LockFileSize(unsigned nReaders) { return 192 + size_t(nReaders ? nReaders - 1 : 0) * 64; }

// The lock file is mapped by LMDB: its blocks are reserved before, so that a
// full disk answers an error here instead of a fault when LMDB touches it.
int ReserveLockFile(const std::string& host, unsigned nReaders) {
  std::string lock = host + "-lock";
  int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  struct stat st = {};
  off_t cb = off_t(LockFileSize(nReaders));
  if (fstat(fd, &st) == 0 && st.st_size > cb) cb = st.st_size;
  int rc = posix_fallocate(fd, 0, cb);
  if (rc != 0) {
    close(fd);
    errno = rc;
    return -1;
  }
  return fd;
}

// Walks the snapshot of a read transaction: its pages cannot be reused by a
// writer while the transaction lasts, so a concurrent writer never makes a
// whole file look damaged. 1 whole, 0 damaged, -1 look again.
int CheckSnapshot(MDB_env* env, MDB_txn* txn) {
  MDB_stat st;
  int fd = -1;
  struct stat fst = {};
  if (mdb_env_stat(env, &st) || mdb_env_get_fd(env, &fd) || fstat(fd, &fst) || fst.st_size <= 0) return 0;
  void* pv = mmap(nullptr, size_t(fst.st_size), PROT_READ, MAP_SHARED, fd, 0);
  if (pv == MAP_FAILED) return 0;
  int r = btCheckSnapshot(static_cast<const unsigned char*>(pv), (unsigned long long)fst.st_size, st.ms_psize,
                          mdb_txn_id(txn));
  munmap(pv, size_t(fst.st_size));
  return r;
}

// Opens (or shares) the environment of a host file. tCreate makes the named
// databases when missing (a file being created); otherwise a file without
// them is foreign, and the file's pages are checked before LMDB reads them.
Env* AcquireEnv(const std::string& host, const std::string& win, bool tCreate) {
  if (FaultFails("open", win)) return nullptr;
  struct stat st = {};
  if (stat(host.c_str(), &st) != 0 && !tCreate) return nullptr;
  std::lock_guard<std::mutex> lock(g_mu);
  if (stat(host.c_str(), &st) == 0) {
    auto it = g_envs.find({st.st_dev, st.st_ino});
    if (it != g_envs.end()) {
      Env* eFound = it->second;
      if (eFound->refs > 0 || (!tCreate && IdleStillGood(eFound, host, st))) {
        if (eFound->refs++ == 0) HoldShared(eFound, true);
        return eFound;
      }
      RealCloseLocked(eFound);  // changed meanwhile: checked and mapped anew
    }
    if (!S_ISREG(st.st_mode)) return nullptr;
    if (!tCreate) {
      int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
      bool tMetas = fd >= 0 && btCheckMetas(fd, (unsigned long long)st.st_size);
      if (fd >= 0) close(fd);
      if (!tMetas) return nullptr;
    }
  } else {
    st = {};
  }
  Env* e = new Env;
  e->win = win;
  if (mdb_env_create(&e->env) != 0) {
    delete e;
    return nullptr;
  }
  mdb_env_set_maxdbs(e->env, 4);
  // CBTREE_MAPSIZE (bytes) sets the first map size, so that tests meet a full map.
  size_t mapsize = kMapInitial;
  if (const char* ksz = getenv("CBTREE_MAPSIZE")) mapsize = size_t(strtoull(ksz, nullptr, 10));
  if (mapsize < (size_t(64) << 10)) mapsize = size_t(64) << 10;
  if (!tCreate && st.st_size > 0) mapsize = size_t(st.st_size);  // the file as it is
  mdb_env_set_mapsize(e->env, mapsize);
  // CBTREE_MAXREADERS sets the reader slots of a new lock file (tests).
  unsigned nReaders = 126;
  if (const char* ksz = getenv("CBTREE_MAXREADERS")) nReaders = unsigned(atoi(ksz));
  mdb_env_set_maxreaders(e->env, nReaders);
  e->lockFd = ReserveLockFile(host, nReaders);
  int rc = e->lockFd >= 0 ? 0 : -1;
  if (rc == 0) {
    CSizeLock hold(e->lockFd);
    struct stat stNow = {};
    if (stat(host.c_str(), &stNow) == 0 && size_t(stNow.st_size) > mapsize) {
      mapsize = size_t(stNow.st_size);  // grown by another program since
      mdb_env_set_mapsize(e->env, mapsize);
    }
    rc = mdb_env_open(e->env, host.c_str(), MDB_NOSUBDIR | MDB_NOTLS | MDB_NOSYNC | MDB_WRITEMAP, 0644);
    if (rc == 0) {
      MDB_envinfo info;
      mdb_env_info(e->env, &info);
      if (!ReserveMap(e->env, info.me_mapsize)) rc = errno ? errno : ENOSPC;
    }
  }
  struct stat stLock = {};
  if (rc == 0 && fstat(e->lockFd, &stLock) == 0) {
    e->lockDev = stLock.st_dev;
    e->lockIno = stLock.st_ino;
  }
  if (rc != 0) {
    int iErr = rc > 0 ? rc : errno;
    mdb_env_close(e->env);
    if (e->lockFd >= 0) close(e->lockFd);
    delete e;
    errno = iErr;
    return nullptr;
  }
  int fd = -1;
  if (mdb_env_get_fd(e->env, &fd) == 0 && fd >= 0) fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
  // Reader slots of programs that ended without closing (killed) are freed.
  int nDead = 0;
  mdb_reader_check(e->env, &nDead);
  MDB_txn* txn = nullptr;
  rc = -1;
  for (int attempt = 0; attempt < 100; ++attempt) {
    rc = mdb_txn_begin(e->env, nullptr, tCreate ? 0 : MDB_RDONLY, &txn);
    if (rc == MDB_MAP_RESIZED) {
      FollowMap(e);
      continue;
    }
    if (rc) break;
    int iCheck = tCreate ? 1 : CheckSnapshot(e->env, txn);
    if (iCheck == 1) break;
    mdb_txn_abort(txn);
    txn = nullptr;
    rc = -1;
    if (iCheck == 0) break;
  }
  if (rc == 0) {
    unsigned flags = tCreate ? MDB_CREATE : 0;
    rc = mdb_dbi_open(txn, "e", flags, &e->dbE);
    if (rc == 0) rc = mdb_dbi_open(txn, "f", flags, &e->dbF);
    if (rc == 0) rc = mdb_dbi_open(txn, "m", flags, &e->dbM);
    if (rc == 0 && tCreate && FaultFails("write", win)) rc = errno;
    if (rc == 0) rc = mdb_txn_commit(txn);
    else mdb_txn_abort(txn);
  }
  if (rc != 0 || stat(host.c_str(), &st) != 0) {
    int iErr = rc > 0 ? rc : EIO;
    mdb_env_close(e->env);
    close(e->lockFd);
    delete e;
    errno = iErr;
    return nullptr;
  }
  e->dev = st.st_dev;
  e->ino = st.st_ino;
  e->refs = 1;
  HoldShared(e, true);
  g_envs[{e->dev, e->ino}] = e;
  return e;
}

void ReleaseEnv(Env* e) {
  std::lock_guard<std::mutex> lock(g_mu);
  CloseEnvLocked(e);
}

Env* EnvOfHandle(int h) {
  std::lock_guard<std::mutex> lock(g_mu);
  auto it = g_handles.find(h);
  return it == g_handles.end() ? nullptr : it->second;
}

int GetVal(MDB_txn* txn, MDB_dbi dbi, const char* kszKey, void* pv, size_t cb) {
  MDB_val k{strlen(kszKey), const_cast<char*>(kszKey)}, v;
  int rc = mdb_get(txn, dbi, &k, &v);
  if (rc == MDB_NOTFOUND) return -1;
  if (rc) return MapMdb(rc);
  if (v.mv_size != cb) return BTERR_CORRUPT;
  memcpy(pv, v.mv_data, cb);
  return 0;
}

int PutVal(MDB_txn* txn, MDB_dbi dbi, const char* kszKey, const void* pv, size_t cb) {
  MDB_val k{strlen(kszKey), const_cast<char*>(kszKey)}, v{cb, const_cast<void*>(pv)};
  int rc = mdb_put(txn, dbi, &k, &v, 0);
  return rc ? MapMdb(rc) : 0;
}

int DelVal(MDB_txn* txn, MDB_dbi dbi, const char* kszKey) {
  MDB_val k{strlen(kszKey), const_cast<char*>(kszKey)};
  int rc = mdb_del(txn, dbi, &k, nullptr);
  return (rc == 0 || rc == MDB_NOTFOUND) ? 0 : MapMdb(rc);
}

// Index 0's file also keeps the record of a replacement that is committed but
// not yet written into the data file ("pend": its place, then the record):
// readers take that record instead of the data file's until a later write of
// index 0 has written it there.
bool IsIndex0(const btcommo* p) { return strcmp(p->btindexno, "000") == 0; }

// lLoc -1: whatever place is pending (a block of index 0's entries). Called
// in read transactions only: their number names one committed state.
void NotePend(btcommo* p, MDB_txn* txn, Env* e, i32 lLoc) {
  Priv* pv = PrivOf(p);
  pv->lPendLoc = 0;
  if (lLoc == 0 || lLoc < -1) return;
  unsigned long long ullTxn = (unsigned long long)mdb_txn_id(txn);
  if (ullTxn == e->ullNoPendTxn) return;
  // Index 0's "m" holds "hdr" and "dat" alone unless something is pending
  // (or an older build's note is left): its count answers without a lookup.
  MDB_stat st;
  if (mdb_stat(txn, e->dbM, &st) == 0 && st.ms_entries <= 2) {
    e->ullNoPendTxn = ullTxn;
    return;
  }
  MDB_val k{4, const_cast<char*>("pend")}, v;
  int rc = mdb_get(txn, e->dbM, &k, &v);
  if (rc == MDB_NOTFOUND) e->ullNoPendTxn = ullTxn;
  if (rc != 0 || v.mv_size <= 4) return;
  i32 l;
  memcpy(&l, v.mv_data, 4);
  if (lLoc != -1 && l != lLoc) return;
  lLoc = l;
  pv->pendRec.assign(static_cast<char*>(v.mv_data) + 4, static_cast<char*>(v.mv_data) + v.mv_size);
  pv->lPendLoc = lLoc;
}

int WriteAt(int hData, i64 llPos, const void* pv, unsigned cb);

// Before any write of index 0: a pending replacement is written into the
// data file (and forgotten in the same commit), and the journal note of
// older builds goes, which they would otherwise play again.
int MendMeta(MDB_txn* txn, Env* e, int hData) {
  MDB_val k{4, const_cast<char*>("pend")}, v;
  int rc = mdb_get(txn, e->dbM, &k, &v);
  if (rc == 0 && v.mv_size > 4) {
    TDataHdr dat{};
    int r = GetVal(txn, e->dbM, "dat", &dat, sizeof dat);
    if (r) return r == -1 ? BTERR_CORRUPT : r;
    i32 l;
    memcpy(&l, v.mv_data, 4);
    if (dat.u16RecSize == 0 || v.mv_size != 4u + dat.u16RecSize) return BTERR_CORRUPT;
    r = WriteAt(hData, (i64(l) - 1) * dat.u16RecSize, static_cast<char*>(v.mv_data) + 4, dat.u16RecSize);
    if (r) return r;
    r = DelVal(txn, e->dbM, "pend");
    if (r) return r;
  } else if (rc != 0 && rc != MDB_NOTFOUND) {
    return MapMdb(rc);
  }
  return DelVal(txn, e->dbM, "note");
}

unsigned long long IdOf(const MDB_val& v) {
  unsigned long long ull = 0;
  if (v.mv_size == sizeof ull) memcpy(&ull, v.mv_data, sizeof ull);
  return ull;
}

// Positions cursor c at the first entry whose key is not below s.
int SeekRange(MDB_cursor* c, const std::string& s, MDB_val* k, MDB_val* pv = nullptr) {
  MDB_val vLocal;
  MDB_val& v = pv ? *pv : vLocal;
  k->mv_size = s.size();
  k->mv_data = const_cast<char*>(s.data());
  int rc = mdb_cursor_get(c, k, &v, MDB_SET_RANGE);
  if (rc == MDB_NOTFOUND) return -1;
  return rc ? MapMdb(rc) : 0;
}

int Step(MDB_cursor* c, MDB_val* k, MDB_cursor_op op, MDB_val* pv = nullptr) {
  MDB_val vLocal;
  MDB_val& v = pv ? *pv : vLocal;
  int rc = mdb_cursor_get(c, k, &v, op);
  if (rc == MDB_NOTFOUND) return -1;
  return rc ? MapMdb(rc) : 0;
}

bool SameKeyPart(const btcommo* p, const MDB_val& k, const std::string& s, size_t n) {
  return k.mv_size == EntryLen(p) && memcmp(k.mv_data, s.data(), n) == 0;
}

int SeekRange(MDB_cursor* c, const TEntryKey& ek, MDB_val* k, MDB_val* pv) {
  k->mv_size = ek.n;
  k->mv_data = const_cast<char*>(ek.ach);
  int rc = mdb_cursor_get(c, k, pv, MDB_SET_RANGE);
  if (rc == MDB_NOTFOUND) return -1;
  return rc ? MapMdb(rc) : 0;
}

// 1 when k is the entry key ek itself.
bool IsEntry(const MDB_val& k, const TEntryKey& ek) {
  return k.mv_size == ek.n && memcmp(k.mv_data, ek.ach, ek.n) == 0;
}

bool KeyPresent(MDB_cursor* c, const btcommo* p, int* pr) {
  std::string s = Encode(p, INT_MIN);
  MDB_val k;
  int r = SeekRange(c, s, &k);
  *pr = (r == -1) ? 0 : r;
  return r == 0 && SameKeyPart(p, k, s, KeyPart(p));
}

int WriteAt(int hData, i64 llPos, const void* pv, unsigned cb) {
  if (hData <= 0) return BTERR_IO;
  if (llPos < 0 || llPos > kllMaxPos || _lseek(hData, long(llPos), SEEK_SET) != long(llPos)) return BTERR_SEEK;
  int n = _write(hData, pv, cb);
  if (n != int(cb)) {
    if (n >= 0 && errno == 0) errno = ENOSPC;
    return BTERR_WRITE;
  }
  return 0;
}

int ReadAt(int hData, i64 llPos, void* pv, unsigned cb) {
  if (hData <= 0) return BTERR_IO;
  if (llPos < 0 || llPos > kllMaxPos || _lseek(hData, long(llPos), SEEK_SET) != long(llPos)) return BTERR_SEEK;
  return _read(hData, pv, cb) == int(cb) ? 0 : BTERR_IO;
}

std::string FixedFreeKey(i32 lLoc) {
  std::string s(4, '\0');
  PutBE32(&s[0], u32(lLoc));
  return s;
}
std::string VarFreeKey(u32 uCap, i32 lLoc) {
  std::string s(8, '\0');
  PutBE32(&s[0], uCap);
  PutBE32(&s[4], u32(lLoc));
  return s;
}

// Hands out a place of cb bytes (variable) or one record (fixed).
int Allocate(MDB_txn* txn, Env* e, int hData, TDataHdr* pdat, u16 cb, i32* plLoc) {
  MDB_cursor* c;
  int rc = mdb_cursor_open(txn, e->dbF, &c);
  if (rc) return MapMdb(rc);
  MDB_val k, v;
  int r = 0;
  if (pdat->u16RecSize != 0) {
    rc = mdb_cursor_get(c, &k, &v, MDB_FIRST);
    if (rc == 0 && k.mv_size == 4) {
      *plLoc = i32(GetBE32(static_cast<char*>(k.mv_data)));
      rc = mdb_cursor_del(c, 0);
      r = rc ? MapMdb(rc) : 0;
    } else if (rc == MDB_NOTFOUND || rc == 0) {
      if (pdat->llNext < 1 || pdat->llNext >= INT_MAX) r = BTERR_CORRUPT;
      else *plLoc = i32(pdat->llNext++);
      // a place far past what positions can address is refused
      if (r == 0 && (i64(*plLoc) - 1) * pdat->u16RecSize + pdat->u16RecSize > kllMaxPos) r = BTERR_IO;
    } else {
      r = MapMdb(rc);
    }
  } else {
    std::string s = VarFreeKey(cb, 0);
    k.mv_size = s.size();
    k.mv_data = &s[0];
    rc = mdb_cursor_get(c, &k, &v, MDB_SET_RANGE);
    TVarHdr hdr{};
    if (rc == 0 && k.mv_size == 8) {
      hdr.uCap = GetBE32(static_cast<char*>(k.mv_data));
      *plLoc = i32(GetBE32(static_cast<char*>(k.mv_data) + 4));
      rc = mdb_cursor_del(c, 0);
      r = rc ? MapMdb(rc) : 0;
    } else if (rc == MDB_NOTFOUND || rc == 0) {
      i64 llLoc = pdat->llNext + kVarHdr;
      if (pdat->llNext < 0 || llLoc + cb > kllMaxPos) r = BTERR_IO;
      else {
        *plLoc = i32(llLoc);
        hdr.uCap = cb;
        pdat->llNext = llLoc + cb;
      }
    } else {
      r = MapMdb(rc);
    }
    if (r == 0) {
      hdr.u16Len = cb;
      hdr.u16Magic = kuVarMagic;
      r = WriteAt(hData, i64(*plLoc) - kVarHdr, &hdr, sizeof hdr);
    }
  }
  mdb_cursor_close(c);
  return r;
}

// Frees the place at lLoc. A place the bookkeeping does not know is not freed.
int FreePlace(MDB_txn* txn, Env* e, int hData, const TDataHdr& dat, i32 lLoc) {
  if (dat.u16RecSize != 0) {
    if (lLoc < 1 || lLoc >= dat.llNext) return 0;
    std::string s = FixedFreeKey(lLoc);
    MDB_val k{s.size(), &s[0]}, v{0, nullptr};
    int rc = mdb_put(txn, e->dbF, &k, &v, 0);
    return rc ? MapMdb(rc) : 0;
  }
  TVarHdr hdr{};
  if (lLoc < kVarHdr || lLoc > dat.llNext || ReadAt(hData, i64(lLoc) - kVarHdr, &hdr, sizeof hdr) != 0)
    return 0;
  if (hdr.u16Magic != kuVarMagic || hdr.uCap < hdr.u16Len || i64(lLoc) + hdr.uCap > dat.llNext) return 0;
  std::string s = VarFreeKey(hdr.uCap, lLoc);
  MDB_val k{s.size(), &s[0]}, v{0, nullptr};
  int rc = mdb_put(txn, e->dbF, &k, &v, 0);
  if (rc) return MapMdb(rc);
  hdr.u16Magic = 0;
  WriteAt(hData, i64(lLoc) - kVarHdr, &hdr, sizeof hdr);
  return 0;
}

// Fills the key block with up to btblkkeys entries from the cursor's position.
int FillBlock(btcommo* p, MDB_cursor* c, MDB_val k, int rFirst, const std::string* psPrefix) {
  Priv* pv = PrivOf(p);
  pv->blk.clear();
  size_t cbEntry = 4 + KeyPart(p) + 1;
  std::vector<std::string> found;
  int r = rFirst;
  while (r == 0 && found.size() < p->btblkkeys) {
    if (k.mv_size != EntryLen(p)) return BTERR_CORRUPT;
    if (psPrefix && memcmp(k.mv_data, psPrefix->data(), psPrefix->size()) != 0) break;
    found.emplace_back(static_cast<char*>(k.mv_data), k.mv_size);
    r = Step(c, &k, MDB_NEXT);
  }
  if (r != 0 && r != -1) return r;
  if (found.empty()) return -2;
  pv->blk.assign(found.size() * cbEntry, '\0');
  pv->blkptrs.assign(p->btblkkeys + 1, nullptr);
  for (size_t i = 0; i < found.size(); ++i) {
    char* ent = &pv->blk[i * cbEntry];
    const char* d = found[i].data();
    i32 lLoc = i32(GetBE32(d + KeyPart(p)) ^ 0x80000000u);
    memcpy(ent, &lLoc, 4);
    if (p->btkeytype == 1) {
      i32 l = i32(GetBE32(d) ^ 0x80000000u);
      memcpy(ent + 4, &l, 4);
    } else {
      memcpy(ent + 4, d, KeyPart(p));
    }
    pv->blkptrs[i] = ent;
  }
  p->btkeyblk = pv->blkptrs.data();
  pv->svLast = found.back();
  pv->svActive = true;
  return 0;
}

int BlockFetch(btcommo* p, MDB_txn* txn, Env* e, bool tPrefix) {
  Priv* pv = PrivOf(p);
  pv->ullTxn = mdb_txn_id(txn);
  if (IsIndex0(p)) NotePend(p, txn, e, -1);
  if (tPrefix && !pv->svActive) {
    std::string s = Encode(p, INT_MIN);
    pv->svPrefix = s.substr(0, PrefixLen(p));
  }
  MDB_cursor* c;
  int rc = mdb_cursor_open(txn, e->dbE, &c);
  if (rc) return MapMdb(rc);
  MDB_val k{};
  int r;
  if (!pv->svActive) {
    if (tPrefix) {
      std::string s = pv->svPrefix;
      s.resize(EntryLen(p), '\0');
      r = SeekRange(c, s, &k);
    } else {
      r = Step(c, &k, MDB_FIRST);
    }
  } else {
    r = SeekRange(c, pv->svLast, &k);
    if (r == 0 && k.mv_size == pv->svLast.size() && memcmp(k.mv_data, pv->svLast.data(), k.mv_size) == 0)
      r = Step(c, &k, MDB_NEXT);
  }
  r = (r == 0 || r == -1) ? FillBlock(p, c, k, r, tPrefix ? &pv->svPrefix : nullptr) : r;
  mdb_cursor_close(c);
  return r;
}

bool IsWriteOp(u16 op);

int Op(btcommo* p, MDB_txn* txn, Env* e, int hData) {
  u16 op = p->btoptype;
  if (op == GETKEYS) return BlockFetch(p, txn, e, true);
  if (op == GETNBLK) return BlockFetch(p, txn, e, false);
  if (op == BTNOTEPUT) {
    if (!p->btnote) return BTERR_IO;
    return PutVal(txn, e->dbM, "note", p->btnote, p->btnotelen);
  }
  if (op == BTNOTEGET || op == BTNOTEDEL) {
    MDB_val k{4, const_cast<char*>("note")}, v;
    if (op == BTNOTEDEL) return DelVal(txn, e->dbM, "note");
    int rc = mdb_get(txn, e->dbM, &k, &v);
    if (rc == MDB_NOTFOUND) return -1;
    if (rc) return MapMdb(rc);
    if (!p->btnote || v.mv_size > p->btnotelen) return BTERR_CORRUPT;
    memcpy(p->btnote, v.mv_data, v.mv_size);
    p->btnotelen = u16(v.mv_size);
    return 0;
  }
  if (op == BTDATCHECK) {
    TDataHdr dat{};
    int r = GetVal(txn, e->dbM, "dat", &dat, sizeof dat);
    if (r) return r == -1 ? -1 : r;
    if (dat.uMagic != kuDatMagic || dat.u16RecSize != PrivOf(p)->u16SetupRecLen) return -1;
    i64 llNeed = dat.u16RecSize ? (dat.llNext - 1) * dat.u16RecSize : dat.llNext;
    if (hData <= 0) return BTERR_IO;
    long lLen = _filelength(hData);
    return (lLen < 0 || i64(lLen) < llNeed) ? -1 : 0;
  }
  // A reading call uses the cursor kept with the read transaction.
  bool tKept = !IsWriteOp(op);
  MDB_cursor* c = nullptr;
  int rc;
  if (tKept && e->rcur) {
    rc = mdb_cursor_renew(txn, e->rcur);
    c = e->rcur;
  } else {
    rc = mdb_cursor_open(txn, e->dbE, &c);
    if (rc == 0 && tKept) e->rcur = c;
  }
  if (rc) {
    if (tKept && e->rcur) mdb_cursor_close(e->rcur);
    if (tKept) e->rcur = nullptr;
    return MapMdb(rc);
  }
  MDB_val k{}, v{};
  int r = 0;
  bool tIndex0 = IsIndex0(p);
  i32 lSought = p->btloc;
  if (tIndex0 && (op == BTINSREC || op == BTINSRECU || op == BTDELREC || op == BTREPLREC || op == BTREPLRECU)) {
    r = MendMeta(txn, e, hData);
    if (r) {
      if (!tKept) mdb_cursor_close(c);
      return r;
    }
  }
  switch (op) {
    case BTFINDENT: {
      TEntryKey ek;
      EncodeTo(p, p->btloc, &ek);
      r = SeekRange(c, ek, &k, &v);
      if (r == 0 && !IsEntry(k, ek)) r = -1;
      break;
    }
    case BTFINDEQ:
    case BTFINDPFX: {
      TEntryKey ek;
      EncodeTo(p, INT_MIN, &ek);
      size_t n = op == BTFINDEQ ? KeyPart(p) : PrefixLen(p);
      r = SeekRange(c, ek, &k, &v);
      if (r == 0 && !(k.mv_size == EntryLen(p) && memcmp(k.mv_data, ek.ach, n) == 0))
        r = k.mv_size == EntryLen(p) ? -1 : BTERR_CORRUPT;
      break;
    }
    case BTFIRST:
      r = Step(c, &k, MDB_FIRST, &v);
      break;
    case BTLAST:
      r = Step(c, &k, MDB_LAST, &v);
      break;
    case BTNEXT: {
      TEntryKey ek;
      EncodeTo(p, p->btloc, &ek);
      r = SeekRange(c, ek, &k, &v);
      if (r == 0 && IsEntry(k, ek)) r = Step(c, &k, MDB_NEXT, &v);
      break;
    }
    case BTPREV: {
      TEntryKey ek;
      EncodeTo(p, p->btloc, &ek);
      r = SeekRange(c, ek, &k, &v);
      if (r == -1) r = Step(c, &k, MDB_LAST, &v);
      else if (r == 0) r = Step(c, &k, MDB_PREV, &v);
      break;
    }
    case BTREPLREC:
    case BTREPLRECU: {
      // The entry (old key, place) becomes (new key, place) keeping its
      // number, and the new record waits in "pend" until it is written.
      TDataHdr dat{};
      r = GetVal(txn, e->dbM, "dat", &dat, sizeof dat);
      if (r == -1 || (r == 0 && (dat.uMagic != kuDatMagic || dat.u16RecSize == 0))) r = BTERR_CORRUPT;
      if (r) break;
      if (!p->btrecdata || !p->btkeyold || p->btloc <= 0) {
        r = BTERR_IO;
        break;
      }
      std::string sNew = Encode(p, p->btloc);
      char achNew[BT_MAXKEYLEN + 1];
      memcpy(achNew, p->btkey, sizeof achNew);
      memcpy(p->btkey, p->btkeyold, size_t(p->btkeylen) + 1);
      std::string sOld = Encode(p, p->btloc);
      memcpy(p->btkey, achNew, sizeof achNew);
      MDB_val ko{sOld.size(), &sOld[0]}, vo;
      rc = mdb_get(txn, e->dbE, &ko, &vo);
      if (rc == MDB_NOTFOUND) {
        r = -1;
        break;
      }
      if (rc) {
        r = MapMdb(rc);
        break;
      }
      unsigned long long ullId = IdOf(vo);
      if (sNew != sOld) {
        if (op == BTREPLRECU && KeyPresent(c, p, &r)) {
          r = -2;
          break;
        }
        if (r) break;
        rc = mdb_del(txn, e->dbE, &ko, nullptr);
        MDB_val kn{sNew.size(), &sNew[0]}, vn{sizeof ullId, &ullId};
        if (rc == 0) rc = mdb_put(txn, e->dbE, &kn, &vn, MDB_NOOVERWRITE);
        if (rc) {
          r = rc == MDB_KEYEXIST ? BTERR_IO : MapMdb(rc);
          break;
        }
      }
      std::vector<char> pend(4 + size_t(dat.u16RecSize));
      memcpy(pend.data(), &p->btloc, 4);
      memcpy(pend.data() + 4, p->btrecdata, dat.u16RecSize);
      r = PutVal(txn, e->dbM, "pend", pend.data(), pend.size());
      if (r == 0) PrivOf(p)->ullEntryId = ullId;
      break;
    }
    case BTINSKEY:
    case BTINSKEYU:
    case BTINSREC:
    case BTINSRECU: {
      bool tRec = op == BTINSREC || op == BTINSRECU;
      bool tUnique = op == BTINSKEYU || op == BTINSRECU;
      if (tUnique && KeyPresent(c, p, &r)) {
        r = -2;
        break;
      }
      if (r) break;
      TDataHdr dat{};
      i32 lLoc = p->btloc;
      i32 lWanted = p->btloc;
      if (tRec) {
        r = GetVal(txn, e->dbM, "dat", &dat, sizeof dat);
        if (r == -1 || (r == 0 && dat.uMagic != kuDatMagic)) r = BTERR_CORRUPT;
        if (r) break;
        u16 cb = dat.u16RecSize ? dat.u16RecSize : p->btreclen;
        if (cb == 0) {
          r = BTERR_IO;
          break;
        }
        r = Allocate(txn, e, hData, &dat, cb, &lLoc);
        if (r == 0 && (p->btflags & BTF_ATLOC) && lLoc != lWanted) r = BTERR_IO;  // not the place asked for
        if (r == 0 && p->btrecdata) {
          i64 llPos = dat.u16RecSize ? (i64(lLoc) - 1) * dat.u16RecSize : i64(lLoc);
          r = WriteAt(hData, llPos, p->btrecdata, cb);
        }
        if (r == 0) r = PutVal(txn, e->dbM, "dat", &dat, sizeof dat);
        if (r == 0 && (p->btflags & BTF_NOTEPUT) && p->btnote && p->btnotelen >= 4) {
          memcpy(p->btnote, &lLoc, 4);
          r = PutVal(txn, e->dbM, "note", p->btnote, p->btnotelen);
        }
        if (r) break;
      } else if (lLoc <= 0) {
        r = BTERR_IO;
        break;
      }
      // Index 0's entry keeps a number that no later insert repeats (the
      // transaction's own), so that a record put into a freed place under the
      // same key is never taken for the one that was deleted there.
      std::string s = Encode(p, lLoc);
      unsigned long long ullId = tRec ? (unsigned long long)mdb_txn_id(txn) : 0;
      MDB_val kk{s.size(), &s[0]}, vv{tRec ? sizeof ullId : 0, tRec ? &ullId : nullptr};
      rc = mdb_put(txn, e->dbE, &kk, &vv, MDB_NOOVERWRITE);
      if (rc == MDB_KEYEXIST) r = BTERR_IO;
      else if (rc) r = MapMdb(rc);
      else {
        p->btloc = lLoc;
        PrivOf(p)->ullEntryId = ullId;
      }
      break;
    }
    case BTDELREC:
    case BTDELKEY: {
      std::string s = Encode(p, p->btloc);
      MDB_val kk{s.size(), &s[0]};
      rc = mdb_del(txn, e->dbE, &kk, nullptr);
      if (rc == MDB_NOTFOUND) {
        r = -1;
        break;
      }
      if (rc) {
        r = MapMdb(rc);
        break;
      }
      if (op == BTDELREC) {
        TDataHdr dat{};
        r = GetVal(txn, e->dbM, "dat", &dat, sizeof dat);
        if (r == -1 || (r == 0 && dat.uMagic != kuDatMagic)) r = BTERR_CORRUPT;
        if (r == 0) r = FreePlace(txn, e, hData, dat, p->btloc);
      }
      if (r == 0 && (p->btflags & BTF_NOTEDEL)) r = DelVal(txn, e->dbM, "note");
      mdb_cursor_close(c);
      return r;
    }
    default:
      r = BTERR_IO;
      break;
  }
  if (op == BTFINDENT || op == BTFINDEQ || op == BTFINDPFX || op == BTFIRST || op == BTLAST || op == BTNEXT ||
      op == BTPREV) {
    if (r == 0 && !Decode(p, k)) r = BTERR_CORRUPT;
    PrivOf(p)->ullEntryId = r == 0 ? IdOf(v) : 0;
    // A confirmation by place (BTFINDENT) learns of a pending replacement
    // there even when the key it was given is the record's old one.
    if (tIndex0) NotePend(p, txn, e, r == 0 ? p->btloc : op == BTFINDENT ? lSought : 0);
  }
  if (!tKept) mdb_cursor_close(c);
  return r;
}

bool IsWriteOp(u16 op) {
  switch (op) {
    case BTINSREC: case BTINSRECU: case BTINSKEY: case BTINSKEYU: case BTDELREC: case BTDELKEY:
    case BTNOTEPUT: case BTNOTEDEL: case BTREPLREC: case BTREPLRECU:
      return true;
    default:
      return false;
  }
}

}  // namespace

int btcinit(btcommo* p, const char* kszFileName, const char* kszIndexNo, i32 lEngineParam1, i32 lKeyLen,
            int nRecSize, i32 lEngineParam2, i32 lKeyType, int) {
  if (!p || !kszFileName || !kszIndexNo) return -1;
  p->btpriv = nullptr;
  p->btkeyblk = nullptr;
  p->btrecdata = nullptr;
  p->btnote = nullptr;
  p->btnotelen = 0;
  p->btkeyold = nullptr;
  p->btflags = 0;
  if (strlen(kszFileName) >= sizeof p->btfname || strlen(kszIndexNo) >= sizeof p->btindexno) return -1;
  if (lKeyType != 0 && lKeyType != 1) return -1;
  if (lKeyType == 0 && (lKeyLen < 1 || lKeyLen > BT_MAXKEYLEN)) return -1;
  if (nRecSize < 0 || nRecSize > 0xFFFF) return -1;
  PrivOf(p)->u16SetupRecLen = u16(nRecSize);
  strcpy(p->btfname, kszFileName);
  strcpy(p->btindexno, kszIndexNo);
  p->btkeytype = lKeyType;
  p->btkeylen = u16(lKeyType == 1 ? 4 : lKeyLen);
  p->btreclen = u16(nRecSize);
  p->btparam1 = lEngineParam1;
  p->btparam2 = lEngineParam2;
  p->btblkkeys = BT_BLKKEYS;
  p->btoptype = 0;
  p->btloc = 0;
  memset(p->btkey, 0, sizeof p->btkey);
  return 0;
}

int btrinit(const char*, btcommo* p) {
  if (p) {
    p->btpriv = nullptr;
    p->btkeyblk = nullptr;
  }
  return -1;
}

int creatbtr(btcommo* p) {
  if (!p) return 0;
  std::string host = HostPathOf(p->btfname);
  if (host.empty()) return 0;
  // The file is made whole under a name of its own and then takes the index
  // file's name at once, so that no program ever meets a half-made file.
  std::string tmp = host + ".new~";
  unlink(tmp.c_str());
  unlink((tmp + "-lock").c_str());
  Env* e = AcquireEnv(tmp, p->btfname, true);
  if (!e) {  // nothing of the file under its own name stays behind
    int iErr = errno;
    unlink(tmp.c_str());
    unlink((tmp + "-lock").c_str());
    errno = iErr;
    return 0;
  }
  e->tNoCache = true;  // its lock file goes with the name it was made under
  TIndexHdr hdr{kuHdrMagic, 1, p->btkeytype, p->btkeylen, p->btreclen};
  int r = WithTxn(e, true, [&](MDB_txn* txn) { return PutVal(txn, e->dbM, "hdr", &hdr, sizeof hdr); });
  int iErr = errno;
  ReleaseEnv(e);
  unlink((tmp + "-lock").c_str());
  if (r == 0) {
    unlink((host + "-lock").c_str());
    if (rename(tmp.c_str(), host.c_str()) != 0) {
      iErr = errno;
      r = BTERR_IO;
    }
  }
  if (r != 0) {
    unlink(tmp.c_str());
    errno = iErr;
    return 0;
  }
  return 1;
}

void btrterm(btcommo* p) {
  if (!p) return;
  delete static_cast<Priv*>(p->btpriv);
  p->btpriv = nullptr;
  p->btkeyblk = nullptr;
}

int btopen(btcommo* p) {
  if (!p) return -1;
  // A drive-rooted name found before names the same file while it is there:
  // the name's way through the machine's directories is not looked up again.
  Priv* pv = PrivOf(p);
  struct stat stCached = {};
  bool tRooted = p->btfname[0] && p->btfname[1] == ':' && (p->btfname[2] == '\\' || p->btfname[2] == '/');
  std::string host = tRooted && !pv->hostOpened.empty() && stat(pv->hostOpened.c_str(), &stCached) == 0
                         ? pv->hostOpened
                         : HostPathOf(p->btfname);
  if (host.empty()) return -1;
  pv->hostOpened = tRooted ? host : std::string();
  Env* e = AcquireEnv(host, p->btfname, false);
  if (!e) return -1;
  TIndexHdr hdr{};
  int r = WithTxn(e, false, [&](MDB_txn* txn) { return GetVal(txn, e->dbM, "hdr", &hdr, sizeof hdr); });
  if (r != 0 || hdr.uMagic != kuHdrMagic || hdr.uVersion != 1 || hdr.lKeyType != p->btkeytype ||
      hdr.u16KeyLen != p->btkeylen) {
    ReleaseEnv(e);
    return -1;
  }
  std::lock_guard<std::mutex> lock(g_mu);
  int h = g_nextHandle++;
  if (g_nextHandle > INT_MAX - 1) g_nextHandle = 1;
  g_handles[h] = e;
  pv->hEnv = h;
  pv->envOf = e;
  return h;
}

void btclose(int hIndex, btcommo* p) {
  if (p && p->btpriv && PrivOf(p)->hEnv == hIndex) {
    PrivOf(p)->hEnv = 0;
    PrivOf(p)->envOf = nullptr;
  }
  std::lock_guard<std::mutex> lock(g_mu);
  auto it = g_handles.find(hIndex);
  if (it == g_handles.end()) return;
  Env* e = it->second;
  g_handles.erase(it);
  CloseEnvLocked(e);
}

int initdat(int hData, btcommo* p) {
  if (!p || hData <= 0) return 0;
  if (_chsize(hData, 0) != 0) return 0;
  std::string host = HostPathOf(p->btfname);
  Env* e = host.empty() ? nullptr : AcquireEnv(host, p->btfname, false);
  if (!e) return 0;
  TDataHdr dat{kuDatMagic, p->btreclen, 0, p->btreclen ? 1 : 0};
  int r = WithTxn(e, true, [&](MDB_txn* txn) {
    int rc = mdb_drop(txn, e->dbF, 0);
    if (rc == 0) rc = mdb_drop(txn, e->dbE, 0);
    if (rc) return MapMdb(rc);
    int rr = DelVal(txn, e->dbM, "note");
    if (rr == 0) rr = DelVal(txn, e->dbM, "pend");
    return rr ? rr : PutVal(txn, e->dbM, "dat", &dat, sizeof dat);
  });
  ReleaseEnv(e);
  return r == 0 ? 1 : 0;
}

namespace {

// The environment of a handle: the one btopen gave this control block, or
// looked up.
Env* EnvOf(int hIndex, btcommo* p) {
  if (p && p->btpriv && hIndex > 0 && PrivOf(p)->hEnv == hIndex) return PrivOf(p)->envOf;
  return EnvOfHandle(hIndex);
}

}  // namespace

int cbtree(int hData, int hIndex, btcommo* p) {
  if (!p) return BTERR_IO;
  Env* e = EnvOf(hIndex, p);
  u16 op = p->btoptype;
  u16 flags = p->btflags;
  p->btflags = 0;
  if (!e) return BTERR_IO;
  p->btflags = flags;
  bool tWrite = IsWriteOp(op);
  int r = WithTxn(e, tWrite, [&](MDB_txn* txn) {
    if (!tWrite) PrivOf(p)->ullTxn = mdb_txn_id(txn);
    return Op(p, txn, e, hData);
  });
  p->btflags = 0;
  if (r == 0 && (op == BTREPLREC || op == BTREPLRECU)) {
    // Committed: readers take the new record from "pend". It goes into the
    // data file now, and "pend" goes; should either fail (a full disk), the
    // next write of index 0 does both first.
    i64 llPos = (i64(p->btloc) - 1) * p->btreclen;
    if (WriteAt(hData, llPos, p->btrecdata, p->btreclen) == 0) {
      i32 lLoc = p->btloc;
      WithTxn(e, true, [&](MDB_txn* txn) {
        MDB_val k{4, const_cast<char*>("pend")}, v;
        int rc = mdb_get(txn, e->dbM, &k, &v);
        if (rc == MDB_NOTFOUND) return 0;
        if (rc) return MapMdb(rc);
        i32 l;
        memcpy(&l, v.mv_data, 4);
        return l == lLoc ? DelVal(txn, e->dbM, "pend") : 0;
      });
    }
  }
  return r;
}

unsigned long long btreadtxn(btcommo* p) { return p && p->btpriv ? PrivOf(p)->ullTxn : 0; }

unsigned long long btentryid(btcommo* p) { return p && p->btpriv ? PrivOf(p)->ullEntryId : 0; }

const void* btpendrec(btcommo* p, i32 lLoc) {
  if (!p || !p->btpriv || lLoc <= 0) return nullptr;
  Priv* pv = PrivOf(p);
  return pv->lPendLoc == lLoc && !pv->pendRec.empty() ? pv->pendRec.data() : nullptr;
}

int btlasttxn(int hIndex, btcommo* p, unsigned long long* pull) {
  Env* e = pull ? EnvOf(hIndex, p) : nullptr;
  if (!e) return BTERR_IO;
  MDB_envinfo info;
  if (mdb_env_info(e->env, &info)) return BTERR_IO;
  *pull = info.me_last_txnid;
  return 0;
}

int cbgetblk(int hIndex, btcommo* p) {
  if (!p) return BTERR_IO;
  Env* e = EnvOfHandle(hIndex);
  if (!e) return BTERR_IO;
  u16 op = p->btoptype;
  p->btoptype = GETNBLK;
  int r = WithTxn(e, false, [&](MDB_txn* txn) { return BlockFetch(p, txn, e, false); });
  p->btoptype = op;
  return r;
}

u16 btsizvar(int hData, i32 lLoc) {
  if (hData <= 0 || lLoc < kVarHdr) return 0;
  TVarHdr hdr{};
  if (ReadAt(hData, i64(lLoc) - kVarHdr, &hdr, sizeof hdr) != 0) return 0;
  if (hdr.u16Magic != kuVarMagic || hdr.u16Len > hdr.uCap) return 0;
  return hdr.u16Len;
}

void free_gtkey(btcommo* p) {
  if (!p || !p->btpriv) return;
  Priv* pv = PrivOf(p);
  pv->blk.clear();
  pv->blkptrs.assign(1, nullptr);
  p->btkeyblk = pv->blkptrs.data();
}

void free_svkey(btcommo* p) {
  if (!p || !p->btpriv) return;
  Priv* pv = PrivOf(p);
  pv->svActive = false;
  pv->svLast.clear();
  pv->svPrefix.clear();
}

namespace {

// The place that Allocate would hand out next, without taking it.
int PeekPlace(MDB_txn* txn, Env* e, const TDataHdr& dat, u16 cb, i32* plLoc) {
  MDB_cursor* c;
  int rc = mdb_cursor_open(txn, e->dbF, &c);
  if (rc) return MapMdb(rc);
  MDB_val k, v;
  int r = 0;
  if (dat.u16RecSize != 0) {
    rc = mdb_cursor_get(c, &k, &v, MDB_FIRST);
    if (rc == 0 && k.mv_size == 4) *plLoc = i32(GetBE32(static_cast<char*>(k.mv_data)));
    else if (rc == MDB_NOTFOUND || rc == 0) {
      if (dat.llNext < 1 || dat.llNext >= INT_MAX) r = BTERR_CORRUPT;
      else *plLoc = i32(dat.llNext);
    } else r = MapMdb(rc);
  } else {
    std::string s = VarFreeKey(cb, 0);
    k.mv_size = s.size();
    k.mv_data = &s[0];
    rc = mdb_cursor_get(c, &k, &v, MDB_SET_RANGE);
    if (rc == 0 && k.mv_size == 8) *plLoc = i32(GetBE32(static_cast<char*>(k.mv_data) + 4));
    else if (rc == MDB_NOTFOUND || rc == 0) {
      i64 llLoc = dat.llNext + kVarHdr;
      if (dat.llNext < 0 || llLoc + cb > kllMaxPos) r = BTERR_IO;
      else *plLoc = i32(llLoc);
    } else r = MapMdb(rc);
  }
  mdb_cursor_close(c);
  return r;
}

}  // namespace

int btpeekloc(int hIndex, btcommo* p, i32* plLoc) {
  Env* e = p && plLoc ? EnvOfHandle(hIndex) : nullptr;
  if (!e) return BTERR_IO;
  return WithTxn(e, false, [&](MDB_txn* txn) {
    TDataHdr dat{};
    int r = GetVal(txn, e->dbM, "dat", &dat, sizeof dat);
    if (r == -1 || (r == 0 && dat.uMagic != kuDatMagic)) return int(BTERR_CORRUPT);
    if (r) return r;
    u16 cb = dat.u16RecSize ? dat.u16RecSize : p->btreclen;
    if (cb == 0) return int(BTERR_IO);
    return PeekPlace(txn, e, dat, cb, plLoc);
  });
}

int btcount(int hIndex, u32* pn) {
  Env* e = pn ? EnvOfHandle(hIndex) : nullptr;
  if (!e) return BTERR_IO;
  return WithTxn(e, false, [&](MDB_txn* txn) {
    MDB_stat st;
    int rc = mdb_stat(txn, e->dbE, &st);
    if (rc) return MapMdb(rc);
    *pn = st.ms_entries > 0xFFFFFFFFu ? 0xFFFFFFFFu : u32(st.ms_entries);
    return 0;
  });
}
