// Version information: the version block of a module's resource table,
// packed into one buffer and queried by path.
#include <w95/version.h>

#include <w95/kernel.h>
#include <w95/resource.h>
#include <w95/user.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

// The packed block: this header, then for each string its key and value,
// each ended by a zero.
struct Packed {
  char magic[4];
  // Counts header and strings together; VerQueryValueA uses it as the limit for its walk.
  DWORD total;  // bytes of the whole block
  VS_FIXEDFILEINFO ffi;
  DWORD translation;  // low word language, high word code page
  char lang[12];
  DWORD count;
};

// Four characters without a closing zero, so it is compared with memcmp.
const char kMagic[4] = {'W', '9', '5', 'V'};

std::string BaseName(const char* path) {
  std::string p = path ? path : "";
  size_t s = p.find_last_of("\\/:");
  return s == std::string::npos ? p : p.substr(s + 1);
}

// The module a file name stands for: the program itself or a loaded library.
bool ModuleFor(LPCSTR file, HINSTANCE* out) {
  if (!file || !*file) return false;
  char self[MAX_PATH] = "";
  GetModuleFileNameA(nullptr, self, sizeof self);
  // A match on the bare file name is enough, so the program is found whatever directory the caller
  // puts in front of it.
  if (strcasecmp(self, file) == 0 || strcasecmp(BaseName(self).c_str(), BaseName(file).c_str()) == 0) {
    *out = W95ProgramInstance();
    return true;
  }
  // Tries the name as given and then without its directory. Only modules already loaded are found;
  // nothing is read from disk.
  HMODULE m = GetModuleHandleA(file);
  if (!m) m = GetModuleHandleA(BaseName(file).c_str());
  if (!m) return false;
  *out = reinterpret_cast<HINSTANCE>(m);
  return true;
}

// The last error tells the two failures apart: no such module, or a module without version data.
const W95VersionBlock* BlockFor(LPCSTR file) {
  HINSTANCE h = nullptr;
  if (!ModuleFor(file, &h)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  const W95ResEntry* e = W95FindResource(h, W95_RT_VERSION, MAKEINTRESOURCE(VS_VERSION_INFO));
  if (!e || !e->pvData) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
  }
  return static_cast<const W95VersionBlock*>(e->pvData);
}

bool Valid(const Packed* p) { return p && std::memcmp(p->magic, kMagic, 4) == 0 && p->total >= sizeof(Packed); }

}  // namespace

// Returns the bytes needed in every case and writes only if out is large enough, so a call with
// null serves as the size query. A null block gives 0.
DWORD W95PackVersionBlock(const W95VersionBlock* b, void* out, DWORD size) {
  if (!b) return 0;
  size_t need = sizeof(Packed);
  // Must count exactly what the copy loop below writes. A null key or value counts as empty and
  // takes one byte; key "A" with value "10" takes 2 + 3 = 5.
  for (size_t i = 0; i < b->cStrings; ++i)
    need += std::strlen(b->pStrings[i].kszKey ? b->pStrings[i].kszKey : "") + 1 +
            std::strlen(b->pStrings[i].kszValue ? b->pStrings[i].kszValue : "") + 1;
  if (!out || size < need) return static_cast<DWORD>(need);
  Packed p{};
  std::memcpy(p.magic, kMagic, 4);
  p.total = static_cast<DWORD>(need);
  p.ffi.dwSignature = VS_FFI_SIGNATURE;
  p.ffi.dwStrucVersion = VS_FFI_STRUCVERSION;
  p.ffi.dwFileVersionMS = b->dwFileVersionMS;
  p.ffi.dwFileVersionLS = b->dwFileVersionLS;
  p.ffi.dwProductVersionMS = b->dwProductVersionMS;
  p.ffi.dwProductVersionLS = b->dwProductVersionLS;
  p.ffi.dwFileFlagsMask = VS_FFI_FILEFLAGSMASK;
  p.ffi.dwFileOS = VOS__WINDOWS32;
  p.ffi.dwFileType = b->dwFileType;
  const char* lang = b->kszTranslation ? b->kszTranslation : "040904b0";
  // Copies at most 11 characters; the twelfth byte stays zero from the initialisation and ends the
  // string.
  std::strncpy(p.lang, lang, sizeof p.lang - 1);
  unsigned long v = std::strtoul(lang, nullptr, 16);
  // Swaps the halves: "040904b0" parses to 0x040904B0 and is stored as 0x04B00409, with the
  // language in the low word.
  p.translation = static_cast<DWORD>(((v >> 16) & 0xFFFF) | ((v & 0xFFFF) << 16));
  p.count = static_cast<DWORD>(b->cStrings);
  char* d = static_cast<char*>(out);
  std::memcpy(d, &p, sizeof p);
  char* w = d + sizeof p;
  for (size_t i = 0; i < b->cStrings; ++i) {
    const char* k = b->pStrings[i].kszKey ? b->pStrings[i].kszKey : "";
    const char* val = b->pStrings[i].kszValue ? b->pStrings[i].kszValue : "";
    size_t kl = std::strlen(k) + 1, vl = std::strlen(val) + 1;
    std::memcpy(w, k, kl);
    w += kl;
    std::memcpy(w, val, vl);
    w += vl;
  }
  return static_cast<DWORD>(need);
}

// Measures with the same function that later packs, so a buffer of this size fits the block.
DWORD GetFileVersionInfoSizeA(LPCSTR file, LPDWORD handle) {
  if (handle) *handle = 0;
  const W95VersionBlock* b = BlockFor(file);
  return b ? W95PackVersionBlock(b, nullptr, 0) : 0;
}

BOOL GetFileVersionInfoA(LPCSTR file, DWORD, DWORD len, LPVOID data) {
  const W95VersionBlock* b = BlockFor(file);
  if (!b || !data) return FALSE;
  DWORD need = W95PackVersionBlock(b, nullptr, 0);
  if (len < need) {
    // A cut block could not be read safely: refuse it.
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  W95PackVersionBlock(b, data, len);
  return TRUE;
}

// Results point into the caller's block and live only as long as it does. Both outputs are cleared
// first, so a failed query leaves null and 0.
BOOL VerQueryValueA(LPCVOID block, LPCSTR sub, LPVOID* buffer, PUINT len) {
  if (buffer) *buffer = nullptr;
  if (len) *len = 0;
  const Packed* p = static_cast<const Packed*>(block);
  if (!Valid(p) || !sub || !buffer) return FALSE;
  std::string s = sub;
  // Slashes become backslashes and trailing ones are dropped, so "/VarFileInfo/Translation/" finds
  // the same entry as "\VarFileInfo\Translation". An empty path and a lone backslash both mean the
  // fixed information.
  for (char& c : s)
    if (c == '/') c = '\\';
  while (s.size() > 1 && s.back() == '\\') s.pop_back();
  if (s.empty() || s == "\\") {
    *buffer = const_cast<VS_FIXEDFILEINFO*>(&p->ffi);
    if (len) *len = sizeof(VS_FIXEDFILEINFO);
    return TRUE;
  }
  if (s[0] != '\\') s = "\\" + s;
  if (strcasecmp(s.c_str(), "\\VarFileInfo\\Translation") == 0) {
    *buffer = const_cast<DWORD*>(&p->translation);
    if (len) *len = sizeof(DWORD);
    return TRUE;
  }
  // Only the language stored in the block matches; a query for another one fails, as does a path
  // that stops before the key.
  std::string prefix = std::string("\\StringFileInfo\\") + p->lang + "\\";
  if (s.size() <= prefix.size() || strncasecmp(s.c_str(), prefix.c_str(), prefix.size()) != 0) return FALSE;
  std::string key = s.substr(prefix.size());
  const char* w = reinterpret_cast<const char*>(p) + sizeof(Packed);
  const char* end = reinterpret_cast<const char*>(p) + p->total;
  for (DWORD i = 0; i < p->count && w < end; ++i) {
    const char* k = w;
    // The search for the closing zero stops at the end of the block, and a string without one
    // inside it ends the query with FALSE.
    size_t kl = strnlen(k, static_cast<size_t>(end - k));
    if (k + kl >= end) return FALSE;
    const char* v = k + kl + 1;
    size_t vl = strnlen(v, static_cast<size_t>(end - v));
    if (v + vl >= end) return FALSE;
    // Keys are compared without case, and the first of several equal keys wins.
    if (strcasecmp(k, key.c_str()) == 0) {
      *buffer = const_cast<char*>(v);
      // The length includes the closing zero: a value of "1.0" gives 4.
      if (len) *len = static_cast<UINT>(vl + 1);
      return TRUE;
    }
    w = v + vl + 1;
  }
  return FALSE;
}
