// The registry of the simulated machine: HKEY_LOCAL_MACHINE,
// HKEY_CLASSES_ROOT, HKEY_CURRENT_USER and HKEY_USERS kept in the machine's
// system.reg, a REGEDIT4 text that a person can read and edit.
//
// Every change rewrites the file atomically (temporary file, then rename)
// under an exclusive lock on system.reg.lock, after reading the newest file,
// so two processes writing at once lose nothing. Each call reloads the file
// when it changed (inode, size and modification time); since the file is
// only ever replaced by a rename, a reader never sees half a file and takes
// no lock. A malformed file is reported once with its line (standard
// error and log/debug.log); calls then fail with ERROR_BADDB and the file is
// never overwritten. W95RegistryError() gives the text of the report.
//
// Host adaptations: key handles are small integers above 0x100; a key that
// another process deleted gives ERROR_KEY_DELETED. Security attributes and
// classes are accepted and ignored.
#pragma once

#include <w95/types.h>
#include <w95/kernel.h>

typedef DWORD REGSAM;
typedef LONG LSTATUS;

#define HKEY_CLASSES_ROOT ((HKEY)(ULONG_PTR)0x80000000UL)
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)0x80000001UL)
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)0x80000002UL)
#define HKEY_USERS ((HKEY)(ULONG_PTR)0x80000003UL)

#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_DWORD_LITTLE_ENDIAN 4
#define REG_DWORD_BIG_ENDIAN 5
#define REG_LINK 6
#define REG_MULTI_SZ 7

#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_NOTIFY 0x0010
#define KEY_CREATE_LINK 0x0020
#define KEY_READ 0x20019
#define KEY_WRITE 0x20006
#define KEY_EXECUTE 0x20019
#define KEY_ALL_ACCESS 0xF003F

#define REG_OPTION_NON_VOLATILE 0x0
#define REG_OPTION_VOLATILE 0x1
#define REG_CREATED_NEW_KEY 0x1
#define REG_OPENED_EXISTING_KEY 0x2

#ifndef ERROR_KEY_DELETED
#define ERROR_KEY_DELETED 1018L
#endif

// Standard semantics: ERROR_SUCCESS, ERROR_FILE_NOT_FOUND for a missing key or
// value, ERROR_MORE_DATA with the needed size in *lpcbData when the buffer is
// too small (a NULL data pointer just gives the size), ERROR_ACCESS_DENIED
// for a change through a key opened without write access, ERROR_NO_MORE_ITEMS
// at the end of an enumeration, ERROR_BADDB when system.reg is malformed,
// ERROR_INVALID_HANDLE for a bad key.
LONG RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);
LONG RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass, DWORD dwOptions,
                     REGSAM samDesired, LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,
                     LPDWORD lpdwDisposition);
LONG RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                      LPDWORD lpcbData);
LONG RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                    DWORD cbData);
LONG RegDeleteValueA(HKEY hKey, LPCSTR lpValueName);
// Deletes a key with everything below it.
LONG RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey);
LONG RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                   LPSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime);
LONG RegEnumKeyA(HKEY hKey, DWORD dwIndex, LPSTR lpName, DWORD cchName);
LONG RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName, LPDWORD lpReserved,
                   LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);
LONG RegCloseKey(HKEY hKey);
LONG RegFlushKey(HKEY hKey);
// The old forms: the unnamed value of a key, as REG_SZ.
LONG RegOpenKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult);
LONG RegCreateKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult);
LONG RegSetValueA(HKEY hKey, LPCSTR lpSubKey, DWORD dwType, LPCSTR lpData, DWORD cbData);
LONG RegQueryValueA(HKEY hKey, LPCSTR lpSubKey, LPSTR lpData, PLONG lpcbData);

inline LONG RegOpenKeyEx(HKEY a, LPCSTR b, DWORD c, REGSAM d, PHKEY e) { return RegOpenKeyExA(a, b, c, d, e); }
inline LONG RegCreateKeyEx(HKEY a, LPCSTR b, DWORD c, LPSTR d, DWORD e, REGSAM f, LPSECURITY_ATTRIBUTES g,
                           PHKEY h, LPDWORD i) {
  return RegCreateKeyExA(a, b, c, d, e, f, g, h, i);
}
inline LONG RegQueryValueEx(HKEY a, LPCSTR b, LPDWORD c, LPDWORD d, LPBYTE e, LPDWORD f) {
  return RegQueryValueExA(a, b, c, d, e, f);
}
inline LONG RegSetValueEx(HKEY a, LPCSTR b, DWORD c, DWORD d, const BYTE* e, DWORD f) {
  return RegSetValueExA(a, b, c, d, e, f);
}
inline LONG RegDeleteValue(HKEY a, LPCSTR b) { return RegDeleteValueA(a, b); }
inline LONG RegDeleteKey(HKEY a, LPCSTR b) { return RegDeleteKeyA(a, b); }
inline LONG RegEnumKeyEx(HKEY a, DWORD b, LPSTR c, LPDWORD d, LPDWORD e, LPSTR f, LPDWORD g, PFILETIME h) {
  return RegEnumKeyExA(a, b, c, d, e, f, g, h);
}
inline LONG RegEnumKey(HKEY a, DWORD b, LPSTR c, DWORD d) { return RegEnumKeyA(a, b, c, d); }
inline LONG RegEnumValue(HKEY a, DWORD b, LPSTR c, LPDWORD d, LPDWORD e, LPDWORD f, LPBYTE g, LPDWORD h) {
  return RegEnumValueA(a, b, c, d, e, f, g, h);
}
inline LONG RegOpenKey(HKEY a, LPCSTR b, PHKEY c) { return RegOpenKeyA(a, b, c); }
inline LONG RegCreateKey(HKEY a, LPCSTR b, PHKEY c) { return RegCreateKeyA(a, b, c); }
inline LONG RegSetValue(HKEY a, LPCSTR b, DWORD c, LPCSTR d, DWORD e) { return RegSetValueA(a, b, c, d, e); }
inline LONG RegQueryValue(HKEY a, LPCSTR b, LPSTR c, PLONG d) { return RegQueryValueA(a, b, c, d); }

// The report of a malformed system.reg ("system.reg line 7: ..."), or "" when
// the file is sound.
const char* W95RegistryError();
