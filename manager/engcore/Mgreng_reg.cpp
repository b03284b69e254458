// The system's registry settings: values of the settings key in
// HKEY_LOCAL_MACHINE (read with a default that is written back, or written)
// and the shell's play commands for audio CDs and CD audio track files.
#include <w95/assert.h>

#include <cstring>

#include "MgrengIo.h"

namespace {

const char kszSettingsKey[] = "SYSTEM\\CurrentControlSet\\Services\\ZRCMGR\\Parameters";
const char kszAudioCdPlayKey[] = "AudioCD\\shell\\play\\command";
const char kszCdafilePlayKey[] = "cdafile\\shell\\play\\command";

// Each registry member reports the last registry call's error through
// *pu32Error; a caller that passes no place gets none.
u16 EReadClassString(const char* kszKey, u8* pu8Data, u32* pu32cbData, u32* pu32Error) {
  u32 u32NoError;
  if (pu32Error == nullptr) pu32Error = &u32NoError;
  HKEY hKey = nullptr;
  LONG lResult = RegOpenKeyExA(HKEY_CLASSES_ROOT, kszKey, 0, KEY_ALL_ACCESS, &hKey);
  *pu32Error = (u32)lResult;
  if (lResult != ERROR_SUCCESS) return 0;
  DWORD dwType = REG_SZ;
  DWORD dwcb = pu32cbData != nullptr ? *pu32cbData : 0;
  lResult = RegQueryValueExA(hKey, nullptr, nullptr, &dwType, pu8Data, &dwcb);
  *pu32Error = (u32)lResult;
  if (pu32cbData != nullptr) *pu32cbData = dwcb;
  RegCloseKey(hKey);
  return lResult == ERROR_SUCCESS ? 1 : 0;
}

// Writes a value of the key (created when missing): 1 success, 0 failure.
u16 EWriteValue(HKEY hRoot, const char* kszKey, const char* kszValueName, u32 u32Type,
                const u8* pu8Data, u32 u32cbData, u32* pu32Error) {
  u32 u32NoError;
  if (pu32Error == nullptr) pu32Error = &u32NoError;
  HKEY hKey = nullptr;
  DWORD dwDisposition = 0;
  LONG lResult = RegCreateKeyExA(hRoot, kszKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hKey,
                                 &dwDisposition);
  *pu32Error = (u32)lResult;
  if (lResult != ERROR_SUCCESS) return 0;
  lResult = RegSetValueExA(hKey, kszValueName, 0, u32Type, pu8Data, u32cbData);
  *pu32Error = (u32)lResult;
  RegCloseKey(hKey);
  return lResult == ERROR_SUCCESS ? 1 : 0;
}

}  // namespace

u16 CManagerEng::EGetRegMachineValue(char* szValueName, u32 u32Type, u8* pu8Data, u32* pu32cbData,
                                     u8* pu8Default, u32 u32cbDefault, u32* pu32Error) {
  u32 u32NoError;
  if (pu32Error == nullptr) pu32Error = &u32NoError;
  HKEY hKey = nullptr;
  LONG lResult = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kszSettingsKey, 0, KEY_ALL_ACCESS, &hKey);
  *pu32Error = (u32)lResult;
  if (lResult != ERROR_SUCCESS) return 0;

  u32 u32cbBuffer = pu32cbData != nullptr ? *pu32cbData : 0;
  DWORD dwType = u32Type;
  DWORD dwcb = u32cbBuffer;
  lResult = RegQueryValueExA(hKey, szValueName, nullptr, &dwType, pu8Data, &dwcb);
  *pu32Error = (u32)lResult;
  if (lResult == ERROR_SUCCESS) {
    if (pu32cbData != nullptr) *pu32cbData = dwcb;
    RegCloseKey(hKey);
    return 1;
  }
  if (lResult == ERROR_MORE_DATA) {
    // The value exists but does not fit: it is not the default's to
    // replace. The caller learns the size it needs and gets no data.
    if (pu32cbData != nullptr) *pu32cbData = dwcb;
    RegCloseKey(hKey);
    return 0;
  }

  if (pu8Default != nullptr) {
    lResult = RegSetValueExA(hKey, szValueName, 0, u32Type, pu8Default, u32cbDefault);
    *pu32Error = lResult == ERROR_SUCCESS ? 0 : (u32)GetLastError();
    // The default is copied as a string: up to its first zero byte, bounded
    // by its own size and by the caller's buffer, then one zero byte.
    u32 u32cbCopy = u32cbDefault < u32cbBuffer ? u32cbDefault : u32cbBuffer;
    if (pu8Data != nullptr && u32cbCopy > 0) {
      u32 i = 0;
      for (; i + 1 < u32cbCopy && pu8Default[i] != 0; i++) pu8Data[i] = pu8Default[i];
      pu8Data[i] = 0;
    }
  }
  RegCloseKey(hKey);
  return 1;
}

u16 CManagerEng::ESetRegMachineValue(char* szValueName, u32 u32Type, u8* pu8Data, u32 u32cbData,
                                     u32* pu32Error) {
  return EWriteValue(HKEY_LOCAL_MACHINE, kszSettingsKey, szValueName, u32Type, pu8Data, u32cbData,
                     pu32Error);
}

u16 CManagerEng::EGetRegClassAudioString(u8* pu8Data, u32* pu32cbData, u32* pu32Error) {
  return EReadClassString(kszAudioCdPlayKey, pu8Data, pu32cbData, pu32Error);
}

u16 CManagerEng::ESetRegClassAudioString(u8* pu8Data, u32 u32cbData, u32* pu32Error) {
  return EWriteValue(HKEY_CLASSES_ROOT, kszAudioCdPlayKey, nullptr, REG_SZ, pu8Data, u32cbData,
                     pu32Error);
}

u16 CManagerEng::EGetRegClassCdafile(u8* pu8Data, u32* pu32cbData, u32* pu32Error) {
  return EReadClassString(kszCdafilePlayKey, pu8Data, pu32cbData, pu32Error);
}

u16 CManagerEng::ESetRegClassCdafile(u8* pu8Data, u32 u32cbData, u32* pu32Error) {
  return EWriteValue(HKEY_CLASSES_ROOT, kszCdafilePlayKey, nullptr, REG_SZ, pu8Data, u32cbData,
                     pu32Error);
}
