// Two programs hold the changer driver at once: one loads, the other sees the
// new current slot; each keeps its own "changed" news.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "changer_testing.h"

// Drives one disc changer from several processes and checks that they agree on it: the test
// through its own driver handle, a spawned peer through line-by-line questions on pipes, and the
// command-line tool through its exit code and output. What they share is the changer itself, with
// its changer.ini and cache under the fixture's path. Status turns a driver request into text, so
// that the test's view can be compared with the peer's answers. A test that starts a peer reads
// its "ready" line before asking anything, since answers are matched to questions only by their
// order.
extern char** environ;

using namespace changertest;

namespace {

// The peer program with its standard input and output on pipes.
class Peer {
 public:
  // m_ok stays false when a pipe or the spawn fails, so a test asserts it before using the peer.
  Peer() {
    int in[2], out[2];
    if (pipe(in) || pipe(out)) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    // The peer must not keep the write end of its own input, or it would never see end of file
    // once the test closes its end.
    posix_spawn_file_actions_addclose(&fa, in[1]);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    char* argv[] = {const_cast<char*>(CHANGER_PEER), nullptr};
    m_ok = posix_spawn(&m_pid, CHANGER_PEER, &fa, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&fa);
    // The parent drops the peer's ends, so that a read from m_out reports end of file when the
    // peer exits instead of blocking on a write end held here.
    close(in[0]);
    close(out[1]);
    m_in = in[1];
    m_out = out[0];
  }
  // Asks the peer to quit without waiting for an answer, then closes the pipes, so a peer blocked
  // on reading or writing them is released too. The wait is 200 rounds of 10 ms, about 2 seconds,
  // before the kill; the last waitpid then reaps the process so that no zombie is left.
  ~Peer() {
    Ask("quit", 0);
    close(m_in);
    close(m_out);
    if (m_ok) {
      // Bounded wait, then make sure it is gone.
      for (int i = 0; i < 200; ++i) {
        if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) return;
        usleep(10000);
      }
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
  }
  // Sends a line and waits (real time, generously) for one line of answer.
  std::string Ask(const std::string& line, int timeoutMs = 20000) {
    // An empty line sends nothing and only waits for output.
    if (!line.empty()) {
      std::string l = line + "\n";
      if (write(m_in, l.data(), l.size()) != static_cast<ssize_t>(l.size())) return "write failed";
    }
    // A timeout of 0 sends and returns at once. The answer is still to come and has to be fetched
    // with ReadLine before the next question, or it would be taken for the answer to that one.
    if (timeoutMs == 0) return "";
    return ReadLine(timeoutMs);
  }
  // Gives one line without its newline, or "timeout" or "eof", which no expected answer equals, so
  // a failed comparison shows what happened.
  std::string ReadLine(int timeoutMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      // Looks in the buffer before the clock and the pipe: one read may have brought several
      // lines, and a complete line is returned even when the time is up.
      size_t nl = m_buf.find('\n');
      if (nl != std::string::npos) {
        std::string l = m_buf.substr(0, nl);
        m_buf.erase(0, nl + 1);
        return l;
      }
      // The time left is worked out afresh on each pass, so output arriving in small pieces can't
      // push the deadline back.
      int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      end - std::chrono::steady_clock::now())
                                      .count());
      if (left <= 0) return "timeout";
      pollfd p{m_out, POLLIN, 0};
      // A timeout or an interrupted poll goes round again, and the check above decides whether the
      // time has run out.
      if (poll(&p, 1, left) <= 0) continue;
      char b[256];
      ssize_t n = read(m_out, b, sizeof b);
      if (n <= 0) return "eof";
      m_buf.append(b, static_cast<size_t>(n));
    }
  }
  bool m_ok = false;

 private:
  pid_t m_pid = 0;
  // The test's ends: m_in writes to the peer's standard input, m_out reads its standard output.
  int m_in = -1, m_out = -1;
  // Bytes read from the peer but not yet returned, which may end in the middle of a line.
  std::string m_buf;
};

// Reads function 17's block: the current slot as a 16-bit value at offset 2, eight changed flags
// from offset 4 and eight present flags from offset 12, which ends at byte 20. Asking also uses up
// this program's changed flags, so a second call shows them as 0.
std::string Status(HANDLE h) {
  Req r(17, 20);
  if (!InPlace(h, r)) return "failed";
  std::string s = "current " + std::to_string(r.R16(2)) + " changed";
  for (int i = 0; i < 8; ++i) s += " " + std::to_string(r.P()[4 + i]);
  s += " present";
  for (int i = 0; i < 8; ++i) s += " " + std::to_string(r.P()[12 + i]);
  return s;
}

using TwoPrograms = SampleMachine;

TEST_F(TwoPrograms, OneLoadsTheOtherSeesTheSlotAndKeepsItsOwnNews) {
  Peer peer;
  ASSERT_TRUE(peer.m_ok);
  ASSERT_EQ(peer.ReadLine(20000), "ready");
  HANDLE h = OpenDriver();
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  const std::string kPresent = " present 1 1 1 1 1 0 0 0";
  EXPECT_EQ(peer.Ask("status"), "current 0 changed 0 0 0 0 0 0 0 0" + kPresent);

  // Function 4 loads the slot given at offset 0.
  Req load(4, 10);
  load.U16(0, 3);
  ASSERT_TRUE(InPlace(h, load));
  EXPECT_EQ(peer.Ask("status"), "current 3 changed 0 0 0 0 0 0 0 0" + kPresent) << "a load changes no disc";

  std::string err;
  // Slot 1 held a disc and slot 5 was empty, so the present flags go from 1 1 1 1 1 0 to 1 0 1 1 1
  // 1, and both slots count as changed.
  ASSERT_TRUE(kebrcd3::ChangerSwap(1, 5, &err)) << err;
  const std::string kSwapped = " present 1 0 1 1 1 1 0 0";
  EXPECT_EQ(Status(h), "current 3 changed 0 1 0 0 0 1 0 0" + kSwapped);
  // The first report took the news, so the second has none. The peer, asked only after both, must
  // still get its own copy once.
  EXPECT_EQ(Status(h), "current 3 changed 0 0 0 0 0 0 0 0" + kSwapped);
  EXPECT_EQ(peer.Ask("status"), "current 3 changed 0 1 0 0 0 1 0 0" + kSwapped)
      << "this program's report did not take the other's news";
  EXPECT_EQ(peer.Ask("status"), "current 3 changed 0 0 0 0 0 0 0 0" + kSwapped);

  EXPECT_EQ(peer.Ask("load 4"), "ok");
  EXPECT_EQ(Status(h), "current 4 changed 0 0 0 0 0 0 0 0" + kSwapped);
  CloseHandle(h);
}

TEST_F(TwoPrograms, RequestsOfBothAreServedWholeUnderTheLock) {
  Peer peer;
  ASSERT_TRUE(peer.m_ok);
  ASSERT_EQ(peer.ReadLine(20000), "ready");
  HANDLE h = OpenDriver();
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // Returns at once, so the peer's 300 rounds can overlap with the loop below. Its answer is read
  // after the loop.
  ASSERT_EQ(peer.Ask("hammer 300", 0), "");
  int cFailed = 0;
  for (int i = 0; i < 300; ++i) {
    Req r(3, 10);
    // Slots 0 to 4 hold the discs, so a current slot above 4 counts as a failure. One pass can add
    // two failures, one for each request.
    if (!InPlace(h, r) || r.R16(2) > 4) ++cFailed;
    std::string s = Status(h);
    // The changed flags are left out of the check; the current slot may be any, but the present
    // flags must be exactly these, as no disc moves here.
    if (s.rfind("current ", 0) != 0 || s.find(" present 1 1 1 1 1 0 0 0") == std::string::npos) ++cFailed;
  }
  EXPECT_EQ(cFailed, 0);
  EXPECT_EQ(peer.ReadLine(60000), "ok 300");
  CloseHandle(h);
}

// While one program copies a big disc's files on its first access, the other
// program's driver requests are answered: the copy is still going on (its
// temporary folder is there) when the request comes back.
TEST_F(TwoPrograms, ADiscsFirstAccessHoldsUpNoRequestOfAnotherProgram) {
  namespace fs = std::filesystem;
  // 650 << 20 is 681,574,400 bytes, large enough for the copy to be caught while it runs.
  ASSERT_TRUE(MakeSparseIso(m.Path("changer"), Disc("big.iso"), 650ull << 20));
  std::string err;
  ASSERT_TRUE(kebrcd3::ChangerInsert(5, "big.iso", &err)) << err;
  HANDLE h = OpenDriver();
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  Req load(4, 10);
  load.U16(0, 5);
  ASSERT_TRUE(InPlace(h, load));
  Peer peer;
  ASSERT_TRUE(peer.m_ok);
  ASSERT_EQ(peer.ReadLine(20000), "ready");
  // Sent without waiting, as the answer comes only when the copy is done.
  ASSERT_EQ(peer.Ask("attributes E:\\BIG.DAT", 0), "");
  std::string cache = m.Path("changer/cache");
  auto copying = [&] {
    std::error_code ec;
    // With the error code, a cache folder that can't be opened gives an empty loop and so false,
    // not an exception.
    for (auto& e : fs::directory_iterator(cache, ec))
      if (e.path().filename().string().rfind(".tmp-", 0) == 0) return true;
    return false;
  };
  // Wait (bounded) for the peer's copy to begin.
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!copying() && std::chrono::steady_clock::now() < end) usleep(500);
  ASSERT_TRUE(copying()) << "the peer's copy did not start";
  // The request must come between the two checks of copying(): only a copy seen both before and
  // after it proves that the request didn't wait.
  EXPECT_EQ(Status(h).rfind("current 5 ", 0), 0u);
  EXPECT_TRUE(copying()) << "the request waited for the copy to end";
  EXPECT_EQ(peer.ReadLine(300000), "ok");
  EXPECT_FALSE(copying());
  CloseHandle(h);
}

// Runs `w95 ARGS...` (the build's tool) and gives its exit code, -1 when it
// did not run.
int RunW95(std::vector<std::string> args, std::string* pOut) {
  std::string tool = w95test::BinDir() + "/w95";
  args.insert(args.begin(), tool);
  // The pointers go into the strings of args, so they are taken only after the insert, which may
  // move them.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int out[2];
  if (pipe(out)) return -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, out[1], 2);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, tool.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // Without this close the read loop would never reach end of file, as this process would still
  // hold a write end.
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    return -1;
  }
  char b[4096];
  ssize_t n;
  while ((n = read(out[0], b, sizeof b)) > 0) pOut->append(b, static_cast<size_t>(n));
  close(out[0]);
  int st = 0;
  // Waited for only after the output is drained; a tool blocked on a full pipe would otherwise
  // never exit.
  waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// Texts a person or a program wrote into changer.ini reach the terminal
// escaped: a device name, an image name and a malformed line holding ESC,
// BEL, quotes and backslashes can neither move the cursor nor forge a line.
TEST_F(TwoPrograms, TheToolShowsTheTextsOfChangerIniEscaped) {
  if (w95test::BinDir().empty()) GTEST_SKIP() << "W95_BIN_DIR is not set";
  const std::string ini = m.Path("changer/changer.ini");
  std::string text;
  {
    std::ifstream in(ini);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const struct {
    const char* from;
    const char* to;
    const char* shown;  // what `w95 changer show` prints for it
  } cases[] = {
      {"name = Sample Changer", "name = Dev\x1b[2J\x07 \"q\" C:\\", "Device 0: \"Dev\\x1b[2J\\x07 \\\"q\\\" C:\\\\\", 6 slots"},
      {"slot 5 =", "slot 5 = gone\x1b]0;t\x07.iso", "slot 5: gone\\x1b]0;t\\x07.iso  NO DISC"},
      {"cartridges = 0", "cartridges = 0\nbogus\x1b = 1\rline", "unknown key 'bogus\\x1b' in [device 0]"},
  };
  std::string edited = text;
  for (auto& c : cases) {
    size_t at = edited.find(c.from);
    // A text missing from the sample file stops the test, as the escaping would otherwise go
    // untested.
    ASSERT_NE(at, std::string::npos) << c.from;
    edited.replace(at, std::strlen(c.from), c.to);
  }
  { std::ofstream(ini, std::ios::trunc) << edited; }
  std::string out;
  // An unknown key is reported in the output but doesn't make the tool fail.
  EXPECT_EQ(RunW95({"changer", "show"}, &out), 0) << out;
  for (auto& c : cases) EXPECT_NE(out.find(c.shown), std::string::npos) << c.shown << "\n" << out;
  // The cast keeps bytes from 128 up from counting as negative, so only real control characters
  // fail here. The next loop covers DEL, which lies above 32.
  for (char ch : out) EXPECT_TRUE(ch == '\n' || static_cast<unsigned char>(ch) >= 32) << int(ch) << "\n" << out;
  for (char ch : out) EXPECT_NE(static_cast<unsigned char>(ch), 127u) << out;
}

// Faults are set only on what the changer has: a slot, a drive and a driver
// function that do not exist are refused with the reason, as insert, remove
// and swap refuse a slot, and nothing is listed for them.
TEST_F(TwoPrograms, TheToolRefusesFaultsOfSlotsDrivesAndFunctionsThatDoNotExist) {
  if (w95test::BinDir().empty()) GTEST_SKIP() << "W95_BIN_DIR is not set";
  const struct {
    std::vector<std::string> args;
    const char* why;
  } refused[] = {
      {{"changer", "fault", "load", "99"}, "no slot 99 (the changer has 6)"},
      {{"changer", "fault", "load", "6", "2"}, "no slot 6 (the changer has 6)"},
      {{"changer", "fault", "nodisc", "Q"}, "no drive Q: (the changer's drives: E:)"},
      {{"changer", "fault", "nodisc", "c:", "off"}, "no drive C:"},
      {{"changer", "fault", "request", "999"}, "no driver function 999"},
      {{"changer", "fault", "request", "5", "1"}, "no driver function 5"},
  };
  std::string out;
  // Six slots are numbered 0 to 5, so 6 is the first one refused. The drive letter is taken in
  // either case and shown in upper case.
  for (auto& r : refused) {
    out.clear();
    EXPECT_EQ(RunW95(r.args, &out), 1) << r.why;
    EXPECT_NE(out.find(r.why), std::string::npos) << out;
  }
  out.clear();
  ASSERT_EQ(RunW95({"changer", "show"}, &out), 0) << out;
  // A refused fault must leave no trace in the listing.
  EXPECT_EQ(out.find("Fault:"), std::string::npos) << out;
  // What the changer has still takes a fault.
  for (auto args : std::vector<std::vector<std::string>>{{"changer", "fault", "load", "5"},
                                                         {"changer", "fault", "nodisc", "e:"},
                                                         {"changer", "fault", "request", "17", "1"}}) {
    out.clear();
    EXPECT_EQ(RunW95(args, &out), 0) << out;
  }
  out.clear();
  ASSERT_EQ(RunW95({"changer", "show"}, &out), 0) << out;
  // A fault set without a count lasts "always"; the 1 given for function 17 shows as one more
  // failure.
  for (const char* f : {"Fault: loads of slot 5 fail always", "Fault: drive E: reports no disc",
                        "Fault: function 17 fails 1 more time(s)"})
    EXPECT_NE(out.find(f), std::string::npos) << f << "\n" << out;
}

TEST_F(TwoPrograms, APersonChangesDiscsWithTheToolWhileAProgramHoldsTheDriver) {
  if (w95test::BinDir().empty()) GTEST_SKIP() << "W95_BIN_DIR is not set";
  HANDLE h = OpenDriver();
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  std::string out;
  ASSERT_EQ(RunW95({"changer", "swap", "0", "5"}, &out), 0) << out;
  // The swap made by another process reaches the handle opened before it: disc 0 moved to slot 5,
  // and both slots are reported as changed.
  EXPECT_EQ(Status(h), "current 0 changed 1 0 0 0 0 1 0 0 present 0 1 1 1 1 1 0 0");
  out.clear();
  ASSERT_EQ(RunW95({"changer", "door", "open", "E:"}, &out), 0) << out;
  ASSERT_EQ(RunW95({"changer", "fault", "load", "2"}, &out), 0) << out;
  out.clear();
  // With no verb the tool prints the same kind of listing as show.
  ASSERT_EQ(RunW95({"changer"}, &out), 0);
  EXPECT_NE(out.find("slot 5: data1.iso"), std::string::npos) << out;
  EXPECT_NE(out.find("door open"), std::string::npos) << out;
  EXPECT_NE(out.find("Fault: loads of slot 2 fail always"), std::string::npos) << out;
  const std::vector<std::vector<std::string>> bad = {
      {"changer", "swap", "0"}, {"changer", "door", "ajar", "E"}, {"changer", "fault", "toc"}, {"changer", "eject"}};
  // Exit code 2 means a command line the tool can't use, while 1 means a well-formed request that
  // was refused.
  for (auto& b : bad) EXPECT_EQ(RunW95(b, &out), 2) << b.back();
  EXPECT_EQ(RunW95({"changer", "remove", "9"}, &out), 1);
  // What the changer would refuse is refused with the reason, not taken.
  const std::vector<std::pair<std::vector<std::string>, std::string>> refused = {
      {{"changer", "remove", "0"}, "slot 0 is empty"},
      {{"changer", "insert", "0", "/etc/passwd"}, "unknown image type"},
      {{"changer", "insert", "0", "../../system.reg"}, "no image"},
  };
  // Slot 0 is empty here because of the swap above, so the remove fails for that reason and the
  // inserts fail for their image.
  for (auto& [args, why] : refused) {
    out.clear();
    EXPECT_EQ(RunW95(args, &out), 1) << args.back();
    EXPECT_NE(out.find(why), std::string::npos) << out;
  }
  CloseHandle(h);

  // Whole sectors of nothing are no disc: refused like any other bytes.
  const std::string zero = m.Path("zero.iso");
  { std::ofstream(zero, std::ios::binary) << std::string(40 * 2048, '\0'); }
  // The image is 40 sectors of 2048 bytes, 81,920 zero bytes, so neither its size nor its .iso
  // name explains the refusal.
  out.clear();
  EXPECT_EQ(RunW95({"changer", "insert", "0", zero}, &out), 1) << out;
  EXPECT_NE(out.find("zero.iso: not an ISO 9660 image"), std::string::npos) << out;

  // A refused changer.ini is shown with its reason, and the exit says so.
  const std::string ini = m.Path("changer/changer.ini");
  std::string text;
  {
    std::ifstream in(ini);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ASSERT_NE(text.find("mode = device"), std::string::npos) << text;
  std::string badIni = text;
  // 13 is the length of "mode = device". The assertion above makes sure the text is there, since
  // replace throws when find gives npos.
  badIni.replace(badIni.find("mode = device"), 13, "mode = bogus");
  { std::ofstream(ini, std::ios::trunc) << badIni << "; bogus\n"; }
  // The null verb stands for the bare command, which must refuse the file just as show does.
  for (const char* verb : std::vector<const char*>{"show", nullptr}) {
    out.clear();
    std::vector<std::string> args{"changer"};
    if (verb) args.push_back(verb);
    EXPECT_EQ(RunW95(args, &out), 1) << out;
    EXPECT_NE(out.find("Changer refused"), std::string::npos) << out;
    EXPECT_NE(out.find("mode 'bogus': expected device, slot or onedrive"), std::string::npos) << out;
  }
  { std::ofstream(ini, std::ios::trunc) << text; }
  // With the saved text written back the same command succeeds, so the refusal came from the file
  // and left nothing behind.
  out.clear();
  EXPECT_EQ(RunW95({"changer", "show"}, &out), 0) << out;
  EXPECT_NE(out.find("Changer: 1 device(s)"), std::string::npos) << out;
}

}  // namespace
