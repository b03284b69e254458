// The registry's data and its REGEDIT4 text form (not a public header).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace w95reg {

struct Value {
  std::string name;  // "" is the unnamed (default) value
  unsigned long type = 0;
  std::string data;  // the bytes as stored
};

struct Key {
  std::string name;
  std::vector<Value> values;
  std::vector<std::unique_ptr<Key>> subkeys;

  Key* Sub(std::string_view n) const;  // without case
  Key* MakeSub(std::string_view n);     // finds or adds
  bool RemoveSub(std::string_view n);
  Value* Val(std::string_view n);
  bool RemoveVal(std::string_view n);
  void SetVal(std::string_view n, unsigned long type, std::string data);
};

// The roots in the order of the file: HKEY_CLASSES_ROOT, HKEY_CURRENT_USER,
// HKEY_LOCAL_MACHINE, HKEY_USERS.
constexpr int kRoots = 4;
extern const char* const kRootNames[kRoots];
int RootIndex(std::string_view name);  // full names and HKCR/HKCU/HKLM/HKU; -1 when none

struct Hive {
  Key roots[kRoots];
};

// Parses a REGEDIT4 text into *out. On a malformed text returns false with
// *pErr "line N: what is wrong" and leaves *out unspecified.
bool Parse(std::string_view text, Hive* out, std::string* pErr);
// The REGEDIT4 text of a hive; Parse gives back the same hive.
std::string Write(const Hive& hive);
// One key with its values and subkeys, in the same form (for `w95 reg list`).
void WriteKey(const Key& key, const std::string& fullName, std::string* out);

}  // namespace w95reg
