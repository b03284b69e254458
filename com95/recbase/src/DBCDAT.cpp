// CDBDataCbt: the data file, kept through the machine's C runtime.
#include "DBCDAT.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>
#include <w95/assert.h>

#include <chrono>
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
    : CDBData(kszFilename), m_hfile(0), m_fdLock(-1), m_nLockDepth(0) {}

CDBDataCbt::~CDBDataCbt() { EClose(); }

zN16 CDBDataCbt::ECreate(CDBIndex* pDBIndex) {
  zAssert(pDBIndex);
  if (m_hfile) return eDErrAlreadyOpen;
  if (!pDBIndex) return eDErrNoIndex;
  const char* ksz = GetkszFilename();
  if (FileExists(ksz)) DeleteFileChecked(ksz);
  int h = _sopen(ksz, kOpenFlags | _O_CREAT | _O_TRUNC, _SH_DENYNO, _S_IREAD | _S_IWRITE);
  if (h <= 0) return eDErrCreate;
  CDBIndexCbt* pIndexCbt = dynamic_cast<CDBIndexCbt*>(pDBIndex);
  if (!pIndexCbt || initdat(h, pIndexCbt->Getpbtcommo()) != 1) {
    _close(h);
    return eDErrInitData;
  }
  _close(h);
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
  return 0;
}

zN16 CDBDataCbt::EClose() {
  if (m_hfile) _close(m_hfile);
  m_hfile = 0;
  if (m_fdLock >= 0) close(m_fdLock);  // ends the lock with it
  m_fdLock = -1;
  m_nLockDepth = 0;
  return 0;
}

int CDBDataCbt::TLock(unsigned nSeconds) {
  if (m_fdLock < 0) return 1;  // not open: the operations answer for themselves
  if (m_nLockDepth > 0) {
    ++m_nLockDepth;
    return 1;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(nSeconds);
  for (;;) {
    if (SetLock(m_fdLock, F_WRLCK, false) == 0) {
      m_nLockDepth = 1;
      return 1;
    }
    if (errno != EAGAIN && errno != EACCES && errno != EINTR) return 0;
    if (std::chrono::steady_clock::now() >= deadline) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void CDBDataCbt::Unlock() {
  if (m_nLockDepth <= 0 || m_fdLock < 0) return;
  if (--m_nLockDepth == 0) SetLock(m_fdLock, F_UNLCK, false);
}
