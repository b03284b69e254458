// Audio on a changer drive: play, stop, pause, volume and status through the
// I/O engine, for drives that belong to a sub-unit.
#include <w95/assert.h>

#include <algorithm>

#include "MgrengIo.h"

// Each call here turns a drive number into a sub-unit index and passes the request to the I/O
// engine under that index. The lookup answers 0xFFFF for a drive that belongs to no sub-unit, and
// also when the engine serves no device, so the early return keeps a null m_pIoEng from being
// used. Otherwise the I/O engine's own result goes back to the caller unchanged.
u16 CManagerEng::EPlay(u16 u16Drive, u32 rbFrom, u32 rbTo) {
  u16 u16iSubUnit = PRT_ISubUnitFmDrive(u16Drive);
  if (u16iSubUnit == 0xFFFF) return eMErrNotChangerDrive;
  return m_pIoEng->EPlay(u16iSubUnit, rbFrom, rbTo);
}

u16 CManagerEng::EStop(u16 u16Drive) {
  u16 u16iSubUnit = PRT_ISubUnitFmDrive(u16Drive);
  if (u16iSubUnit == 0xFFFF) return eMErrNotChangerDrive;
  return m_pIoEng->EStop(u16iSubUnit);
}

u16 CManagerEng::EPause(u16 u16Drive) {
  u16 u16iSubUnit = PRT_ISubUnitFmDrive(u16Drive);
  if (u16iSubUnit == 0xFFFF) return eMErrNotChangerDrive;
  return m_pIoEng->EPause(u16iSubUnit);
}

u16 CManagerEng::EGetAudioVolume(u16 u16Drive, u16* pu16nVolume) {
  zAssertText(pu16nVolume, "pu16nVolume");
  u16 u16iSubUnit = PRT_ISubUnitFmDrive(u16Drive);
  if (u16iSubUnit == 0xFFFF) return eMErrNotChangerDrive;
  // Zeroed so that a port the I/O engine does not fill in counts as volume 0.
  u8 au8Channel[4] = {}, au8Volume[4] = {};
  u16 eResult = m_pIoEng->EGetAudioVolume(u16iSubUnit, &au8Channel[0], &au8Volume[0],
                                          &au8Channel[1], &au8Volume[1], &au8Channel[2],
                                          &au8Volume[2], &au8Channel[3], &au8Volume[3]);
  // The loudest of ports 0-2; port 3 is not looked at.
  if (pu16nVolume != nullptr) *pu16nVolume = std::max({au8Volume[0], au8Volume[1], au8Volume[2]});
  return eResult;
}

u16 CManagerEng::ESetAudioVolume(u16 u16Drive, u16 u16nVolume) {
  u16 u16iSubUnit = PRT_ISubUnitFmDrive(u16Drive);
  if (u16iSubUnit == 0xFFFF) return eMErrNotChangerDrive;
  // Just the low byte is passed on: 255 stays 255, but 256 becomes 0.
  u8 u8Volume = (u8)u16nVolume;
  // The arguments are channel and volume pairs for ports 0 to 3: channel 0 goes to port 0, channel
  // 1 to port 1, and the last two ports get volume 0.
  return m_pIoEng->ESetAudioVolume(u16iSubUnit, 0, u8Volume, 1, u8Volume, 0, 0, 0, 0);
}

u16 CManagerEng::EGetAudioStatus(u16 u16Drive, u16* pu16nTrack, u32* pu32rbCurrentTime,
                                 u32* pu32rbAbsTime, u16* pu16ePlayStatus, u16* pu16tEjected) {
  zAssertText(pu16nTrack, "pu16nTrack");
  zAssertText(pu32rbCurrentTime, "pu32rbCurrentTime");
  zAssertText(pu16ePlayStatus, "pu16ePlayStatus");
  zAssertText(pu16tEjected, "pu16tEjected");
  u16 u16iSubUnit = PRT_ISubUnitFmDrive(u16Drive);
  if (u16iSubUnit == 0xFFFF) return eMErrNotChangerDrive;
  // Seeded from the caller, so a value the I/O engine leaves alone is written back as it was.
  u16 u16nTrack = pu16nTrack != nullptr ? *pu16nTrack : 0;
  u16 u16ePlayStatus = pu16ePlayStatus != nullptr ? *pu16ePlayStatus : 0;
  u32 u32Flags = 0, rbTrackTime = 0, rbAbsTime = 0;
  u16 eResult = m_pIoEng->EGetAudioStatus(u16iSubUnit, &u32Flags, &u16nTrack, &rbTrackTime,
                                          &rbAbsTime, &u16ePlayStatus);
  if (pu16nTrack != nullptr) *pu16nTrack = u16nTrack;
  if (pu16ePlayStatus != nullptr) *pu16ePlayStatus = u16ePlayStatus;
  // The times and the ejected flag keep the caller's old values on failure, unlike the track and
  // play status above.
  if (eResult == 0) {
    if (pu32rbCurrentTime != nullptr) *pu32rbCurrentTime = rbTrackTime;
    if (pu32rbAbsTime != nullptr) *pu32rbAbsTime = rbAbsTime;
    if (pu16tEjected != nullptr) *pu16tEjected = (u16)(u32Flags & 1);
  }
  return eResult;
}
