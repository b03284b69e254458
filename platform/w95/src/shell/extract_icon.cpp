// Icon extraction of the shell over the machine's files.
#include <w95/shellapi_icon.h>

#include <w95/kernel.h>
#if W95_SHELL_WITH_USER
#include <w95/user.h>
#endif

#include <cstring>
#include <strings.h>

namespace {

// Program and icon files, by their extension.
bool TIsIconSource(const char* kszFile) {
  // The last dot counts only when no slash follows it: for "c:\apps.d\noext" strrchr finds
  // ".d\noext", and strpbrk rejects that.
  const char* pchDot = std::strrchr(kszFile, '.');
  if (pchDot == nullptr || std::strpbrk(pchDot, "\\/") != nullptr) return false;
  static const char* const kaszExt[] = {".exe", ".com", ".dll", ".ico"};
  for (const char* ksz : kaszExt)
    if (strcasecmp(pchDot, ksz) == 0) return true;
  return false;
}

HICON StandardIcon() {
#if W95_SHELL_WITH_USER
  return LoadIconA(nullptr, IDI_APPLICATION);
#else
  // Without the user area the address of a static byte serves as the handle: it is not null and
  // stays the same from call to call.
  static char s_chIcon;
  return reinterpret_cast<HICON>(&s_chIcon);
#endif
}

}  // namespace

HICON ExtractIconA(HINSTANCE, LPCSTR lpszExeFileName, UINT nIconIndex) {
  if (lpszExeFileName == nullptr || nIconIndex != 0 || !TIsIconSource(lpszExeFileName))
    return nullptr;
  // A folder can be named like a program, so the extension alone does not decide.
  DWORD dwAttr = GetFileAttributesA(lpszExeFileName);
  if (dwAttr == INVALID_FILE_ATTRIBUTES || (dwAttr & FILE_ATTRIBUTE_DIRECTORY) != 0) return nullptr;
  return StandardIcon();
}
