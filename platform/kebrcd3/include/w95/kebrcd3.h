// The changer's device driver, "\\.\KEBRCD3".
//
// CreateFileA("\\\\.\\KEBRCD3", ...) opens the driver in the calling process
// over the machine's changer (changer/changer.ini, changer/state); every
// DeviceIoControl with control code 1 is one request of the driver protocol,
// served under the state's lock, so several programs that hold the driver see
// one changer. The driver fails the open (ERROR_FILE_NOT_FOUND) when the
// machine has no changer.ini.
//
// Host adaptation: requests 13 (audio status) and 18 (replacement volume
// descriptor) carry a 32-bit buffer address in their parameters. A 32-bit
// field cannot hold a pointer on this 64-bit host, so the caller registers the
// buffer with W95DriverBufferHandle and puts the handle in the field; the
// driver resolves it (and checks the buffer's size) during the request. A
// handle is valid in the process that issued it until it is released; 0 is
// never issued.
#pragma once

#include <w95/types.h>

#include <cstdint>
#include <string>
#include <vector>

// The control code of every request.
#define KEBRCD3_IOCTL_REQUEST 1

// A 32-bit handle for a buffer of cb bytes, or 0 when pv is null.
DWORD W95DriverBufferHandle(void* pv, DWORD cb);
void W95DriverBufferRelease(DWORD dwHandle);
// The buffer of a handle when it holds at least cbNeed bytes, else null.
void* W95DriverBufferResolve(DWORD dwHandle, DWORD cbNeed);

namespace kebrcd3 {

// A record of one request, for tests that check the bytes an engine sends.
struct TraceRecord {
  std::vector<uint8_t> request;  // the input buffer as it came in
  std::vector<uint8_t> reply;    // the output buffer after the request
  bool ok = false;
};
// Starts recording the requests of this process (dropping older records).
void TraceStart();
// The records so far; recording goes on.
std::vector<TraceRecord> TraceTake();
void TraceStop();

// What a person does to the changer of this process's machine (W95_MACHINE).
// Slots are global slot numbers. Disc edits rewrite the slot's line of
// changer.ini; every other program notices the change at its next request
// (the slot's changed bit goes up for every open handle). Each returns false
// with the reason in *pErr.
//
// ChangerInsert: IMAGE names an image under changer/discs, or a host file
// that is copied there first (a CUE sheet with the data files it names; into
// a free folder NAME-N when a name there holds other bytes, so no image is
// overwritten). The slot must be empty and the image readable by the changer;
// otherwise nothing is written. ChangerRemove fails on an empty slot.
bool ChangerInsert(int iSlot, const std::string& image, std::string* pErr);
bool ChangerRemove(int iSlot, std::string* pErr);
bool ChangerSwap(int iSlotA, int iSlotB, std::string* pErr);
// Opens or closes the door of a changer drive (an open door stops its audio;
// the drive is not ready until the door is closed).
bool ChangerDoor(char chDrive, bool tOpen, std::string* pErr);
// Faults for tests: KIND "fn" (requests of function KEY fail), "load" (loads
// of slot KEY fail), "nodisc" (drive letter KEY reports no disc); COUNT uses
// (-1 = until cleared, 0 = clear); "audiostatus" makes sub-unit KEY report
// COUNT as its audio status byte (-1 = clear).
bool ChangerSetFault(const std::string& kind, int key, int count, std::string* pErr);
bool ChangerClearFaults(std::string* pErr);
// The changer as `w95 changer` shows it; *ptRefused (when given) says
// whether changer.ini is refused, so that no program sees the changer, and
// *pError (when given) why nothing could be shown (the state cannot be
// locked).
std::string ChangerReport(bool* ptRefused = nullptr, std::string* pError = nullptr);

// Makes the sample changer in MACHINE_DIR/changer: changer.ini and small disc
// images (data discs made with xorriso or genisoimage, audio and mixed discs
// as CUE/BIN with tones). Returns 0, or nonzero with the reason in *pErr.
int MakeSampleChanger(const std::string& machineDir, std::string* pErr);

}  // namespace kebrcd3
