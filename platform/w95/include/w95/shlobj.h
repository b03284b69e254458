// The shell's extension interfaces, as the stand-in shell (`w95 shell`) calls
// them: IShellExtInit (the selection), IContextMenu (items of a context menu),
// IExtractIconA, IShellPropSheetExt (pages of a property sheet), ICopyHookA,
// with their structures and constants; the dropped-file list of CF_HDROP
// (DROPFILES, DragQueryFile).
//
// Host adaptations:
// - An item identifier list (LPITEMIDLIST) is opaque here: the stand-in shell
//   passes none (a drive's extensions get their selection from the data
//   object).
// - An HDROP is the HGLOBAL of a DROPFILES block (GlobalAlloc); paths are
//   ANSI Windows paths of the machine.
#pragma once

#include <w95/objbase.h>
#include <w95/types.h>

#if __has_include(<w95/commctrl.h>)
#include <w95/commctrl.h>
#else
typedef BOOL(CALLBACK* LPFNADDPROPSHEETPAGE)(HPROPSHEETPAGE, LPARAM);
#endif

#include <cstddef>
#include <string>
#include <vector>

// ---- Interface identifiers ----
DEFINE_OLEGUID(IID_IContextMenu, 0x000214E4L, 0, 0);
DEFINE_OLEGUID(IID_IShellExtInit, 0x000214E8L, 0, 0);
DEFINE_OLEGUID(IID_IShellPropSheetExt, 0x000214E9L, 0, 0);
DEFINE_OLEGUID(IID_IExtractIconA, 0x000214EBL, 0, 0);
DEFINE_OLEGUID(IID_ICopyHookA, 0x000214EFL, 0, 0);
#define IID_IExtractIcon IID_IExtractIconA
#define IID_ICopyHook IID_ICopyHookA

// ---- Item identifier lists ----
typedef struct _SHITEMID {
  USHORT cb;
  BYTE abID[1];
} SHITEMID;
typedef struct _ITEMIDLIST {
  SHITEMID mkid;
} ITEMIDLIST;
typedef ITEMIDLIST* LPITEMIDLIST;
typedef const ITEMIDLIST* LPCITEMIDLIST;

// ---- IShellExtInit ----
struct IShellExtInit : public IUnknown {
  STDMETHOD(Initialize)(LPCITEMIDLIST pidlFolder, IDataObject* pdtobj, HKEY hkeyProgID) PURE;
};
typedef IShellExtInit* LPSHELLEXTINIT;

// ---- IContextMenu ----
// QueryContextMenu's uFlags.
#define CMF_NORMAL 0x00000000
#define CMF_DEFAULTONLY 0x00000001
#define CMF_VERBSONLY 0x00000002
#define CMF_EXPLORE 0x00000004
#define CMF_NOVERBS 0x00000008
#define CMF_CANRENAME 0x00000010
#define CMF_NODEFAULT 0x00000020
#define CMF_INCLUDESTATIC 0x00000040
#define CMF_RESERVED 0xffff0000

// GetCommandString's uFlags.
#define GCS_VERBA 0x00000000
#define GCS_HELPTEXTA 0x00000001
#define GCS_VALIDATEA 0x00000002
#define GCS_VERB GCS_VERBA
#define GCS_HELPTEXT GCS_HELPTEXTA
#define GCS_VALIDATE GCS_VALIDATEA

// CMINVOKECOMMANDINFO's fMask.
#define CMIC_MASK_HOTKEY 0x00000020
#define CMIC_MASK_ICON 0x00000010
#define CMIC_MASK_FLAG_NO_UI 0x00000400
#define CMIC_MASK_NO_CONSOLE 0x00008000
#define CMIC_MASK_MODAL 0x80000000

// lpVerb is a string, or a command offset made with MAKEINTRESOURCE (upper
// bits zero).
typedef struct _CMINVOKECOMMANDINFO {
  DWORD cbSize;
  DWORD fMask;
  HWND hwnd;
  LPCSTR lpVerb;
  LPCSTR lpParameters;
  LPCSTR lpDirectory;
  int nShow;
  DWORD dwHotKey;
  HANDLE hIcon;
} CMINVOKECOMMANDINFO, *LPCMINVOKECOMMANDINFO;

struct IContextMenu : public IUnknown {
  // A success code whose code part is the number of identifiers taken.
  STDMETHOD(QueryContextMenu)(HMENU hmenu, UINT indexMenu, UINT idCmdFirst, UINT idCmdLast, UINT uFlags) PURE;
  STDMETHOD(InvokeCommand)(LPCMINVOKECOMMANDINFO lpici) PURE;
  STDMETHOD(GetCommandString)(UINT_PTR idCmd, UINT uType, UINT* pwReserved, LPSTR pszName, UINT cchMax) PURE;
};
typedef IContextMenu* LPCONTEXTMENU;

// ---- IExtractIconA ----
#define GIL_OPENICON 0x0001
#define GIL_FORSHELL 0x0002
#define GIL_SIMULATEDOC 0x0001
#define GIL_PERINSTANCE 0x0002
#define GIL_PERCLASS 0x0004
#define GIL_NOTFILENAME 0x0008
#define GIL_DONTCACHE 0x0010

struct IExtractIconA : public IUnknown {
  STDMETHOD(GetIconLocation)(UINT uFlags, LPSTR szIconFile, UINT cchMax, int* piIndex, UINT* pwFlags) PURE;
  STDMETHOD(Extract)(LPCSTR pszFile, UINT nIconIndex, HICON* phiconLarge, HICON* phiconSmall, UINT nIconSize) PURE;
};
typedef IExtractIconA IExtractIcon;
typedef IExtractIconA* LPEXTRACTICONA;

// ---- IShellPropSheetExt ----
#define EXPPS_FILETYPES 0x00000001

struct IShellPropSheetExt : public IUnknown {
  STDMETHOD(AddPages)(LPFNADDPROPSHEETPAGE lpfnAddPage, LPARAM lParam) PURE;
  STDMETHOD(ReplacePage)(UINT uPageID, LPFNADDPROPSHEETPAGE lpfnReplaceWith, LPARAM lParam) PURE;
};
typedef IShellPropSheetExt* LPSHELLPROPSHEETEXT;

// ---- ICopyHookA ----
// The file operation of a copy hook (wFunc).
#define FO_MOVE 0x0001
#define FO_COPY 0x0002
#define FO_DELETE 0x0003
#define FO_RENAME 0x0004
#define FOF_MULTIDESTFILES 0x0001
#define FOF_CONFIRMMOUSE 0x0002
#define FOF_SILENT 0x0004
#define FOF_RENAMEONCOLLISION 0x0008
#define FOF_NOCONFIRMATION 0x0010
#define FOF_WANTMAPPINGHANDLE 0x0020
#define FOF_ALLOWUNDO 0x0040
#define FOF_FILESONLY 0x0080
#define FOF_SIMPLEPROGRESS 0x0100
#define FOF_NOCONFIRMMKDIR 0x0200
#define FOF_NOERRORUI 0x0400

// CopyCallback answers IDYES (go on), IDNO (skip this one) or IDCANCEL.
struct ICopyHookA : public IUnknown {
  STDMETHOD_(UINT, CopyCallback)(HWND hwnd, UINT wFunc, UINT wFlags, LPCSTR pszSrcFile, DWORD dwSrcAttribs,
                                 LPCSTR pszDestFile, DWORD dwDestAttribs) PURE;
};
typedef ICopyHookA ICopyHook;
typedef ICopyHookA* LPCOPYHOOKA;

// ---- Dropped files (CF_HDROP) ----
#pragma pack(push, 1)
// The head of a CF_HDROP block; the paths follow at pFiles, each ending in a
// zero, the list ending in a second zero.
typedef struct _DROPFILES {
  DWORD pFiles;
  POINT pt;
  BOOL fNC;
  BOOL fWide;
} DROPFILES, *LPDROPFILES;
#pragma pack(pop)
static_assert(offsetof(DROPFILES, pFiles) == 0, "DROPFILES layout");
static_assert(offsetof(DROPFILES, pt) == 4, "DROPFILES layout");
static_assert(offsetof(DROPFILES, fNC) == 12, "DROPFILES layout");
static_assert(offsetof(DROPFILES, fWide) == 16, "DROPFILES layout");
static_assert(sizeof(DROPFILES) == 20, "DROPFILES size");

// iFile 0xFFFFFFFF: the number of paths. lpszFile null: the length of path
// iFile (without the terminator). Else copies path iFile, cut to cch - 1
// characters and terminated, and returns the characters copied; 0 for an
// index out of range, a null or malformed block. Wide blocks (fWide) are read
// as this host's wchar_t and narrowed.
UINT DragQueryFileA(HDROP hDrop, UINT iFile, LPSTR lpszFile, UINT cch);
inline UINT DragQueryFile(HDROP h, UINT i, LPSTR s, UINT c) { return DragQueryFileA(h, i, s, c); }
// Frees a block that a drop gave (the same as GlobalFree).
void DragFinish(HDROP hDrop);

// Platform extension: makes a CF_HDROP block (GlobalAlloc) holding the paths,
// for the stand-in shell and tests; null when a path is empty or holds no
// room.
HGLOBAL W95CreateHDrop(const std::vector<std::string>& paths);
