// Frames of the desktop's wire, and finding the desktop's socket.
#include "wire.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#if __has_include(<w95/machine.h>)
#include <w95/machine.h>
#define W95_HAVE_MACHINE_DIR 1
#endif

namespace w95wire {

static void PutHeader(char* p, u16 u16Type, u16 u16Flags, u32 u32Seq, size_t cb) {
  // The header goes in by memcpy in the machine's own byte order, so the destination needs no
  // alignment.
  zFrameHeader h{kMagic, u32(cb), u16Type, u16Flags, u32Seq};
  std::memcpy(p, &h, sizeof h);
}

bool WriteFrame(int fd, u16 u16Type, u16 u16Flags, u32 u32Seq, std::string_view payload) {
  std::string buf(sizeof(zFrameHeader) + payload.size(), '\0');
  PutHeader(buf.data(), u16Type, u16Flags, u32Seq, payload.size());
  std::memcpy(buf.data() + sizeof(zFrameHeader), payload.data(), payload.size());
  size_t done = 0;
  while (done < buf.size()) {
    // MSG_NOSIGNAL turns a closed peer into an error return; without it SIGPIPE could end the
    // process.
    ssize_t n = ::send(fd, buf.data() + done, buf.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // False may come after part of the frame has gone out, so the stream can't simply carry on
    // with another frame.
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

void AppendFrame(std::string* pOut, u16 u16Type, u16 u16Flags, u32 u32Seq, std::string_view payload) {
  // An offset is kept, not a pointer, because resize may move the buffer.
  size_t at = pOut->size();
  pOut->resize(at + sizeof(zFrameHeader));
  PutHeader(pOut->data() + at, u16Type, u16Flags, u32Seq, payload.size());
  pOut->append(payload.data(), payload.size());
}

eParse TakeFrame(std::string* pBuf, zFrame* pFrame) {
  if (pBuf->size() < sizeof(zFrameHeader)) return eParse::keNeedMore;
  zFrameHeader h;
  std::memcpy(&h, pBuf->data(), sizeof h);
  // Checked before waiting for the payload, so an oversized length is refused at once instead of
  // being buffered for.
  if (h.u32Magic != kMagic || h.u32Length > kMaxPayload) return eParse::keBad;
  // A length of 10 needs 26 bytes; with 20 received, the buffer stays untouched until more arrive.
  if (pBuf->size() < sizeof h + h.u32Length) return eParse::keNeedMore;
  pFrame->u16Type = h.u16Type;
  pFrame->u16Flags = h.u16Flags;
  pFrame->u32Seq = h.u32Seq;
  pFrame->strPayload.assign(pBuf->data() + sizeof h, h.u32Length);
  // Bytes of a following frame stay at the front, so the caller can repeat until keNeedMore.
  pBuf->erase(0, sizeof h + h.u32Length);
  return eParse::keFrame;
}

std::string DesktopDir() {
#ifdef W95_HAVE_MACHINE_DIR
  return W95MachineDir() + "/desktop";
#else
  // An empty W95_MACHINE counts as unset.
  const char* m = std::getenv("W95_MACHINE");
  std::string dir;
  if (m && *m) {
    dir = m;
  } else {
    const char* home = std::getenv("HOME");
    dir = std::string(home ? home : "/tmp") + "/.w95/machine";
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir + "/desktop";
#endif
}

std::string SocketPath() { return DesktopDir() + "/desktop.sock"; }

int ConnectDesktop() {
  std::string path = SocketPath();
  int dirfd = -1;
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  // A path exactly as long as sun_path is already too long, since the terminating zero must fit
  // too.
  if (path.size() >= sizeof(sa.sun_path)) {
    // A long machine path: reach the socket through the open desktop folder.
    dirfd = ::open(DesktopDir().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dirfd < 0) return -1;
    path = "/proc/self/fd/" + std::to_string(dirfd) + "/desktop.sock";
  }
  std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    ::close(fd);
    fd = -1;
  }
  // Closed only after connect, which resolves the /proc path through this descriptor.
  if (dirfd >= 0) ::close(dirfd);
  return fd;
}

}  // namespace w95wire
