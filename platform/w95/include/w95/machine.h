// The simulated machine as a folder of the host, and the kernel's process
// state over it.
//
// The machine is the folder named by W95_MACHINE (default
// $HOME/.w95/machine):
//   system.reg   the registry          drives/c/...  drive C:
//   clock        the machine's clock   log/          debug.log, messagebox.log, ...
//   changer/     the changer           desktop/      the desktop server
#pragma once

#include <string>
#include <string_view>

// The machine folder (absolute, no trailing "/"), read from the environment
// on first use after start or W95ResetProcessState.
const std::string& W95MachineDir();
// A file of the machine folder: W95MachinePath("system.reg").
std::string W95MachinePath(std::string_view rel);

// Drops every cached piece of machine state of this process: open handles
// are closed, the current drive becomes C: with "\" on every drive, the
// registry and clock caches, fault counters and the assertion count are
// dropped, and W95_MACHINE is read again. For tests that switch machines.
void W95ResetProcessState();
// Other modules add their own caches to the reset (called in order).
void W95RegisterResetHook(void (*pfnReset)());

// Windows path of the machine to the host path, found without regard to case
// component by component (a missing last component keeps the case given).
// False with *pdwError (ERROR_PATH_NOT_FOUND, ERROR_INVALID_NAME,
// ERROR_INVALID_DRIVE, ERROR_NOT_READY ...) when the path is refused.
bool W95WinPathToHost(const char* kszWinPath, std::string* pHost, unsigned long* pdwError = nullptr);
// Full Windows path ("C:\DIR\FILE") of a name, against the current
// directories; false when the name is refused.
bool W95FullWinPath(const char* kszWinPath, std::string* pFull, unsigned long* pdwError = nullptr);
// Host path inside a drive of the machine to its Windows path; false when the
// host path lies on no drive.
bool W95HostPathToWin(const char* kszHostPath, std::string* pWin);

// Appends one line to the machine's log/<name> (the folder is made when the
// machine folder exists; nothing is written otherwise).
void W95LogLine(const char* kszLogName, std::string_view line);

// `w95 machine init`: makes the machine folder (mode 0700) with system.reg
// holding the keys the system needs, drives/c with c:\windows\system, and
// log/; with fSample also the sample pieces of the registered init steps.
// Then runs every registered init step in order of registration. Returns 0,
// or a nonzero code with the reason in *pErr.
int W95MachineInit(const char* kszDir, bool fSample, std::string* pErr);
// Steps that other modules add to init (the changer registers its sample
// changer): fn(machineDir, fSample) returns 0 on success.
void W95RegisterMachineInitStep(const char* kszName, int (*pfnStep)(const char* kszMachineDir, bool fSample));

// `w95 install`: copies the deliverables found in kszBuildDir/bin (or in
// kszBuildDir itself) into the install directory of the current machine
// (kszInstallDir, default "c:\zrcmgr95"), libw95.so into c:\windows\system,
// and writes the installer's registry settings. *pLog gets one line per
// action. Returns 0, or nonzero with the reason in *pErr.
int W95Install(const char* kszBuildDir, const char* kszInstallDir, std::string* pLog, std::string* pErr);
// Deliverables of the system under their Windows names.
extern const char* const g_rgkszW95Deliverables[];
