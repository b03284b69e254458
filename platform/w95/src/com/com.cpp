// COM basics: GUID text, giving a medium back, and the dropped-file blocks of
// CF_HDROP.
#include <w95/objbase.h>
#include <w95/shlobj.h>
#include <w95/windows.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <cwchar>

// Turns GUIDs into braced text and back, gives up what a storage medium holds, and reads and
// builds the memory blocks that carry dropped paths. W95CreateHDrop lays out a head and a list of
// zero-ended paths, and ReadDrop takes such a block apart again with bounds checks. DragQueryFileA
// keeps nothing between calls: it parses the whole block anew, then answers with a count, a length
// or a copy. The block lives until DragFinish or GlobalFree.
int StringFromGUID2A(REFGUID g, LPSTR psz, int cchMax) {
  char buf[40];
  int n = std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", (unsigned)g.Data1,
                        (unsigned)g.Data2, (unsigned)g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3],
                        g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  // The text is 38 characters, so 38 is refused and 39 fits, terminator included.
  if (!psz || cchMax <= n) return 0;
  std::memcpy(psz, buf, (size_t)n + 1);
  return n + 1;
}

HRESULT CLSIDFromStringA(LPCSTR psz, LPCLSID pclsid) {
  if (!psz || !pclsid) return E_INVALIDARG;
  // {8-4-4-4-12}
  static const char kForm[] = "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}";
  // The exact length is checked first, so the loop below can index psz without meeting its end
  // early.
  if (std::strlen(psz) != sizeof kForm - 1) return E_INVALIDARG;
  BYTE nib[32];
  int k = 0;
  for (size_t i = 0; i < sizeof kForm - 1; ++i) {
    char c = psz[i];
    if (kForm[i] != 'x') {
      if (c != kForm[i]) return E_INVALIDARG;
      continue;
    }
    if (!std::isxdigit((unsigned char)c)) return E_INVALIDARG;
    nib[k++] = (BYTE)(std::isdigit((unsigned char)c) ? c - '0' : std::tolower((unsigned char)c) - 'a' + 10);
  }
  // Joins hex digits, high one first: the nibbles 3, 11, 9, 13 give 0x3B9D.
  auto hex = [&](int from, int count) {
    unsigned long v = 0;
    for (int i = 0; i < count; ++i) v = (v << 4) | nib[from + i];
    return v;
  };
  GUID g;
  g.Data1 = (DWORD)hex(0, 8);
  g.Data2 = (WORD)hex(8, 4);
  g.Data3 = (WORD)hex(12, 4);
  for (int i = 0; i < 8; ++i) g.Data4[i] = (BYTE)hex(16 + 2 * i, 2);
  *pclsid = g;
  return S_OK;
}

void ReleaseStgMedium(LPSTGMEDIUM pmedium) {
  if (!pmedium) return;
  // An owner takes precedence over tymed: the handle is then the owner's to free, and freeing it
  // here as well would release it twice.
  if (pmedium->pUnkForRelease) {
    pmedium->pUnkForRelease->Release();
  } else if (pmedium->tymed == TYMED_HGLOBAL) {
    GlobalFree(pmedium->hGlobal);
  } else if (pmedium->tymed == TYMED_ISTREAM && pmedium->pstm) {
    reinterpret_cast<IUnknown*>(pmedium->pstm)->Release();
  } else if (pmedium->tymed == TYMED_ISTORAGE && pmedium->pstg) {
    reinterpret_cast<IUnknown*>(pmedium->pstg)->Release();
  }
  // Emptying the medium makes a second call harmless.
  pmedium->tymed = TYMED_NULL;
  pmedium->hGlobal = nullptr;
  pmedium->pUnkForRelease = nullptr;
}

namespace {

// The paths of a drop block, read within the block's size: a block whose
// list runs past its end, or whose head points outside it, has no paths.
bool ReadDrop(HDROP hDrop, std::vector<std::string>* pOut) {
  pOut->clear();
  if (!hDrop) return false;
  const BYTE* p = static_cast<const BYTE*>(GlobalLock(reinterpret_cast<HGLOBAL>(hDrop)));
  SIZE_T cb = GlobalSize(reinterpret_cast<HGLOBAL>(hDrop));
  if (!p || cb < sizeof(DROPFILES)) return false;
  DROPFILES head;
  std::memcpy(&head, p, sizeof head);
  // The list must start after the head and inside the block, so that the first read is in range.
  if (head.pFiles < sizeof(DROPFILES) || head.pFiles >= cb) return false;
  size_t at = head.pFiles;
  if (head.fWide) {
    const size_t w = sizeof(wchar_t);
    for (;;) {
      std::string path;
      for (;;) {
        // On false, pOut may already hold the paths read so far, so callers must go by the return
        // value.
        if (at + w > cb) return false;
        wchar_t c;
        std::memcpy(&c, p + at, w);
        at += w;
        if (c == 0) break;
        path += (c > 0 && c < 256) ? (char)c : '?';
      }
      // An empty path is the second of two zeros in a row, which ends the list.
      if (path.empty()) return true;
      pOut->push_back(path);
    }
  }
  for (;;) {
    std::string path;
    for (;;) {
      if (at >= cb) return false;
      char c = (char)p[at++];
      if (c == 0) break;
      path += c;
    }
    if (path.empty()) return true;
    pOut->push_back(path);
  }
}

}  // namespace

UINT DragQueryFileA(HDROP hDrop, UINT iFile, LPSTR lpszFile, UINT cch) {
  std::vector<std::string> paths;
  if (!ReadDrop(hDrop, &paths)) {
    if (lpszFile && cch) lpszFile[0] = 0;
    return 0;
  }
  if (iFile == 0xFFFFFFFFu) return (UINT)paths.size();
  if (iFile >= paths.size()) {
    if (lpszFile && cch) lpszFile[0] = 0;
    return 0;
  }
  const std::string& s = paths[iFile];
  if (!lpszFile) return (UINT)s.size();
  if (cch == 0) return 0;
  // One byte is kept for the terminator: a buffer of 6 gets 5 characters.
  size_t n = s.size() < cch - 1 ? s.size() : cch - 1;
  std::memcpy(lpszFile, s.data(), n);
  lpszFile[n] = 0;
  return (UINT)n;
}

void DragFinish(HDROP hDrop) { GlobalFree(reinterpret_cast<HGLOBAL>(hDrop)); }

HGLOBAL W95CreateHDrop(const std::vector<std::string>& paths) {
  size_t cb = sizeof(DROPFILES) + 1;
  for (const std::string& s : paths) {
    // An empty path would read back as the end of the list, and an inner zero would split one path
    // into two.
    if (s.empty() || s.find('\0') != std::string::npos) return nullptr;
    cb += s.size() + 1;
  }
  if (paths.empty()) ++cb;  // an empty list still ends in two zeros
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, cb);
  if (!h) return nullptr;
  BYTE* p = static_cast<BYTE*>(GlobalLock(h));
  DROPFILES head{};
  head.pFiles = sizeof(DROPFILES);
  std::memcpy(p, &head, sizeof head);
  size_t at = sizeof(DROPFILES);
  for (const std::string& s : paths) {
    std::memcpy(p + at, s.c_str(), s.size() + 1);
    at += s.size() + 1;
  }
  GlobalUnlock(h);
  return h;
}
