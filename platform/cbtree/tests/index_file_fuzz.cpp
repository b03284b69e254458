// Opening and walking an index file made of arbitrary bytes: the library
// must refuse it or walk it, never crash.
#include <fcntl.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include <cbtree/cbtree.h>

#include "btcheck.h"

namespace {

std::string g_host;

void Setup() {
  if (!g_host.empty()) return;
  char tmpl[] = "/tmp/cbtfuzz-XXXXXX";
  const char* dir = mkdtemp(tmpl);
  if (!dir) abort();
  std::string drive = std::string(dir) + "/drives";
  mkdir(drive.c_str(), 0700);
  drive += "/c";
  mkdir(drive.c_str(), 0700);
  setenv("W95_MACHINE", dir, 1);
  g_host = drive + "/FZ.000";
}

void Walk(i32 lKeyType, i32 lKeyLen) {
  btcommo b{};
  if (btcinit(&b, "c:\\FZ.000", "000", 1024, lKeyLen, 572, 5, lKeyType, 0) == -1) return;
  int h = btopen(&b);
  if (h > 0) {
    b.btoptype = BTFIRST;
    for (int i = 0; i < 2000 && cbtree(0, h, &b) == 0; ++i) b.btoptype = BTNEXT;
    b.btoptype = BTLAST;
    for (int i = 0; i < 50 && cbtree(0, h, &b) == 0; ++i) b.btoptype = BTPREV;
    memset(b.btkey, 0, sizeof b.btkey);
    b.btkey[0] = 'k';
    b.btoptype = BTFINDPFX;
    cbtree(0, h, &b);
    b.btoptype = GETKEYS;
    for (int i = 0; i < 20 && cbtree(0, h, &b) == 0; ++i) free_gtkey(&b);
    free_gtkey(&b);
    free_svkey(&b);
    for (int i = 0; i < 20 && cbgetblk(h, &b) == 0; ++i) free_gtkey(&b);
    free_gtkey(&b);
    free_svkey(&b);
    // A write into the file once it was accepted.
    b.btloc = 77;
    b.btoptype = BTINSKEY;
    if (cbtree(0, h, &b) == 0) {
      b.btoptype = BTDELKEY;
      cbtree(0, h, &b);
    }
    btclose(h, &b);
  }
  btrterm(&b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Setup();
  btCheckImage(data, size);
  unlink(g_host.c_str());
  unlink((g_host + "-lock").c_str());
  int fd = open(g_host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return 0;
  size_t done = 0;
  while (done < size) {
    ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) break;
    done += size_t(n);
  }
  // An old file: nobody is writing it, so a refusal is final at once.
  struct timespec old[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
  futimens(fd, old);
  close(fd);
  Walk(0, 32);
  Walk(1, 4);
  return 0;
}
