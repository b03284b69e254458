// Icon extraction of the shell: the icon of a program file.
//
// Host adaptation: the machine's program files carry no icon resources of
// their own. A program file (.EXE, .COM, .DLL) or icon file (.ICO) that exists
// on the machine has one icon, index 0: the desktop's standard application
// icon (the shared handle LoadIcon(NULL, IDI_APPLICATION) gives), or an opaque
// handle of this area when the desktop area is absent. A file that does not
// exist, a folder, another kind of file and any other index give NULL. The
// handle is shared; DestroyIcon (<w95/user.h>) accepts it and changes nothing.
#pragma once

#include <w95/types.h>

HICON ExtractIconA(HINSTANCE hInst, LPCSTR lpszExeFileName, UINT nIconIndex);
inline HICON ExtractIcon(HINSTANCE h, LPCSTR f, UINT i) { return ExtractIconA(h, f, i); }
