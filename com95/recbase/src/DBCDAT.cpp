// CDBDataCbt: the data file, kept through the machine's C runtime.
#include "DBCDAT.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <w95/faults.h>

#include <cstring>
#include <w95/assert.h>
#include <w95/kernel.h>

#include <chrono>
#include <string>
#include <thread>

#include <cbtree/cbtree.h>

#include "DBCIDX.h"
#include "PCH.h"
#include "TDOS.h"
#include "rbfile.h"

namespace {
// The byte range of the database's lock: far past any record, so that the
// lock never meets the runtime's own use of the file.
constexpr off_t kLockOffset = off_t(1) << 40;

int SetLock(int fd, short sType, bool tWait) {
  struct flock fl = {};
  fl.l_type = sType;
  fl.l_whence = SEEK_SET;
  fl.l_start = kLockOffset;
  fl.l_len = 1;
  return fcntl(fd, tWait ? F_OFD_SETLKW : F_OFD_SETLK, &fl);
}

const int kOpenFlags = _O_RDWR | _O_BINARY | _O_RANDOM | _O_NOINHERIT;
}  // namespace

CDBDataCbt::CDBDataCbt(const char* kszFilename)
    : CDBData(kszFilename),
      m_hfile(0),
      m_fdLock(-1),
      m_nLockDepth(0),
      m_nReadDepth(0),
      m_tReadHeld(0),
      m_pchMap(0),
      m_cbMap(0) {}

CDBDataCbt::~CDBDataCbt() { EClose(); }

zN16 CDBDataCbt::ECreate(CDBIndex* pDBIndex) {
  zAssert(pDBIndex);
  if (m_hfile) return eDErrAlreadyOpen;
  if (!pDBIndex) return eDErrNoIndex;
  const char* ksz = GetkszFilename();
  // The file is made under a name of its own and takes its name last, so that
  // a program that ends in between leaves no data file: the next open then
  // makes the database anew instead of meeting a half-made one.
  std::string tmp(ksz);
  if (tmp.empty()) return eDErrCreate;
  tmp.back() = tmp.back() == '~' ? '$' : '~';
  if (FileExists(tmp.c_str())) DeleteFileChecked(tmp.c_str());
  if (FileExists(ksz) && !DeleteFileChecked(ksz)) return eDErrCreate;
  errno = 0;
  int h = _sopen(tmp.c_str(), kOpenFlags | _O_CREAT | _O_TRUNC, _SH_DENYNO, _S_IREAD | _S_IWRITE);
  if (h <= 0) return errno == ENOSPC ? eIErrDiskFull : eDErrCreate;
  CDBIndexCbt* pIndexCbt = dynamic_cast<CDBIndexCbt*>(pDBIndex);
  errno = 0;
  if (!pIndexCbt || initdat(h, pIndexCbt->Getpbtcommo()) != 1) {
    zN16 e = errno == ENOSPC ? eIErrDiskFull : eDErrInitData;
    _close(h);
    DeleteFileChecked(tmp.c_str());
    return e;
  }
  _close(h);
  if (!MoveFileA(tmp.c_str(), ksz)) {
    DeleteFileChecked(tmp.c_str());
    return eDErrCreate;
  }
  return 0;
}

zN16 CDBDataCbt::EOpen(unsigned) {
  if (m_hfile) return eDErrAlreadyOpen;
  const char* ksz = GetkszFilename();
  int h = _sopen(ksz, kOpenFlags, _SH_DENYNO);
  if (h <= 0) return eDErrOpen;
  char achHost[4096];
  int fd = btHostPath(ksz, achHost, sizeof achHost) ? open(achHost, O_RDWR | O_CLOEXEC) : -1;
  if (fd < 0) {
    _close(h);
    return eDErrOpen;
  }
  m_hfile = h;
  m_fdLock = fd;
  m_nLockDepth = 0;
  m_nReadDepth = 0;
  m_tReadHeld = 0;
  return 0;
}

void CDBDataCbt::prtUnmap() {
  if (m_pchMap) munmap(const_cast<char*>(m_pchMap), m_cbMap);
  m_pchMap = 0;
  m_cbMap = 0;
}

// The data file is never shortened in place (a database made anew gets a new
// file), so the mapped part stays backed while the file is open. The
// machine's fault rules for reads of the file hold here as in the runtime.
int CDBDataCbt::IReadMapped(long lPos, void* pv, unsigned cb) {
  if (m_fdLock < 0 || lPos < 0) return 0;
  size_t cbEnd = size_t(lPos) + cb;
  if (cbEnd > m_cbMap) {
    struct stat st = {};
    if (fstat(m_fdLock, &st) != 0 || size_t(st.st_size) < cbEnd) return 0;
    prtUnmap();
    void* p = mmap(0, size_t(st.st_size), PROT_READ, MAP_SHARED, m_fdLock, 0);
    if (p == MAP_FAILED) return 0;
    m_pchMap = static_cast<const char*>(p);
    m_cbMap = size_t(st.st_size);
  }
  int iErr = 0;
  if (W95FaultCheck("read", GetkszFilename(), &iErr)) {
    errno = iErr ? iErr : EIO;
    return -1;
  }
  memcpy(pv, m_pchMap + lPos, cb);
  return 1;
}

zN16 CDBDataCbt::EClose() {
  prtUnmap();
  if (m_hfile) _close(m_hfile);
  m_hfile = 0;
  if (m_fdLock >= 0) close(m_fdLock);  // ends the lock with it
  m_fdLock = -1;
  m_nLockDepth = 0;
  m_nReadDepth = 0;
  m_tReadHeld = 0;
  return 0;
}

// Waits up to nSeconds for a lock of the given type on the lock byte.
static int TWaitLock(int fd, short sType, unsigned nSeconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(nSeconds);
  for (;;) {
    if (SetLock(fd, sType, false) == 0) return 1;
    if (errno != EAGAIN && errno != EACCES && errno != EINTR) return 0;
    if (std::chrono::steady_clock::now() >= deadline) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

int CDBDataCbt::TLock(unsigned nSeconds) {
  if (m_fdLock < 0) return 1;  // not open: the operations answer for themselves
  if (m_nLockDepth > 0) {
    ++m_nLockDepth;
    return 1;
  }
  if (!TWaitLock(m_fdLock, F_WRLCK, nSeconds)) return 0;
  m_nLockDepth = 1;
  return 1;
}

void CDBDataCbt::Unlock() {
  if (m_nLockDepth <= 0 || m_fdLock < 0) return;
  if (--m_nLockDepth == 0) SetLock(m_fdLock, F_UNLCK, false);
}

int CDBDataCbt::TReadLock(unsigned nSeconds) {
  if (m_fdLock < 0) return 1;
  // Under the write lock (or an outer read) everything is seen whole already.
  if (m_nLockDepth > 0 || m_nReadDepth > 0) {
    ++m_nReadDepth;
    return 1;
  }
  if (!TWaitLock(m_fdLock, F_RDLCK, nSeconds)) return 0;
  m_nReadDepth = 1;
  m_tReadHeld = 1;
  return 1;
}

void CDBDataCbt::ReadUnlock() {
  if (m_nReadDepth <= 0 || m_fdLock < 0) return;
  if (--m_nReadDepth == 0 && m_tReadHeld) {
    m_tReadHeld = 0;
    SetLock(m_fdLock, F_UNLCK, false);
  }
}
