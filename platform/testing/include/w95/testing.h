// Test support: temporary simulated machines and helpers around them.
//
//   w95test::TempMachine m;                 // virtual clock, auto mode
//   m.WriteFileC("c:\\zrcmgr95\\ERROR.TXT", "...");
//   ASSERT_TRUE(m.Install());                // deliverables from W95_BIN_DIR
//   auto r = m.Run("c:\\zrcmgr95\\zrcchg.exe", 10000);
#pragma once

#include <w95/clock.h>

#include <string>
#include <string_view>
#include <vector>

namespace w95test {

struct MachineOptions {
  W95ClockMode clock = kW95ClockAuto;  // kW95ClockReal leaves no clock file
  bool init = true;                    // run W95MachineInit (registry keys, drive C)
  bool sample = false;                 // W95MachineInit's sample pieces
};

struct RunResult {
  bool started = false;   // the program was started
  bool exited = false;    // it ended within the timeout (else it was killed)
  unsigned exitCode = 0;  // its exit code when it ended
};

// A machine in a new folder under $TMPDIR (or /tmp), mode 0700. The
// constructor points W95_MACHINE of this process (and of the children it
// starts) at it, clears the fault rules and calls W95ResetProcessState; the
// destructor clears the fault rules, puts the previous W95_MACHINE back,
// resets again and removes the folder (kept when W95_KEEP_MACHINE is set).
class TempMachine {
 public:
  TempMachine();
  explicit TempMachine(const MachineOptions& options);
  ~TempMachine();
  TempMachine(const TempMachine&) = delete;
  TempMachine& operator=(const TempMachine&) = delete;

  const std::string& Dir() const { return m_dir; }
  // A file of the machine folder ("system.reg", "log/debug.log").
  std::string Path(std::string_view rel) const;
  // Host path of a Windows path on the machine (found without case).
  std::string HostPath(const char* kszWinPath) const;
  // Writes a file (making its folders) at a Windows path, e.g. "c:\\x\\a.txt".
  bool WriteFile(const char* kszWinPath, std::string_view data) const;
  std::string ReadFile(const char* kszWinPath) const;
  // Installs the deliverables from W95_BIN_DIR (set by CTest) into the
  // install directory; false (with the reason in *pErr) when that fails.
  bool Install(std::string* pErr = nullptr, const char* kszInstallDir = nullptr) const;
  // Copies one program of W95_BIN_DIR or of the test folder to a Windows path.
  bool CopyProgram(const char* kszHostFile, const char* kszWinPath) const;
  // The text of a log of the machine ("debug.log", "messagebox.log").
  std::string ReadLog(const char* kszName) const;
  // Assertion reports made by this process since the machine was made.
  int AssertCount() const;

 private:
  std::string m_dir;
  std::string m_prevMachine;
  bool m_hadPrev = false;
  std::string m_prevOwner;
};

// Starts a machine program (a Windows command line) as a child and waits up
// to timeoutMs real milliseconds; a child that does not end is killed.
RunResult RunProgram(const char* kszCmdLine, unsigned timeoutMs, const char* kszCurrentDir = nullptr);

// Polls cond every few milliseconds until it holds or timeoutMs real
// milliseconds passed (for waits on other processes).
bool WaitFor(unsigned timeoutMs, bool (*cond)(void*), void* ctx);

// The folder of the build's programs: env W95_BIN_DIR, else the bin folder of
// the build that made this library.
std::string BinDir();

}  // namespace w95test
