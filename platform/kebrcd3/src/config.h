// changer/changer.ini: the changer's hardware and the discs in its slots, a
// text a person reads and edits:
//
//   [changer]
//   mode = device          ; device, slot or onedrive: how slots map to drives
//   drives = E             ; drive letters of the sub-units, in order
//   audio = none           ; none, or wav:FILE (under changer/) for CD audio
//
//   [device 0]
//   name = Sample Changer
//   slots = 6
//   cartridges = 0         ; 0 = loose discs
//   slot 0 = data1.iso     ; an image under changer/discs, or empty
//
// Malformed lines are reported with the file name and line and skipped; a
// slot whose line is malformed holds no disc. A hardware description that
// cannot be served refuses the whole changer (Config::tRefused).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kebrcd3 {

enum : int { keModePerDevice = 0, keModePerSlot = 1, keModeOneDrive = 2 };

constexpr int kMaxDevices = 16;
constexpr int kMaxSlotsPerDevice = 1000;
constexpr int kMaxSubUnits = 26;  // the reply of the configuration request has room for 26

struct DeviceConfig {
  std::string name;
  int cSlots = 0;
  int cCartridges = 0;
  std::vector<std::string> discs;  // per slot: image path relative to changer/discs, or empty
  std::vector<int> anDiscLine;      // line of each slot's entry, 0 when none
};

struct Config {
  int eMode = keModePerDevice;
  std::vector<char> drives;  // drive letter of each sub-unit
  std::vector<DeviceConfig> devices;
  std::string audioSink;     // "" = none, else a file under changer/
  std::vector<std::string> errors;
  // The hardware it describes cannot be served (a drive letter that is not a
  // letter, taken twice or a machine drive's, a device without 1-1000 slots,
  // drive letters that do not fit the mode): no program sees the changer
  // until changer.ini is mended.
  bool tRefused = false;
  int TotalSlots() const;
  int FirstSlot(int iDevice) const;
  // Device of a global slot, or -1.
  int DeviceOfSlot(int iSlot) const;
};

// Parses the text of changer.ini; NAME is used in the messages.
// MACHINE_LETTERS are the upper-case letters of the machine's own drives,
// which no changer drive may take.
Config ParseConfig(const std::string& text, const std::string& name, const std::string& machineLetters = "");

// A disc entry names an image under changer/discs: no absolute path, no "."
// or ".." part, no drive.
bool SafeDiscName(const std::string& s);

// Rewrites the entry of one slot in the text of changer.ini (the line is
// replaced, or added to the device's section), keeping everything else as
// the person wrote it. False when the device section is missing.
bool SetSlotDisc(std::string* pText, int iDevice, int iSlotInDevice, const std::string& disc);

}  // namespace kebrcd3
