// Basic Win32 types and constants as the system's code uses them.
//
// Host adaptation: this layer runs on 64-bit Linux. Types that Win32 defines as
// 32-bit (LONG, DWORD, UINT) stay 32-bit so that packed records keep their
// sizes; types that carry pointers (WPARAM, LPARAM, LRESULT, handles) are
// pointer-sized.
#pragma once

#include <cstddef>
#include <cstdint>

// An int rather than C++ bool, so it fills four bytes in a record: DROPFILES relies on this for
// fWide to fall at offset 16, right after fNC at 12.
typedef int BOOL;
typedef unsigned char BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
// Built on int32_t because long is 64 bits wide on 64-bit Linux and would stretch each record that
// holds a LONG.
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef unsigned int UINT;
typedef int INT;
typedef short SHORT;
typedef unsigned short USHORT;
typedef char CHAR;
typedef unsigned char UCHAR;
typedef wchar_t WCHAR;
typedef float FLOAT;
typedef void VOID;
typedef void* PVOID;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef char* PSTR;
typedef const char* PCSTR;
typedef BOOL* LPBOOL;
typedef BYTE* LPBYTE;
typedef WORD* LPWORD;
typedef DWORD* LPDWORD;
typedef LONG* LPLONG;
typedef DWORD* PDWORD;
typedef LONG* PLONG;
typedef UINT* PUINT;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
// Unsigned, while LPARAM and LRESULT are signed: widening a negative 32-bit value keeps its sign
// in those two, but here it becomes a huge positive number.
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef uintptr_t UINT_PTR;
typedef intptr_t INT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef uintptr_t DWORD_PTR;
typedef WORD ATOM;
typedef DWORD COLORREF;
// Must stay signed and 32 bits wide: SUCCEEDED and FAILED test only the sign, and 0x80004005
// counts as a failure because its top bit makes it negative.
typedef LONG HRESULT;

typedef void* HANDLE;
typedef HANDLE* PHANDLE;
typedef HANDLE* LPHANDLE;

// Gives each handle its own pointer type, so passing an HMENU where an HWND is expected does not
// compile. Any of them still converts to HANDLE implicitly; the way back needs a cast.
#define W95_DECLARE_HANDLE(name) \
  struct name##__ { int unused; }; \
  typedef struct name##__* name
W95_DECLARE_HANDLE(HWND);
W95_DECLARE_HANDLE(HINSTANCE);
W95_DECLARE_HANDLE(HKEY);
W95_DECLARE_HANDLE(HMENU);
W95_DECLARE_HANDLE(HICON);
W95_DECLARE_HANDLE(HDC);
W95_DECLARE_HANDLE(HFONT);
W95_DECLARE_HANDLE(HPEN);
W95_DECLARE_HANDLE(HBRUSH);
W95_DECLARE_HANDLE(HBITMAP);
W95_DECLARE_HANDLE(HRGN);
// The trailing underscore leaves the plain name free for the void* typedef below, which accepts an
// HFONT, HPEN or HBRUSH without a cast.
W95_DECLARE_HANDLE(HGDIOBJ_);
W95_DECLARE_HANDLE(HRSRC);
W95_DECLARE_HANDLE(HGLOBAL_);
W95_DECLARE_HANDLE(HDROP);
W95_DECLARE_HANDLE(HPROPSHEETPAGE);
typedef void* HGDIOBJ;
// The same type as HICON, so overloads cannot tell the two apart; W95IsCursor does so at run time.
typedef HICON HCURSOR;
typedef HINSTANCE HMODULE;
typedef void* HGLOBAL;
typedef void* HLOCAL;
typedef HKEY* PHKEY;

#define WINAPI
#define APIENTRY
#define CALLBACK
#define PASCAL
#define FAR
#define NEAR
#define far
#define near
#define CONST const
#define IN
#define OUT
#define OPTIONAL

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define MAX_PATH 260

// All bits set, widened through intptr_t to the full pointer. It is not null, so a null test does
// not catch it.
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)

#define LOWORD(l) ((WORD)(((DWORD_PTR)(l)) & 0xffff))
// Takes bits 16 to 31 only, even of a 64-bit argument: 0x12345678 gives 0x1234. The result is
// unsigned, so a packed negative coordinate must be cast to short.
#define HIWORD(l) ((WORD)((((DWORD_PTR)(l)) >> 16) & 0xffff))
#define LOBYTE(w) ((BYTE)(((DWORD_PTR)(w)) & 0xff))
#define HIBYTE(w) ((BYTE)((((DWORD_PTR)(w)) >> 8) & 0xff))
#define MAKEWORD(a, b) ((WORD)(((BYTE)(((DWORD_PTR)(a)) & 0xff)) | ((WORD)((BYTE)(((DWORD_PTR)(b)) & 0xff))) << 8))
#define MAKELONG(a, b) ((LONG)(((WORD)(((DWORD_PTR)(a)) & 0xffff)) | ((DWORD)((WORD)(((DWORD_PTR)(b)) & 0xffff))) << 16))
// The DWORD step prevents sign extension: MAKELONG(0, 0x8000) is negative, yet the result here is
// 0x80000000 with the upper 32 bits zero.
#define MAKELPARAM(l, h) ((LPARAM)(DWORD)MAKELONG(l, h))
#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)MAKELONG(l, h))
#define MAKELRESULT(l, h) ((LRESULT)(DWORD)MAKELONG(l, h))
// Red is the lowest byte: RGB(0x11, 0x22, 0x33) is 0x00332211. W95ResIcon pixels hold red and blue
// the other way round, so copying between them needs a swap.
#define RGB(r, g, b) ((COLORREF)(((BYTE)(r) | ((WORD)((BYTE)(g)) << 8)) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(rgb) (LOBYTE(rgb))
#define GetGValue(rgb) (LOBYTE(((WORD)(rgb)) >> 8))
#define GetBValue(rgb) (LOBYTE((rgb) >> 16))
// Keeps the low 16 bits as a fake pointer, 5001 becoming 0x1389. It must never be dereferenced;
// test with IS_INTRESOURCE first, which is also true for null.
#define MAKEINTRESOURCE(i) ((LPSTR)((ULONG_PTR)((WORD)(i))))
#define IS_INTRESOURCE(p) ((((ULONG_PTR)(p)) >> 16) == 0)

typedef struct tagPOINT { LONG x; LONG y; } POINT, *PPOINT, *LPPOINT;
typedef struct tagSIZE { LONG cx; LONG cy; } SIZE, *PSIZE, *LPSIZE;
typedef struct tagRECT { LONG left; LONG top; LONG right; LONG bottom; } RECT, *PRECT, *LPRECT;
typedef const RECT* LPCRECT;

typedef struct _FILETIME { DWORD dwLowDateTime; DWORD dwHighDateTime; } FILETIME, *PFILETIME, *LPFILETIME;
typedef struct _SYSTEMTIME {
  // The day of the week sits between month and day, which matters when filling the record by
  // position.
  WORD wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds;
} SYSTEMTIME, *LPSYSTEMTIME;

// Win32 error codes (GetLastError) used by the layer and the system.
#define ERROR_SUCCESS 0L
#define NO_ERROR 0L
#define ERROR_INVALID_FUNCTION 1L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_TOO_MANY_OPEN_FILES 4L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_BAD_FORMAT 11L
#define ERROR_INVALID_DATA 13L
// HRESULT_FROM_WIN32 turns this 14 into 0x8007000E, the value of E_OUTOFMEMORY;
// ERROR_NOT_ENOUGH_MEMORY gives a different HRESULT.
#define ERROR_OUTOFMEMORY 14L
#define ERROR_INVALID_DRIVE 15L
#define ERROR_CURRENT_DIRECTORY 16L
#define ERROR_NO_MORE_FILES 18L
#define ERROR_WRITE_PROTECT 19L
#define ERROR_NOT_READY 21L
#define ERROR_CRC 23L
#define ERROR_SEEK 25L
#define ERROR_WRITE_FAULT 29L
#define ERROR_READ_FAULT 30L
#define ERROR_GEN_FAILURE 31L
#define ERROR_SHARING_VIOLATION 32L
#define ERROR_LOCK_VIOLATION 33L
#define ERROR_HANDLE_EOF 38L
#define ERROR_HANDLE_DISK_FULL 39L
#define ERROR_NOT_SUPPORTED 50L
#define ERROR_FILE_EXISTS 80L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_BROKEN_PIPE 109L
#define ERROR_DISK_FULL 112L
#define ERROR_CALL_NOT_IMPLEMENTED 120L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_INVALID_NAME 123L
#define ERROR_MOD_NOT_FOUND 126L
#define ERROR_PROC_NOT_FOUND 127L
#define ERROR_DIR_NOT_EMPTY 145L
#define ERROR_BAD_PATHNAME 161L
#define ERROR_BUSY 170L
#define ERROR_ALREADY_EXISTS 183L
#define ERROR_BAD_EXE_FORMAT 193L
#define ERROR_FILENAME_EXCED_RANGE 206L
#define ERROR_MORE_DATA 234L
// Marks the normal end of a registry enumeration, so a loop should stop on it without reporting a
// failure.
#define ERROR_NO_MORE_ITEMS 259L
#define ERROR_INVALID_WINDOW_HANDLE 1400L
#define ERROR_INVALID_MENU_HANDLE 1401L
#define ERROR_CLASS_ALREADY_EXISTS 1410L
#define ERROR_CLASS_DOES_NOT_EXIST 1411L
#define ERROR_TIMEOUT 1460L
#define ERROR_BADDB 1009L
#define ERROR_BADKEY 1010L
#define ERROR_CANTOPEN 1011L
#define ERROR_CANTREAD 1012L
#define ERROR_CANTWRITE 1013L
#define ERROR_REGISTRY_CORRUPT 1015L
