// `w95 reg get|set|list`: the machine's registry for people.
#include <w95/cli.h>
#include <w95/registry.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "../w95/src/shared/escape_text.h"

namespace {

// Reads, writes and lists registry values from the command line. CmdReg cuts the key into a root
// and the rest with SplitKey and opens it; "get" then goes through ReadValue and Data, "set"
// builds the bytes for the wanted type, and "list" walks the tree with List. Quote and Data write
// values in the style of a REGEDIT4 text file, which "list" begins with that header. Failures of
// the registry go through one lambda that prints the reason and gives 1, while a wrong command
// line prints the help and gives 2.
bool SplitKey(const std::string& full, HKEY* root, std::string* rest, std::string* rootName) {
  static const struct { const char* name; const char* abbr; HKEY key; } kRoots[] = {
      {"HKEY_CLASSES_ROOT", "HKCR", HKEY_CLASSES_ROOT},
      {"HKEY_CURRENT_USER", "HKCU", HKEY_CURRENT_USER},
      {"HKEY_LOCAL_MACHINE", "HKLM", HKEY_LOCAL_MACHINE},
      {"HKEY_USERS", "HKU", HKEY_USERS},
  };
  // "HKLM\SOFTWARE\X" gives the first part "HKLM" and the rest "SOFTWARE\X". Without a backslash k
  // is npos, so the whole text is the root and the rest is empty. Short and long root names are
  // compared without regard to case, and rootName is the long form in either case.
  size_t k = full.find('\\');
  std::string first = full.substr(0, k);
  for (auto& r : kRoots)
    if (!strcasecmp(first.c_str(), r.name) || !strcasecmp(first.c_str(), r.abbr)) {
      *root = r.key;
      *rest = k == std::string::npos ? "" : full.substr(k + 1);
      *rootName = r.name;
      return true;
    }
  return false;
}

// Puts a backslash before each backslash and quote, so C:\a comes out as "C:\\a".
std::string Quote(const std::string& s) {
  std::string q = "\"";
  for (char c : s) {
    if (c == '\\' || c == '"') q += '\\';
    q += c;
  }
  return q + "\"";
}

// A string with control characters goes as hex(1):, as system.reg writes it.
bool Plain(const std::vector<BYTE>& d) {
  for (size_t i = 0; i + 1 < d.size(); ++i)
    if (d[i] < 0x20 || d[i] == 0x7F) return false;
  return true;
}

std::string Data(DWORD type, const std::vector<BYTE>& d) {
  if (type == REG_SZ && !d.empty() && d.back() == 0 && std::strlen((const char*)d.data()) + 1 == d.size() &&
      Plain(d))
    return Quote((const char*)d.data());
  char b[32];
  if (type == REG_DWORD && d.size() == 4) {
    DWORD v;
    std::memcpy(&v, d.data(), 4);
    std::snprintf(b, sizeof b, "dword:%08lx", (unsigned long)v);
    return b;
  }
  std::string s;
  if (type == REG_BINARY)
    s = "hex:";
  else {
    std::snprintf(b, sizeof b, "hex(%lx):", (unsigned long)type);
    s = b;
  }
  for (size_t i = 0; i < d.size(); ++i) {
    std::snprintf(b, sizeof b, "%s%02x", i ? "," : "", d[i]);
    s += b;
  }
  return s;
}

// Asks twice: the first call without a buffer only gives the size, the second fills the vector.
// Both must succeed for the value to count as read.
bool ReadValue(HKEY h, const char* name, DWORD* type, std::vector<BYTE>* d) {
  DWORD cb = 0;
  if (RegQueryValueExA(h, name, nullptr, type, nullptr, &cb) != ERROR_SUCCESS) return false;
  d->resize(cb);
  return RegQueryValueExA(h, name, nullptr, type, d->data(), &cb) == ERROR_SUCCESS;
}

void List(HKEY h, const std::string& name, std::string* out) {
  *out += "\n[" + name + "]\n";
  for (DWORD i = 0;; ++i) {
    char vn[16384];
    DWORD cch = sizeof vn, type = 0, cb = 0;
    if (RegEnumValueA(h, i, vn, &cch, nullptr, &type, nullptr, &cb) != ERROR_SUCCESS) break;
    std::vector<BYTE> d;
    ReadValue(h, vn, &type, &d);
    *out += (*vn ? Quote(vn) : std::string("@")) + "=" + Data(type, d) + "\n";
  }
  for (DWORD i = 0;; ++i) {
    char kn[256];
    DWORD cch = sizeof kn;
    if (RegEnumKeyExA(h, i, kn, &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    HKEY sub;
    if (RegOpenKeyExA(h, kn, 0, KEY_READ, &sub) == ERROR_SUCCESS) {
      List(sub, name + "\\" + kn, out);
      RegCloseKey(sub);
    }
  }
}

int Usage() {
  std::printf(
      "usage: w95 reg get KEY [VALUE]                 print a value (the unnamed one without VALUE)\n"
      "       w95 reg set KEY VALUE TEXT              set a string value\n"
      "       w95 reg set KEY VALUE --dword N         set a number (decimal or 0x..)\n"
      "       w95 reg set KEY VALUE --binary 01,02    set bytes\n"
      "       w95 reg list [KEY]                      print a key and everything below it\n"
      "KEY is HKEY_LOCAL_MACHINE\\... (or HKLM, HKCR, HKCU, HKU); VALUE @ is the unnamed value.\n");
  return 2;
}

int CmdReg(int argc, char** argv) {
  if (argc < 2 || !std::strcmp(argv[1], "--help")) return Usage();
  std::string sub = argv[1];
  auto fail = [](const char* what, LONG rc) {
    if (rc == ERROR_BADDB)
      std::fprintf(stderr, "w95 reg: %s\n", W95RegistryError());
    else
      std::fprintf(stderr, "w95 reg: %s (error %ld)\n", what, (long)rc);
    return 1;
  };
  if (sub == "list") {
    std::vector<std::string> keys;
    if (argc >= 3)
      keys.push_back(argv[2]);
    else
      keys = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_USERS"};
    // Printed once whole: a registry that cannot be read prints nothing.
    std::string out = "REGEDIT4\n";
    for (auto& k : keys) {
      HKEY root, h;
      std::string rest, rootName;
      if (!SplitKey(k, &root, &rest, &rootName)) return fail("unknown root key", ERROR_INVALID_PARAMETER);
      LONG rc = RegOpenKeyExA(root, rest.c_str(), 0, KEY_READ, &h);
      if (rc != ERROR_SUCCESS) return fail("cannot open the key", rc);
      List(h, rest.empty() ? rootName : rootName + "\\" + rest, &out);
      RegCloseKey(h);
    }
    std::fputs(out.c_str(), stdout);
    return 0;
  }
  if (argc < 3) return Usage();
  HKEY root, h;
  std::string rest, rootName;
  if (!SplitKey(argv[2], &root, &rest, &rootName)) return fail("unknown root key", ERROR_INVALID_PARAMETER);
  std::string value = argc >= 4 && std::strcmp(argv[3], "@") ? argv[3] : "";
  if (sub == "get") {
    LONG rc = RegOpenKeyExA(root, rest.c_str(), 0, KEY_READ, &h);
    if (rc != ERROR_SUCCESS) return fail("cannot open the key", rc);
    DWORD type = 0;
    std::vector<BYTE> d;
    bool ok = ReadValue(h, value.c_str(), &type, &d);
    RegCloseKey(h);
    if (!ok) return fail("no such value", ERROR_FILE_NOT_FOUND);
    if (type == REG_SZ && !d.empty() && d.back() == 0)
      std::printf("%s\n", w95text::EscapeText((const char*)d.data(), false).c_str());
    else
      std::printf("%s\n", Data(type, d).c_str());
    return 0;
  }
  if (sub == "set") {
    if (argc < 5) return Usage();
    DWORD type = REG_SZ;
    std::vector<BYTE> d;
    std::string a = argv[4];
    if (a == "--dword" && argc >= 6) {
      char* end = nullptr;
      unsigned long v = std::strtoul(argv[5], &end, 0);
      if (*end) return fail("not a number", ERROR_INVALID_PARAMETER);
      DWORD dw = (DWORD)v;
      type = REG_DWORD;
      d.assign((BYTE*)&dw, (BYTE*)&dw + 4);
    } else if (a == "--binary" && argc >= 6) {
      type = REG_BINARY;
      std::string hex = argv[5];
      size_t i = 0;
      while (i < hex.size()) {
        char* end = nullptr;
        unsigned long b = std::strtoul(hex.c_str() + i, &end, 16);
        if (end == hex.c_str() + i || b > 255) return fail("bad bytes", ERROR_INVALID_PARAMETER);
        d.push_back((BYTE)b);
        i = (size_t)(end - hex.c_str());
        if (i < hex.size() && hex[i] == ',') ++i;
      }
    } else if (a == "--expand" && argc >= 6) {
      type = REG_EXPAND_SZ;
      d.assign(argv[5], argv[5] + std::strlen(argv[5]) + 1);
    } else {
      d.assign(argv[4], argv[4] + std::strlen(argv[4]) + 1);
    }
    LONG rc = RegCreateKeyExA(root, rest.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr);
    if (rc != ERROR_SUCCESS) return fail("cannot create the key", rc);
    rc = RegSetValueExA(h, value.c_str(), 0, type, d.data(), (DWORD)d.size());
    RegCloseKey(h);
    if (rc != ERROR_SUCCESS) return fail("cannot set the value", rc);
    return 0;
  }
  return Usage();
}

// Nothing else here calls CmdReg; this object ties it to the word "reg".
w95cli::Verb g_reg("reg", "read and change the machine's registry", &CmdReg);

}  // namespace
