// Making a machine (`w95 machine init`) and installing the system on it
// (`w95 install`).
#include "internal.h"

#include <w95/registry.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;

// W95Install walks this list up to the closing nullptr, so a new name goes before it. Each name is
// looked up in the build folder in exactly this case; one that is absent there is logged and
// skipped.
const char* const g_rgkszW95Deliverables[] = {"RECBASE.dll", "ENGCORE.dll", "zrcmgr.exe", "zrcplay.exe",
                                              "ZRCSHELL.dll", "zrcchg.exe", "zrckill.exe", nullptr};

namespace {

struct InitStep {
  std::string name;
  int (*fn)(const char*, bool);
};

// A local static is built on the first call, so a step can be registered from another source's
// static initializer whatever the order of initialization. Callers hold Lock() while they touch
// the vector.
std::vector<InitStep>& Steps() {
  static std::vector<InitStep> v;
  return v;
}

const char kSettingsKey[] = "SYSTEM\\CurrentControlSet\\Services\\ZRCMGR\\Parameters";
const char kPlayDefault[] = "cdplayer.exe /play %1";

// Runs fn with W95_MACHINE pointing at dir, then puts the previous machine back.
template <class Fn>
int WithMachine(const std::string& dir, Fn fn) {
  const char* prev = std::getenv("W95_MACHINE");
  // The value is copied because setenv below may invalidate the pointer getenv returned. fHad is
  // kept apart from it so that an unset variable is unset again later rather than left as an empty
  // one.
  std::string saved = prev ? prev : "";
  bool fHad = prev != nullptr;
  // Both sides are made canonical, so a relative or linked spelling of the same folder counts as
  // the same machine. In that case neither the variable nor the process state is touched.
  bool fSame = fHad && fs::weakly_canonical(saved) == fs::weakly_canonical(dir);
  if (!fSame) {
    setenv("W95_MACHINE", dir.c_str(), 1);
    W95ResetProcessState();
  }
  int rc = fn();
  if (!fSame) {
    if (fHad)
      setenv("W95_MACHINE", saved.c_str(), 1);
    else
      unsetenv("W95_MACHINE");
    // The state is reset after the switch back as well as after the switch in, so nothing loaded
    // while fn ran is carried over to the previous machine.
    W95ResetProcessState();
  }
  return rc;
}

bool MakeDir(const std::string& path, std::string* pErr) {
  std::error_code ec;
  fs::create_directories(path, ec);
  // Only ec tells of a failure: create_directories also returns false when the folder already
  // exists, which is fine here.
  if (ec) {
    if (pErr) *pErr = "cannot make " + path + ": " + ec.message();
    return false;
  }
  return true;
}

LONG SetString(HKEY h, const char* name, const char* text) {
  // The stored size counts the terminating NUL: "Apartment" is written as 10 bytes. A null name
  // writes the key's default value.
  return RegSetValueExA(h, name, 0, REG_SZ, (const BYTE*)text, (DWORD)std::strlen(text) + 1);
}

bool HasValue(HKEY h, const char* name) {
  return RegQueryValueExA(h, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

LONG CreateKey(HKEY root, const char* path, HKEY* out) {
  return RegCreateKeyExA(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, out, nullptr);
}

// The play commands of the machine's own CD player, as on a fresh machine.
LONG DefaultPlayCommand(const char* key) {
  HKEY h;
  LONG rc = CreateKey(HKEY_CLASSES_ROOT, key, &h);
  if (rc) return rc;
  // A command that is already there stays, so running the init again on a used machine keeps the
  // player set on it.
  if (!HasValue(h, nullptr)) rc = SetString(h, nullptr, kPlayDefault);
  RegCloseKey(h);
  return rc;
}

// The shell extension's class id, as its library serves it.
const char kszShellExtClsid[] = "{5E7A2C41-3B9D-4F60-A1C8-7D02E94B6F35}";

// HKCR\CLSID\{id} with its in-process server, and the handler keys under
// which the shell finds it for drives (context menu, property sheet).
LONG RegisterShellExtension(const std::string& serverPath) {
  HKEY h;
  std::string clsidKey = std::string("CLSID\\") + kszShellExtClsid;
  LONG rc = CreateKey(HKEY_CLASSES_ROOT, clsidKey.c_str(), &h);
  if (rc) return rc;
  rc = SetString(h, nullptr, "Vellicor Changer Shell Extension");
  RegCloseKey(h);
  if (rc) return rc;
  rc = CreateKey(HKEY_CLASSES_ROOT, (clsidKey + "\\InprocServer32").c_str(), &h);
  if (rc) return rc;
  rc = SetString(h, nullptr, serverPath.c_str());
  if (!rc) rc = SetString(h, "ThreadingModel", "Apartment");
  RegCloseKey(h);
  // rc carries the first failure through the function: a failed write above ends the loop before
  // any handler key is made. Each handler key, such as
  // Drive\shellex\ContextMenuHandlers\ZrcshellExt, holds the class id as its default value, which
  // leads back to the CLSID key written above.
  for (const char* kind : {"ContextMenuHandlers", "PropertySheetHandlers"}) {
    if (rc) break;
    rc = CreateKey(HKEY_CLASSES_ROOT, (std::string("Drive\\shellex\\") + kind + "\\ZrcshellExt").c_str(), &h);
    if (rc) break;
    rc = SetString(h, nullptr, kszShellExtClsid);
    RegCloseKey(h);
  }
  return rc;
}

}  // namespace

void W95RegisterMachineInitStep(const char* kszName, int (*pfnStep)(const char*, bool)) {
  // A null step is ignored, and a null name becomes an empty one. Steps run in the order they were
  // registered, and one registered twice runs twice.
  if (!pfnStep) return;
  std::lock_guard<std::recursive_mutex> g(w95k::Lock());
  Steps().push_back(InitStep{kszName ? kszName : "", pfnStep});
}

// Returns 0, or 1 with *pErr filled when pErr is given. It may be run on an existing machine:
// folders that exist are accepted and play commands already set are kept. Work done before a
// failure is not undone.
int W95MachineInit(const char* kszDir, bool fSample, std::string* pErr) {
  if (!kszDir || !*kszDir) {
    if (pErr) *pErr = "no machine folder given";
    return 1;
  }
  std::error_code ec;
  std::string dir = fs::absolute(kszDir, ec).lexically_normal().string();
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (!MakeDir(dir, pErr)) return 1;
  chmod(dir.c_str(), 0700);  // the machine belongs to its user alone
  // MakeDir makes the parents too, so the first entry also creates drives, drives/c and
  // drives/c/windows.
  for (const char* sub : {"drives/c/windows/system", "drives/c/windows/temp", "log"})
    if (!MakeDir(dir + "/" + sub, pErr)) return 1;
  int rc = WithMachine(dir, [&]() -> int {
    // Checked before the first key is created, so a registry that could not be parsed stops the
    // init before anything is written to it.
    if (W95RegistryError()[0]) {
      if (pErr) *pErr = std::string("the registry is malformed: ") + W95RegistryError();
      return 1;
    }
    HKEY h;
    // r chains the calls: after the first failure the rest are skipped and that code is reported.
    // The two plain keys only have to exist, so their handles are closed at once.
    LONG r = CreateKey(HKEY_LOCAL_MACHINE, kSettingsKey, &h);
    if (r == ERROR_SUCCESS) RegCloseKey(h);
    if (r == ERROR_SUCCESS) r = CreateKey(HKEY_CURRENT_USER, "Software", &h);
    if (r == ERROR_SUCCESS) RegCloseKey(h);
    if (r == ERROR_SUCCESS) r = DefaultPlayCommand("AudioCD\\shell\\play\\command");
    if (r == ERROR_SUCCESS) r = DefaultPlayCommand("cdafile\\shell\\play\\command");
    if (r != ERROR_SUCCESS) {
      if (pErr) *pErr = "cannot write the registry (error " + std::to_string(r) + ")";
      return 1;
    }
    std::vector<InitStep> steps;
    {
      // The steps are copied under the lock and run without it. A step that registers another one
      // therefore cannot move the vector under the loop; the new step waits for the next init.
      std::lock_guard<std::recursive_mutex> g(w95k::Lock());
      steps = Steps();
    }
    for (auto& s : steps) {
      int src = s.fn(dir.c_str(), fSample);
      if (src != 0) {
        if (pErr) *pErr = "init step '" + s.name + "' failed (" + std::to_string(src) + ")";
        return 1;
      }
    }
    return 0;
  });
  return rc;
}

// Works on the current machine, the one W95MachineDir() names. Folders come first, then the
// programs, the library, the settings and last the shell extension, whose registration depends on
// its file having been installed. A failure returns 1 and leaves the earlier stages in place.
int W95Install(const char* kszBuildDir, const char* kszInstallDir, std::string* pLog, std::string* pErr) {
  auto log = [&](const std::string& line) {
    if (pLog) *pLog += line + "\n";
  };
  auto fail = [&](const std::string& why) {
    if (pErr) *pErr = why;
    return 1;
  };
  if (!kszBuildDir || !*kszBuildDir) return fail("no build folder given");
  std::string bin = std::string(kszBuildDir) + "/bin";
  // Either a build folder with a bin folder inside or the folder of the binaries itself is
  // accepted.
  if (!fs::is_directory(bin)) bin = kszBuildDir;
  if (!fs::is_directory(bin)) return fail(std::string("no build folder at ") + kszBuildDir);
  std::string machine = W95MachineDir();
  if (!fs::is_directory(machine + "/drives/c"))
    return fail("no machine at " + machine + " (make one with `w95 machine init DIR`)");

  std::string installWin = kszInstallDir && *kszInstallDir ? kszInstallDir : "c:\\zrcmgr95";
  std::string full;
  unsigned long werr = 0;
  // The root "C:\" has 3 characters, so a length under 4 refuses installing into the root itself.
  // It also lets the loop below start at index 3: for "C:\ZRC\BIN" it makes "C:\ZRC" at index 6
  // and the whole path at 10.
  if (!W95FullWinPath(installWin.c_str(), &full, &werr) || full.size() < 4)
    return fail("bad install directory " + installWin);
  // Make the install directory, component by component.
  for (size_t pos = 3; pos <= full.size(); ++pos)
    if (pos == full.size() || full[pos] == '\\') CreateDirectoryA(full.substr(0, pos).c_str(), nullptr);
  std::string installHost;
  // The results of CreateDirectoryA are ignored above, since a folder may exist already; this test
  // decides whether the directory is really there.
  if (!W95WinPathToHost(full.c_str(), &installHost, &werr) || !fs::is_directory(installHost))
    return fail("cannot make the install directory " + installWin);
  std::string sysHost;
  CreateDirectoryA("C:\\WINDOWS", nullptr);
  CreateDirectoryA("C:\\WINDOWS\\SYSTEM", nullptr);
  if (!W95WinPathToHost("C:\\WINDOWS\\SYSTEM", &sysHost, &werr)) return fail("no c:\\windows\\system on the machine");

  auto copy = [&](const std::string& from, const std::string& toHost, const std::string& toWin) -> bool {
    std::error_code ec;
    // Replace through a new file, so a running program keeps the old one.
    std::string tmp = toHost + ".w95new";
    fs::copy_file(from, tmp, fs::copy_options::overwrite_existing, ec);
    // The temporary file lies beside its target, so the rename stays on one file system and swaps
    // the file in one step. If the copy or the rename fails, the old target is still whole.
    if (!ec) fs::rename(tmp, toHost, ec);
    if (ec) {
      fs::remove(tmp);
      if (pErr) *pErr = "cannot copy " + from + " to " + toWin + ": " + ec.message();
      return false;
    }
    log("copied " + fs::path(from).filename().string() + " to " + toWin);
    return true;
  };
  int nCopied = 0;
  for (const char* const* p = g_rgkszW95Deliverables; *p; ++p) {
    std::string from = bin + "/" + *p;
    if (!fs::is_regular_file(from)) {
      log(std::string("not built yet: ") + *p);
      continue;
    }
    // An existing file of another case is replaced under the name it has.
    std::string existing = w95k::FindNoCase(installHost, *p);
    // The host may tell case apart, so copying under the listed name beside a "recbase.dll" would
    // leave two files for one Windows name. Only the host name follows the existing file; the log
    // shows the listed one.
    std::string name = existing.empty() ? *p : existing;
    if (!copy(from, installHost + "/" + name, full + "\\" + *p)) return 1;
    ++nCopied;
  }
  if (fs::is_regular_file(bin + "/libw95.so")) {
    if (!copy(bin + "/libw95.so", sysHost + "/libw95.so", "C:\\WINDOWS\\SYSTEM\\libw95.so")) return 1;
  } else {
    log("libw95.so not found in " + bin);
  }

  // The installer's settings: Install always, the others only when missing,
  // so a second install keeps what the user chose.
  HKEY h;
  LONG r = CreateKey(HKEY_LOCAL_MACHINE, kSettingsKey, &h);
  if (r != ERROR_SUCCESS) return fail("cannot open the settings key (error " + std::to_string(r) + ")");
  // The caller's spelling is stored, not the full path: the default is written as "c:\zrcmgr95",
  // although the files go to "C:\zrcmgr95".
  std::string installValue = installWin;
  r = SetString(h, "Install", installValue.c_str());
  struct Default {
    const char* name;
    DWORD type;
    DWORD dw;
    const char* text;
  };
  static const Default kDefaults[] = {
      {"PollDuration", REG_DWORD, 1000, nullptr},
      {"BackGroundPoll", REG_DWORD, 0, nullptr},
      {"UseVellicorAudioPlayer", REG_DWORD, 1000, nullptr},
      {"AudioPlayer", REG_SZ, 0, kPlayDefault},
      {"Cdafile", REG_SZ, 0, kPlayDefault},
      {"Mode", REG_BINARY, 0, nullptr},
  };
  for (auto& d : kDefaults) {
    if (r != ERROR_SUCCESS) break;
    if (HasValue(h, d.name)) continue;
    // Types other than REG_SZ store the four bytes of dw, so "Mode" becomes a binary value of four
    // zero bytes.
    if (d.type == REG_SZ)
      r = SetString(h, d.name, d.text);
    else
      r = RegSetValueExA(h, d.name, 0, d.type, (const BYTE*)&d.dw, 4);
    log(std::string("set ") + d.name);
  }
  RegCloseKey(h);
  if (r != ERROR_SUCCESS) return fail("cannot write the settings (error " + std::to_string(r) + ")");
  log("Install = " + installValue);
  // The shell extension's class registration and its handlers for drives
  // (it offers its menu and page on the changer's drive only), when the
  // library is installed.
  if (!w95k::FindNoCase(installHost, "ZRCSHELL.dll").empty()) {
    // The server is registered by its Windows path, not its host path. The class keys are
    // rewritten on every install, so they follow a changed install directory.
    r = RegisterShellExtension(full + "\\ZRCSHELL.dll");
    if (r != ERROR_SUCCESS)
      return fail("cannot register the shell extension (error " + std::to_string(r) + ")");
    log(std::string("registered the shell extension ") + kszShellExtClsid + " for drives");
  }
  log(std::to_string(nCopied) + " deliverables installed in " + full);
  return 0;
}
