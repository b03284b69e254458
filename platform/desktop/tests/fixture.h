// A temporary machine with its desktop running, and programs started on it.
#pragma once

#include <w95/ctl.h>
#include <w95/testing.h>

#include <string>
#include <sys/types.h>
#include <vector>

namespace dtest {

class DesktopMachine {
 public:
  explicit DesktopMachine(W95ClockMode clock = kW95ClockVirtual);
  ~DesktopMachine();
  bool Ok() const { return m_ok; }
  const std::string& Error() const { return m_err; }
  w95test::TempMachine& Machine() { return m_machine; }

 private:
  w95test::TempMachine m_machine;
  bool m_ok = false;
  std::string m_err;
};

// dskhelp.exe started as a child process on the current machine.
class Helper {
 public:
  explicit Helper(const std::string& args);
  ~Helper();
  // Waits until its window (titled with the first argument) exists and the
  // program is in its message loop.
  HWND Window(unsigned timeoutMs = 10000);
  pid_t Pid() const { return m_pid; }
  // Waits for the process to end; its exit code, or -1 on timeout/signal.
  int Wait(unsigned timeoutMs = 10000);
  void Kill();
  std::string Trace(bool clear = false);

 private:
  pid_t m_pid = -1;
  std::string m_name;
  HWND m_hwnd = nullptr;
  bool m_waited = false;
};

}  // namespace dtest
