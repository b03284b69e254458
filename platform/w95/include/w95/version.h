// Version information of a program of the simulated machine: the version
// block in its resource table, read with GetFileVersionInfoSize,
// GetFileVersionInfo and VerQueryValue.
//
// Host adaptation: the version block is a W95VersionBlock in the module's
// resource table (a W95ResEntry of kind W95_RT_VERSION, id 1, whose pvData
// points at it). A file's block can be read while the file is the running
// program or a library loaded in the process; GetFileVersionInfo gives the
// layer's own packed form of it, which only VerQueryValue reads.
#pragma once

#include <w95/types.h>

#include <cstddef>

#define VS_VERSION_INFO 1
#define VS_FFI_SIGNATURE 0xFEEF04BDL
#define VS_FFI_STRUCVERSION 0x00010000L
#define VS_FFI_FILEFLAGSMASK 0x0000003FL
#define VOS__WINDOWS32 0x00000004L
#define VOS_NT_WINDOWS32 0x00040004L
#define VFT_UNKNOWN 0x00000000L
#define VFT_APP 0x00000001L
#define VFT_DLL 0x00000002L

typedef struct tagVS_FIXEDFILEINFO {
  DWORD dwSignature;
  DWORD dwStrucVersion;
  DWORD dwFileVersionMS;
  DWORD dwFileVersionLS;
  DWORD dwProductVersionMS;
  DWORD dwProductVersionLS;
  DWORD dwFileFlagsMask;
  DWORD dwFileFlags;
  DWORD dwFileOS;
  DWORD dwFileType;
  DWORD dwFileSubtype;
  DWORD dwFileDateMS;
  DWORD dwFileDateLS;
} VS_FIXEDFILEINFO;

struct W95VersionString {
  const char* kszKey;    // "CompanyName", "FileVersion", ...
  const char* kszValue;
};

struct W95VersionBlock {
  DWORD dwFileVersionMS;
  DWORD dwFileVersionLS;
  DWORD dwProductVersionMS;
  DWORD dwProductVersionLS;
  DWORD dwFileType;             // VFT_APP or VFT_DLL
  const char* kszTranslation;   // the string table's language and code page, "040904b0"
  const W95VersionString* pStrings;
  size_t cStrings;
};

DWORD GetFileVersionInfoSizeA(LPCSTR lptstrFilename, LPDWORD lpdwHandle);
BOOL GetFileVersionInfoA(LPCSTR lptstrFilename, DWORD dwHandle, DWORD dwLen, LPVOID lpData);
BOOL VerQueryValueA(LPCVOID pBlock, LPCSTR lpSubBlock, LPVOID* lplpBuffer, PUINT puLen);

inline DWORD GetFileVersionInfoSize(LPCSTR f, LPDWORD h) { return GetFileVersionInfoSizeA(f, h); }
inline BOOL GetFileVersionInfo(LPCSTR f, DWORD h, DWORD n, LPVOID d) { return GetFileVersionInfoA(f, h, n, d); }
inline BOOL VerQueryValue(LPCVOID b, LPCSTR s, LPVOID* p, PUINT n) { return VerQueryValueA(b, s, p, n); }

// The packed form of a block, as GetFileVersionInfo gives it (for modules
// that want to hand out a block of their own, and for tests): the size
// needed, and the block written into out when size allows.
DWORD W95PackVersionBlock(const W95VersionBlock* block, void* out, DWORD size);
