// The simulated changer: changer.ini (hardware and discs) and changer/state
// (what the hardware is doing), shared by every process of the machine. Each
// operation takes the state file's lock, reads the state and the configuration
// afresh, acts, and writes the state back, so every program that holds the
// driver sees one changer.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "config.h"
#include "disc.h"

namespace kebrcd3 {

// SCSI-2 audio status codes of the current-position data.
enum : uint8_t {
  keAudioNone = 0x00,
  keAudioPlaying = 0x11,
  keAudioPaused = 0x12,
  keAudioCompleted = 0x13,
  keAudioError = 0x14,
  keAudioNoStatus = 0x15,
};

struct AudioState {
  uint8_t u8Status = keAudioNoStatus;  // as stored; "playing" turns into completed when the end is passed
  uint32_t iFrom = 0;                  // frame where the play (or resumed play) started
  uint32_t iTo = 0;                    // frame where it ends (exclusive)
  uint64_t msStart = 0;                // machine clock when it started
  uint32_t iPos = 0;                   // position while not playing
  uint32_t iEmitted = 0;               // frames written to the audio sink so far
};

struct DriveState {
  int iSlot = -1;  // global slot whose disc is in the drive, -1 = none
  bool tDoorOpen = false;
  AudioState audio;
  uint8_t au8Ports[8] = {1, 255, 2, 255, 0, 0, 0, 0};
};

struct SlotState {
  uint64_t u64Gen = 0;       // changes whenever the slot's disc changes
  std::string ident;         // identity of the disc last seen in the slot
  std::vector<uint8_t> label;  // replacement volume descriptor (2048 bytes) or empty
  uint32_t u32LabelSector = 16;
  uint32_t u32LabelDataStart = 0;
};

struct State {
  std::vector<int> aiCurrent;  // per device: slot now loaded, within the device
  std::vector<DriveState> drives;
  std::map<int, SlotState> slots;
  uint64_t u64NextGen = 1;
  // Faults for tests: remaining failures (-1 = always).
  std::map<int, int> failFn;    // by function number
  std::map<int, int> failLoad;  // by global slot
  std::map<char, int> noDisc;   // by drive letter: the drive reports no disc
  std::map<int, int> audioByte; // by sub-unit: the audio status byte reported instead
};

std::string SerializeState(const State& s);
// Parses a state file; unknown or malformed lines are skipped (the state is
// the driver's own file and a damaged one must not stop the changer).
State ParseState(const std::string& text);

// Position of the audio play at a time; turns a play that passed its end into
// "completed" at the end position.
void AudioAt(const AudioState& a, uint64_t msNow, uint8_t* pu8Status, uint32_t* piPos);

class Changer {
 public:
  // The changer of the machine folder DIR.
  explicit Changer(std::string machineDir);
  // The changer of this process's machine (W95_MACHINE).
  static Changer& Current();
  static std::string MachineDir();

  const std::string& Dir() const { return m_dir; }  // DIR/changer
  bool Exists() const;                               // changer.ini is there

  struct Ctx {
    Config& cfg;
    State& state;
    Changer& changer;
    uint64_t msNow;
    bool tDirty = false;
    // The disc image of a global slot, or null (empty slot or bad image;
    // *pError then says why).
    const DiscImage* Disc(int iSlot, std::string* pError = nullptr);
    // The same, held: it stays readable after the lock is let go.
    std::shared_ptr<const DiscImage> DiscRef(int iSlot, std::string* pError = nullptr);
    // The disc in a sub-unit's drive, or null when the drive has none or
    // cannot read it now (door open, fault).
    const DiscImage* DriveDisc(int iSubUnit);
    // Takes one use of a fault counter; true when the request is to fail.
    bool Fault(std::map<int, int>& m, int key);
    bool FaultNoDisc(char letter);
  };
  // Runs FN under the state lock. Returns false when the changer does not exist
  // or its state cannot be locked.
  bool Locked(const std::function<void(Ctx&)>& fn);

  // True when changer.ini gives a sub-unit this drive letter (no state lock:
  // the kernel asks this for every drive letter it resolves).
  bool HasDriveLetter(char chLetter);

  // Disc of a configured entry, cached per process by file identity.
  std::shared_ptr<const DiscImage> OpenDisc(const std::string& entry, std::string* pError);
  std::string DiscPath(const std::string& entry) const;

  // Appends a line to the machine's log/changer.log (kept below 1 MB, the
  // older lines in changer.log.1): every request with its result, bad images.
  void Log(const std::string& line);

  // Configuration errors of the last read, for `w95 changer`.
  std::vector<std::string> ConfigErrors();

  static uint64_t NowMs();

  // Called (outside the lock) after a request that found a slot's disc
  // changed or gone: the cache drops the copies no slot holds.
  static void SetPruneHook(void (*pfn)(Changer&));

 private:
  bool LockedOnce(const std::function<void(Ctx&)>& fn);
  // Reads changer.ini again when it changed; false when it is missing.
  bool RefreshConfig();
  void Sync(Config& cfg, State& st);
  std::string Ident(const std::string& entry) const;
  void EmitAudio(Ctx& c);

  std::string m_dir;
  std::mutex m_mu;
  struct Cached {
    std::string ident;
    std::shared_ptr<const DiscImage> disc;
    std::string error;
  };
  std::map<std::string, Cached> m_discs;
  std::string m_cfgIdent;
  Config m_cfg;
  std::vector<std::string> m_reported;  // errors already logged
  bool m_tPrune = false;                 // a disc left a slot: its copy may go
};

}  // namespace kebrcd3
