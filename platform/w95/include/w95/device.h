// Devices opened as "\\.\NAME" by CreateFileA and driven by DeviceIoControl.
// A module registers the name with a function that makes a device object for
// each open; CloseHandle deletes the object. Names compare without case.
//
//   static W95Device* OpenChanger(const char*) { return new CChangerDevice; }
//   static bool reg = (W95RegisterDevice("KEBRCD3", &OpenChanger), true);
//
// Registration may run from static initialisers of libw95.so: the table is
// made on first use.
#pragma once

#include <w95/types.h>

struct W95Device {
  virtual ~W95Device();
  // The DeviceIoControl request; returns TRUE or FALSE with SetLastError.
  virtual BOOL IoControl(DWORD dwCode, void* pIn, DWORD cbIn, void* pOut, DWORD cbOut, DWORD* pcbReturned) = 0;
};

// Returns a new device object, or NULL with SetLastError (CreateFileA then
// fails with that error, ERROR_FILE_NOT_FOUND when none was set).
typedef W95Device* (*W95DeviceOpen)(const char* kszName);
void W95RegisterDevice(const char* kszName, W95DeviceOpen pfnOpen);
// The device object behind an open device handle, or NULL.
W95Device* W95DeviceFromHandle(HANDLE hDevice);
