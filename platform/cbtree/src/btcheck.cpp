// Walks the pages of an LMDB file (data format version 1, 64-bit) and
// refuses anything that LMDB would read out of bounds or loop on.
#include "btcheck.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

constexpr uint32_t kMagic = 0xBEEFC0DE;
constexpr uint32_t kVersion = 1;
constexpr size_t kPageHdr = 16;
constexpr size_t kNodeHdr = 8;
constexpr size_t kDbSize = 48;
constexpr uint64_t kInvalidPage = ~uint64_t(0);
constexpr uint16_t kPBranch = 0x01, kPLeaf = 0x02, kPOverflow = 0x04, kPMeta = 0x08;
constexpr uint16_t kFBig = 0x01, kFSub = 0x02, kFDup = 0x04;
constexpr size_t kMaxKey = 511;

template <class T>
T Get(const unsigned char* p) {
  T v;
  memcpy(&v, p, sizeof v);
  return v;
}

struct Checker {
  const unsigned char* pb;
  uint64_t cb;
  uint64_t psize;
  uint64_t lastPg;
  std::vector<bool> used;

  const unsigned char* Page(uint64_t pg) { return pb + pg * psize; }

  bool Mark(uint64_t pg) {
    if (pg < 2 || pg > lastPg || used[pg]) return false;
    used[pg] = true;
    return true;
  }

  // One database tree; tMain: its leaves may hold named databases; tFree: its
  // leaves hold lists of free pages (checked afterwards).
  bool Tree(uint64_t root, unsigned depth, uint64_t entries, bool tMain, bool tFree,
            std::vector<uint64_t>* pFree) {
    if (root == kInvalidPage) return depth == 0 && entries == 0;
    if (depth == 0 || depth > 32) return false;
    return Walk(root, depth, tMain, tFree, pFree);
  }

  bool Walk(uint64_t pg, unsigned depth, bool tMain, bool tFree, std::vector<uint64_t>* pFree) {
    if (!Mark(pg)) return false;
    const unsigned char* p = Page(pg);
    if (Get<uint64_t>(p) != pg) return false;
    uint16_t flags = Get<uint16_t>(p + 10);
    uint16_t lower = Get<uint16_t>(p + 12), upper = Get<uint16_t>(p + 14);
    if (lower < kPageHdr || lower > upper || upper > psize || (lower - kPageHdr) % 2) return false;
    size_t n = (lower - kPageHdr) / 2;
    bool tBranch = flags == kPBranch;
    if (!tBranch && flags != kPLeaf) return false;
    if (tBranch != (depth > 1)) return false;
    if (tBranch && n == 0) return false;
    for (size_t i = 0; i < n; ++i) {
      uint16_t off = Get<uint16_t>(p + kPageHdr + 2 * i);
      if (off < upper || off % 2 || off + kNodeHdr > psize) return false;
      const unsigned char* nd = p + off;
      uint16_t lo = Get<uint16_t>(nd), hi = Get<uint16_t>(nd + 2);
      uint16_t nflags = Get<uint16_t>(nd + 4), ksize = Get<uint16_t>(nd + 6);
      if (ksize > kMaxKey || off + kNodeHdr + ksize > psize) return false;
      if (tBranch) {
        uint64_t child = uint64_t(lo) | (uint64_t(hi) << 16) | (uint64_t(nflags) << 32);
        if (!Walk(child, depth - 1, tMain, tFree, pFree)) return false;
        continue;
      }
      uint64_t dsize = uint64_t(lo) | (uint64_t(hi) << 16);
      if (nflags & ~(kFBig | kFSub)) return false;
      if (nflags & kFDup) return false;
      const unsigned char* data = nd + kNodeHdr + ksize;
      if (nflags & kFBig) {
        if (nflags & kFSub) return false;
        if (off + kNodeHdr + ksize + 8 > psize) return false;
        uint64_t ov = Get<uint64_t>(data);
        if (ov < 2 || ov > lastPg) return false;
        const unsigned char* op = Page(ov);
        if (Get<uint64_t>(op) != ov || Get<uint16_t>(op + 10) != kPOverflow) return false;
        uint64_t pages = Get<uint32_t>(op + 12);
        if (pages == 0 || ov + pages - 1 > lastPg || pages * psize < dsize + kPageHdr) return false;
        for (uint64_t k = 0; k < pages; ++k)
          if (!Mark(ov + k)) return false;
        if (tFree && !FreeList(op + kPageHdr, dsize, pFree)) return false;
        continue;
      }
      if (off + kNodeHdr + ksize + dsize > psize) return false;
      if (nflags & kFSub) {
        if (!tMain || dsize != kDbSize) return false;
        uint16_t dbflags = Get<uint16_t>(data + 4), dbdepth = Get<uint16_t>(data + 6);
        if (dbflags != 0) return false;
        if (!Tree(Get<uint64_t>(data + 40), dbdepth, Get<uint64_t>(data + 32), false, false, pFree))
          return false;
      } else if (tFree && !FreeList(data, dsize, pFree)) {
        return false;
      }
    }
    return true;
  }

  bool FreeList(const unsigned char* data, uint64_t dsize, std::vector<uint64_t>* pFree) {
    if (dsize < 8 || dsize % 8) return false;
    uint64_t count = Get<uint64_t>(data);
    if ((count + 1) * 8 != dsize) return false;
    for (uint64_t i = 1; i <= count; ++i) pFree->push_back(Get<uint64_t>(data + 8 * i));
    return true;
  }
};

// The free list's flags double as the file's own: integer keys, and the
// single-file layout or not; nothing else (no fixed map, no duplicates).
bool FreeFlagsOk(uint16_t u) { return u == 0x0008 || u == 0x4008; }

}  // namespace

namespace {

// Walks every page reachable from the meta m (a copy, or inside pb) of a file
// image of cb bytes and page size psize.
bool CheckFromMeta(const unsigned char* pb, uint64_t cb, uint64_t psize, const unsigned char* m) {
  Checker ck{pb, cb, psize, Get<uint64_t>(m + 120), {}};
  if (ck.lastPg < 1 || ck.lastPg + 1 > cb / psize) return false;
  ck.used.assign(ck.lastPg + 1, false);
  const unsigned char* freeDb = m + 24;
  const unsigned char* mainDb = m + 24 + kDbSize;
  if (Get<uint16_t>(mainDb + 4) != 0) return false;
  std::vector<uint64_t> freePages;
  if (!ck.Tree(Get<uint64_t>(mainDb + 40), Get<uint16_t>(mainDb + 6), Get<uint64_t>(mainDb + 32), true,
               false, &freePages))
    return false;
  if (!ck.Tree(Get<uint64_t>(freeDb + 40), Get<uint16_t>(freeDb + 6), Get<uint64_t>(freeDb + 32), false,
               true, &freePages))
    return false;
  for (uint64_t pg : freePages)
    if (!ck.Mark(pg)) return false;
  return true;
}

// The fields of one meta that any reader relies on.
bool MetaOk(const unsigned char* pg, uint64_t psize) {
  if (!(Get<uint16_t>(pg + 10) & kPMeta)) return false;
  const unsigned char* m = pg + kPageHdr;
  if (Get<uint32_t>(m) != kMagic || Get<uint32_t>(m + 4) != kVersion) return false;
  // Both metas of one page size, no fixed map address.
  return Get<uint32_t>(m + 24) == psize && Get<uint64_t>(m + 8) == 0 && FreeFlagsOk(Get<uint16_t>(m + 28));
}

constexpr size_t kMetaCopy = kPageHdr + 136;

}  // namespace

bool btCheckImage(const unsigned char* pb, unsigned long long cb) {
  if (cb < 2 * 512 || cb < kPageHdr + 136) return false;
  const unsigned char* m0 = pb + kPageHdr;
  uint64_t psize = Get<uint32_t>(m0 + 24);  // kept in the free database's pad field
  if (psize < 512 || psize > 65536 || (psize & (psize - 1)) || cb < 2 * psize) return false;
  const unsigned char* metas[2];
  for (int i = 0; i < 2; ++i) {
    if (!MetaOk(pb + i * psize, psize)) return false;
    metas[i] = pb + i * psize + kPageHdr;
  }
  for (int i = 0; i < 2; ++i)
    if (Get<uint64_t>(metas[i] + 120) + 1 > cb / psize) return false;
  const unsigned char* m = Get<uint64_t>(metas[0] + 128) < Get<uint64_t>(metas[1] + 128) ? metas[1] : metas[0];
  return CheckFromMeta(pb, cb, psize, m);
}

int btCheckSnapshot(const unsigned char* pb, unsigned long long cb, unsigned psize, unsigned long long txnid) {
  if (psize < 512 || psize > 65536 || (psize & (psize - 1)) || cb < 2 * uint64_t(psize)) return 0;
  // The meta of the snapshot is copied first: a writer rewrites that page two
  // commits later, while the pages it reaches stay as they are for the reader.
  const unsigned char* pg = pb + (txnid & 1) * psize;
  unsigned char copy[kMetaCopy];
  memcpy(copy, pg, sizeof copy);
  if (Get<uint64_t>(copy + kPageHdr + 128) != txnid) return -1;
  bool tOk = MetaOk(copy, psize) && CheckFromMeta(pb, cb, psize, copy + kPageHdr);
  if (tOk) return 1;
  return Get<uint64_t>(pg + kPageHdr + 128) == txnid ? 0 : -1;  // rewritten meanwhile: look again
}


bool btCheckMetas(int fd, unsigned long long cbFile) {
  unsigned char pg0[kMetaCopy], pg1[kMetaCopy];
  if (cbFile < 2 * 512 || pread(fd, pg0, sizeof pg0, 0) != ssize_t(sizeof pg0)) return false;
  uint64_t psize = Get<uint32_t>(pg0 + kPageHdr + 24);
  if (psize < 512 || psize > 65536 || (psize & (psize - 1)) || cbFile < 2 * psize) return false;
  if (pread(fd, pg1, sizeof pg1, off_t(psize)) != ssize_t(sizeof pg1)) return false;
  for (const unsigned char* pg : {pg0, pg1})
    if (!MetaOk(pg, psize) || Get<uint64_t>(pg + kPageHdr + 120) + 1 > cbFile / psize) return false;
  return true;
}
