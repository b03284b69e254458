// `w95 machine init|show` and `w95 install`.
#include <w95/cli.h>
#include <w95/drives.h>
#include <w95/machine.h>
#include <w95/registry.h>
#include <w95/windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "../w95/src/shared/escape_text.h"

namespace fs = std::filesystem;

namespace {

void PrintValue(const char* name, DWORD type, const BYTE* data, DWORD cb) {
  std::printf("    %-24s ", *name ? name : "@");
  if ((type == REG_SZ || type == REG_EXPAND_SZ) && cb > 0 && data[cb - 1] == 0) {
    std::printf("\"%s\"\n", w95text::EscapeText((const char*)data, false).c_str());
  } else if (type == REG_DWORD && cb == 4) {
    DWORD v;
    std::memcpy(&v, data, 4);
    std::printf("dword %lu\n", (unsigned long)v);
  } else {
    std::printf("type %lu:", (unsigned long)type);
    for (DWORD i = 0; i < cb; ++i) std::printf(" %02x", data[i]);
    std::printf("\n");
  }
}

// A key that cannot be opened gets a "missing" line and does not stop the report, as on a machine
// where nothing is installed yet.
void ShowKey(HKEY root, const char* rootName, const char* path) {
  HKEY h;
  if (RegOpenKeyExA(root, path, 0, KEY_READ, &h) != ERROR_SUCCESS) {
    std::printf("  %s\\%s: missing\n", rootName, path);
    return;
  }
  std::printf("  %s\\%s\n", rootName, path);
  for (DWORD i = 0;; ++i) {
    char name[256];
    // The call reads both sizes as room and overwrites them with lengths, so they are set again
    // for each value.
    DWORD cch = sizeof name, type = 0;
    BYTE data[1024];
    DWORD cb = sizeof data;
    LONG rc = RegEnumValueA(h, i, name, &cch, nullptr, &type, data, &cb);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc == ERROR_SUCCESS) PrintValue(name, type, data, cb);
  }
  RegCloseKey(h);
}

int Show() {
  const std::string& dir = W95MachineDir();
  std::printf("machine %s\n", dir.c_str());
  if (!fs::is_directory(dir)) {
    std::printf("  (no machine here: make one with `w95 machine init %s`)\n", dir.c_str());
    return 1;
  }
  std::printf("drives:\n");
  DWORD mask = GetLogicalDrives();
  for (int i = 0; i < 26; ++i) {
    if (!(mask & (1u << i))) continue;
    W95DriveInfo info;
    W95GetDriveInfo((char)('A' + i), &info);
    static const char* const kTypes[] = {"unknown", "none", "removable", "fixed", "remote", "cd-rom", "ram"};
    std::printf("  %c: %-8s %s%s%s%s\n", 'A' + i, kTypes[info.driveType < 7 ? info.driveType : 0],
                info.fReady ? info.hostRoot : "(not ready)", info.fReadOnly ? " read-only" : "",
                info.fHasLabel ? " label " : "", info.fHasLabel ? w95text::EscapeText(info.label, false).c_str() : "");
  }
  char install[MAX_PATH] = "";
  HKEY h;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\ZRCMGR\\Parameters", 0, KEY_READ,
                    &h) == ERROR_SUCCESS) {
    DWORD cb = sizeof install;
    if (RegQueryValueExA(h, "Install", nullptr, nullptr, (LPBYTE)install, &cb) != ERROR_SUCCESS) install[0] = 0;
    install[sizeof install - 1] = 0;
    RegCloseKey(h);
  }
  if (*install) {
    std::printf("install directory %s:\n", w95text::EscapeText(install, false).c_str());
    WIN32_FIND_DATAA fd;
    std::string pattern = std::string(install) + "\\*.*";
    HANDLE f = FindFirstFileA(pattern.c_str(), &fd);
    if (f != INVALID_HANDLE_VALUE) {
      do {
        if (fd.cFileName[0] == '.') continue;
        std::printf("  %-16s %10lu%s\n", w95text::EscapeText(fd.cFileName, false).c_str(), (unsigned long)fd.nFileSizeLow,
                    (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? " <DIR>" : "");
      } while (FindNextFileA(f, &fd));
      FindClose(f);
    }
  } else {
    std::printf("the system is not installed (`w95 install BUILD_DIR`)\n");
  }
  std::printf("registry (system.reg):\n");
  if (*W95RegistryError()) std::printf("  MALFORMED: %s\n", w95text::EscapeText(W95RegistryError(), false).c_str());
  ShowKey(HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE", "SYSTEM\\CurrentControlSet\\Services\\ZRCMGR\\Parameters");
  ShowKey(HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT", "AudioCD\\shell\\play\\command");
  ShowKey(HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT", "cdafile\\shell\\play\\command");
  W95ClockMode mode = W95ClockGetMode();
  std::printf("clock: %s, %llu ms\n", mode == kW95ClockReal ? "real" : mode == kW95ClockAuto ? "auto" : "virtual",
              (unsigned long long)W95ClockNowMs());
  for (const char* sub : {"changer", "desktop", "log"})
    if (fs::is_directory(dir + "/" + sub)) {
      std::printf("%s/:", sub);
      for (auto& e : fs::directory_iterator(dir + "/" + sub))
        std::printf(" %s", w95text::EscapeText(e.path().filename().string(), false).c_str());
      std::printf("\n");
    }
  return 0;
}

int CmdMachine(int argc, char** argv) {
  if (argc < 2 || !std::strcmp(argv[1], "--help")) {
    std::printf(
        "usage: w95 machine init [DIR] [--sample]   make a machine folder (default: W95_MACHINE)\n"
        "       w95 machine show                    what the machine holds\n");
    return argc < 2 ? 2 : 0;
  }
  std::string sub = argv[1];
  if (sub == "init") {
    bool fSample = false;
    std::string dir;
    for (int i = 2; i < argc; ++i) {
      if (!std::strcmp(argv[i], "--sample"))
        fSample = true;
      else if (dir.empty())
        dir = argv[i];
      else {
        std::fprintf(stderr, "w95 machine init: unexpected '%s'\n", argv[i]);
        return 2;
      }
    }
    if (dir.empty()) dir = W95MachineDir();
    // The sample changer would replace the changer of a machine that has one.
    std::error_code ec;
    if (fSample && fs::exists(fs::path(dir) / "changer" / "changer.ini", ec)) {
      std::fprintf(stderr,
                   "w95 machine init: %s has a changer already (changer/changer.ini), which --sample "
                   "would replace; nothing changed\n",
                   w95text::EscapeText(dir).c_str());
      return 1;
    }
    std::string err;
    if (W95MachineInit(dir.c_str(), fSample, &err) != 0) {
      std::fprintf(stderr, "w95 machine init: %s\n", err.c_str());
      return 1;
    }
    std::printf("machine ready at %s%s\n", dir.c_str(), fSample ? " (with the sample pieces)" : "");
    return 0;
  }
  if (sub == "show") return Show();
  std::fprintf(stderr, "w95 machine: unknown command '%s'\n", sub.c_str());
  return 2;
}

int CmdInstall(int argc, char** argv) {
  std::string build, dir;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help")) {
      std::printf(
          "usage: w95 install BUILD_DIR [--dir c:\\zrcmgr95]\n"
          "copies the deliverables that exist in BUILD_DIR/bin to the install directory of the\n"
          "machine, libw95.so to c:\\windows\\system, and writes the installer's settings.\n");
      return 0;
    }
    // The bound is tested first, because the next line steps i on to the value of --dir.
    if (!std::strcmp(argv[i], "--dir") && i + 1 < argc)
      dir = argv[++i];
    else if (build.empty())
      build = argv[i];
    else {
      std::fprintf(stderr, "w95 install: unexpected '%s'\n", argv[i]);
      return 2;
    }
  }
  if (build.empty()) {
    std::fprintf(stderr, "usage: w95 install BUILD_DIR [--dir c:\\zrcmgr95]\n");
    return 2;
  }
  std::string log, err;
  // A null directory leaves the choice to W95Install.
  int rc = W95Install(build.c_str(), dir.empty() ? nullptr : dir.c_str(), &log, &err);
  // The log is printed before the result is looked at, so whatever it holds is shown for a failed
  // install too.
  std::fputs(log.c_str(), stdout);
  if (rc != 0) {
    std::fprintf(stderr, "w95 install: %s\n", err.c_str());
    return 1;
  }
  return 0;
}

// These two objects tie the words to their functions; nothing else here calls CmdMachine or
// CmdInstall.
w95cli::Verb g_machine("machine", "make a simulated machine and show what it holds", &CmdMachine);
w95cli::Verb g_install("install", "install the built system on the machine", &CmdInstall);

}  // namespace
