/*
 * Gives each test a desktop on a temporary machine and runs dskhelp.exe as a child process on it.
 * A Helper is spawned by its constructor, and its window is looked up on the first call of
 * Window(), which Trace() also goes through. Wait(), Kill() or the destructor reaps the child, and
 * m_waited keeps a reaped pid from being killed or waited for again by the last two.
 */
#include "fixture.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace dtest {

static w95test::MachineOptions Options(W95ClockMode clock) {
  w95test::MachineOptions o;
  o.clock = clock;
  return o;
}

DesktopMachine::DesktopMachine(W95ClockMode clock) : m_machine(Options(clock)) {
  m_ok = w95ctl::DesktopStart(&m_err);
}

// This body runs before m_machine is destroyed, so the desktop stops while its machine still
// exists.
DesktopMachine::~DesktopMachine() { w95ctl::DesktopStop(); }

Helper::Helper(const std::string& args) {
  std::string prog = w95test::BinDir() + "/dskhelp.exe";
  std::vector<std::string> words{prog};
  size_t i = 0;
  while (i < args.size()) {
    size_t j = args.find(' ', i);
    std::string w = args.substr(i, j == std::string::npos ? std::string::npos : j - i);
    if (!w.empty()) words.push_back(w);
    i = j == std::string::npos ? args.size() : j + 1;
  }
  // Window() searches for this title, so the name must come before options such as "hidden". The
  // fallback equals the helper's string 1.
  m_name = words.size() > 1 ? words[1] : "Desktop Helper";
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);
  int rc = posix_spawn(&m_pid, prog.c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) {
    std::fprintf(stderr, "cannot start %s: %s\n", prog.c_str(), std::strerror(rc));
    // With -1, Wait() returns -1 at once and nothing is killed; kill(-1) would signal every
    // process it may.
    m_pid = -1;
  }
}

Helper::~Helper() {
  if (m_pid > 0 && !m_waited) {
    ::kill(m_pid, SIGKILL);
    int st = 0;
    ::waitpid(m_pid, &st, 0);
  }
}

HWND Helper::Window(unsigned timeoutMs) {
  if (!m_hwnd) {
    m_hwnd = w95ctl::WaitForWindow("DskHelp", m_name.c_str(), timeoutMs);
    // A sent message is answered from the program's message loop, so once it
    // returns the program has finished starting (window shown, icon added).
    if (m_hwnd) w95ctl::Send(m_hwnd, WM_NULL, 0, 0);
  }
  return m_hwnd;
}

int Helper::Wait(unsigned timeoutMs) {
  if (m_pid <= 0) return -1;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int st = 0;
    pid_t r = ::waitpid(m_pid, &st, WNOHANG);
    if (r == m_pid) {
      m_waited = true;
      return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    // Checked after waitpid, so even a timeout of 0 notices a child that has already ended.
    if (std::chrono::steady_clock::now() >= end) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void Helper::Kill() {
  if (m_pid > 0 && !m_waited) {
    ::kill(m_pid, SIGKILL);
    int st = 0;
    ::waitpid(m_pid, &st, 0);
    m_waited = true;
  }
}

std::string Helper::Trace(bool clear) {
  std::string out;
  std::vector<std::string> args;
  if (clear) args.push_back("clear");
  if (w95ctl::WindowVerb(Window(), "trace", args, &out) != 0) return "<no trace: " + out + ">";
  return out;
}

}  // namespace dtest
