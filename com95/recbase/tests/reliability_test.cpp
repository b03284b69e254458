// Record database under crashing and concurrent programs. The children are
// this test program started again with RB_CHILD set; they run the disabled
// test RecbaseChild.DISABLED_Work on the machine of their parent.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <set>
#include <thread>
#include <string>

#include "TDOS.h"
#include "rbfixture.h"

using namespace rbtest;
namespace fs = std::filesystem;

extern char** environ;

namespace {

// Starts this program as a child of the given mode; its pipe end is pfd[1].
pid_t Spawn(const char* kszMode, int id, int fdReady) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  setenv("RB_CHILD", kszMode, 1);
  setenv("RB_CHILD_ID", std::to_string(id).c_str(), 1);
  setenv("RB_CHILD_PIPE", std::to_string(fdReady).c_str(), 1);
  char self[] = "/proc/self/exe";
  char filter[] = "--gtest_filter=RecbaseChild.DISABLED_Work";
  char disabled[] = "--gtest_also_run_disabled_tests";
  char* argv[] = {self, filter, disabled, nullptr};
  execve(self, argv, environ);
  _exit(127);
}

bool WaitReadable(int fd, int ms) {
  struct pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, ms) == 1;
}

// What a check after a crash or at the end must find: every record whole,
// no two records at one place, every index in agreement with index 0.
void CheckWhole(CTestDb& db, size_t* pn) {
  zN16 eEnd = 0;
  std::vector<TFound> all = All(db, 0, &eEnd);
  EXPECT_EQ(eEnd, eIErrNotFound);
  std::set<i32> places;
  for (auto& f : all) {
    EXPECT_EQ(u32(f.rec.uSum), Sum(f.rec)) << f.rec.szKey;
    EXPECT_TRUE(places.insert(f.lLoc).second) << "place " << f.lLoc << " twice";
  }
  for (int i = 1; i < db.NIndexes(); ++i) EXPECT_EQ(All(db, i).size(), all.size()) << "index " << i;
  EXPECT_EQ(Disagreements(db), 0);
  *pn = all.size();
}

class Reliability : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(m.HostPath("c:\\db")); }
  w95test::TempMachine m{w95test::MachineOptions{kW95ClockReal, false, false}};
};

// Acknowledgements of a child: "+key" after an insert answered 0, "?key"
// before a delete and "-key" after it answered 0, one line each, on the pipe
// named by RB_ACK.
void Ack(char ch, const char* kszKey) {
  const char* ksz = getenv("RB_ACK");
  if (!ksz) return;
  std::string line = std::string(1, ch) + kszKey + "\n";
  if (write(atoi(ksz), line.data(), line.size()) != ssize_t(line.size())) _exit(4);
}

// The parent's side: reads what is there without waiting.
struct Acks {
  int fd = -1;
  std::string partial;
  std::set<std::string> inserted, deleted, maybe;
  void Drain(int ms = 0) {
    char ach[4096];
    while (WaitReadable(fd, ms)) {
      ssize_t n = read(fd, ach, sizeof ach);
      if (n <= 0) break;
      partial.append(ach, size_t(n));
      ms = 0;
    }
    size_t at;
    while ((at = partial.find('\n')) != std::string::npos) {
      std::string line = partial.substr(0, at);
      partial.erase(0, at + 1);
      if (line.size() < 2) continue;
      if (line[0] == '+') {
        inserted.insert(line.substr(1));
      } else if (line[0] == '?') {
        maybe.insert(line.substr(1));  // a delete in flight when its program was killed
      } else {
        deleted.insert(line.substr(1));
      }
    }
  }
  // Every acknowledged insert is there unless its delete was acknowledged;
  // no acknowledged delete comes back.
  void Check(CTestDb& db, const char* kszWhen) {
    std::set<std::string> keys;
    for (auto& f : All(db)) keys.insert(f.rec.szKey);
    for (auto& k : inserted) {
      if (!deleted.count(k) && !maybe.count(k)) {
        EXPECT_TRUE(keys.count(k)) << kszWhen << ": acknowledged insert of " << k << " lost";
      }
    }
    for (auto& k : deleted) EXPECT_FALSE(keys.count(k)) << kszWhen << ": acknowledged delete of " << k << " came back";
  }
};

// Runs one child of the mode until it signals, waits usDelay, kills it.
void RunAndKill(const char* kszMode, int id, int usDelay, int fdAck, bool* ptEndedItself) {
  int pfd[2];
  ASSERT_EQ(pipe(pfd), 0);
  if (fdAck >= 0) setenv("RB_ACK", std::to_string(fdAck).c_str(), 1);
  pid_t pid = Spawn(kszMode, id, pfd[1]);
  unsetenv("RB_ACK");
  close(pfd[1]);
  ASSERT_GT(pid, 0);
  bool tStarted = WaitReadable(pfd[0], 30000);
  if (tStarted) std::this_thread::sleep_for(std::chrono::microseconds(usDelay));
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  close(pfd[0]);
  ASSERT_TRUE(tStarted) << "the child did not start";
  *ptEndedItself = !WIFSIGNALED(status);
  if (*ptEndedItself) {
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << kszMode << " failed";
  }
}

TEST_F(Reliability, WritersKilledAtRandomMomentsLoseNoAcknowledgedChange) {
  // Few reader slots: the slots of killed writers must be given back.
  setenv("CBTREE_MAXREADERS", "6", 1);
  struct Unset {
    ~Unset() { unsetenv("CBTREE_MAXREADERS"); }
  } unset;
  {
    CTestDb db(keCreateNew);
    ASSERT_EQ(db.EOpen("t", 1), 0);
    for (int i = 0; i < 20; ++i) {
      TVolRec r = MakeRec("seed" + std::to_string(i), "a" + std::to_string(i % 4), i % 7, i % 3);
      ASSERT_EQ(db.EInsertRec(&r, 0xFFFF), 0);
    }
  }
  int afd[2];
  ASSERT_EQ(pipe(afd), 0);
  Acks acks;
  acks.fd = afd[0];
  // Another program holds the database open all along, and reads after each kill.
  CTestDb holder(keOpenExisting);
  ASSERT_EQ(holder.EOpen("holder", 1), 0);
  std::mt19937 rng(4711);
  const int kRounds = 24;
  for (int round = 0; round < kRounds; ++round) {
    bool tEnded = false;
    RunAndKill("crash", round, 1000 + int(rng() % 60000), afd[1], &tEnded);
    ASSERT_FALSE(tEnded) << "round " << round << ": the child ended by itself";
    acks.Drain();
    size_t n = 0;
    acks.Check(holder, "seen by the program that held it open");
    {
      CTestDb db(keOpenExisting);
      ASSERT_EQ(db.EOpen("t", 1), 0) << "round " << round;
      CheckWhole(db, &n);
      acks.Check(db, "after a new open");
    }
    CheckWhole(holder, &n);
    if (HasFailure()) {
      ADD_FAILURE() << "after round " << round;
      break;
    }
  }
  EXPECT_GT(acks.inserted.size(), 20u);
  EXPECT_GT(acks.deleted.size(), 5u);
  close(afd[0]);
  close(afd[1]);
}

// A program killed while its open fills a missing index, or while it makes
// the database's files for the first time, leaves files that the next open
// takes and finishes.
TEST_F(Reliability, KillsDuringAFillAndDuringTheFirstMakingLeaveFilesThatOpen) {
  const int kRecords = 3000;
  {
    CTestDb db(keCreateNew);
    ASSERT_EQ(db.EOpen("t", 1), 0);
    for (int i = 0; i < kRecords; ++i) {
      TVolRec r = MakeRec("f" + std::to_string(i), "a" + std::to_string(i % 9), i, i % 5);
      ASSERT_EQ(db.EInsertRec(&r, 0xFFFF), 0);
    }
  }
  std::mt19937 rng(99);
  int nCut = 0;
  for (int round = 0; round < 5; ++round) {
    ASSERT_TRUE(DeleteFileChecked("c:\\db\\QXBVOL.002"));
    bool tEnded = false;
    RunAndKill("fill", round, int(rng() % 30000), -1, &tEnded);
    if (!tEnded) ++nCut;
    CTestDb db(keOpenOrCreate);
    ASSERT_EQ(db.EOpen("t", 1), 0) << "round " << round;
    size_t n = 0;
    CheckWhole(db, &n);
    EXPECT_EQ(n, size_t(kRecords));
    EXPECT_EQ(All(db, 2).size(), size_t(kRecords));
    if (HasFailure()) return;
  }
  EXPECT_GT(nCut, 0) << "no fill was cut short";
  RecordProperty("fills_cut", nCut);
  for (int round = 0; round < 12; ++round) {
    CDatabaseCbt::statEDelete(kszDb);
    bool tEnded = false;
    RunAndKill("make", round, int(rng() % 8000), -1, &tEnded);
    CTestDb db(keOpenOrCreate);
    ASSERT_EQ(db.EOpen("t", 1), 0) << "round " << round;
    TVolRec r = MakeRec("after", "a", 1, 1);
    EXPECT_EQ(db.EInsertRec(&r, 0xFFFF), 0) << "round " << round;
    size_t n = 0;
    CheckWhole(db, &n);
    if (HasFailure()) return;
  }
}

// Writers, readers that open and close around every read, and a program that
// deletes what the writers inserted, all at once: every read answers the
// record it asked for, walks come in key order, every open succeeds, and at
// the end the database holds exactly what was acknowledged.
TEST_F(Reliability, ConcurrentWritersReadersAndDeletersKeepEveryRecordInPlace) {
  {
    CTestDb db(keCreateNew);
    ASSERT_TRUE(db.GettValid());
  }
  const int kWriters = 4, kReaders = 2;
  int afd[2];
  ASSERT_EQ(pipe(afd), 0);
  Acks acks;
  acks.fd = afd[0];
  setenv("RB_ACK", std::to_string(afd[1]).c_str(), 1);
  std::vector<pid_t> pids;
  int pfd[2];
  ASSERT_EQ(pipe(pfd), 0);
  for (int i = 0; i < kWriters; ++i) pids.push_back(Spawn("conc", i, pfd[1]));
  for (int i = 0; i < kReaders; ++i) pids.push_back(Spawn("read", i, pfd[1]));
  pids.push_back(Spawn("cross", 0, pfd[1]));
  unsetenv("RB_ACK");
  close(pfd[1]);
  close(afd[1]);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
  for (pid_t pid : pids) {
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        for (pid_t p : pids) kill(p, SIGKILL);
        for (pid_t p : pids) waitpid(p, nullptr, 0);
        FAIL() << "the programs did not end in time";
      }
      acks.Drain(20);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a program failed: " << status;
  }
  acks.Drain();
  close(afd[0]);
  close(pfd[0]);
  CTestDb db(keOpenExisting);
  ASSERT_EQ(db.EOpen("t", 1), 0);
  size_t n = 0;
  CheckWhole(db, &n);
  acks.Check(db, "at the end");
  // Each writer inserted 120 records and deleted every third of its own; the
  // deleter took some of the others.
  std::set<std::string> expected;
  for (int c = 0; c < kWriters; ++c)
    for (int i = 0; i < 120; ++i)
      if (i % 3) expected.insert("w" + std::to_string(c) + "_" + std::to_string(i));
  for (auto& k : acks.deleted) expected.erase(k);
  std::set<std::string> keys;
  for (auto& f : All(db)) keys.insert(f.rec.szKey);
  for (auto& k : expected)
    EXPECT_TRUE(keys.count(k)) << k << " is missing" << (acks.maybe.count(k) ? " (a delete was tried)" : "");
  for (auto& k : keys) EXPECT_TRUE(expected.count(k)) << k << " is there but should not be";
  EXPECT_GT(acks.deleted.size(), size_t(kWriters * 40));  // some by the deleter
}

// Writers that delete each other's records through indexes whose keys many
// records share, while records with those keys keep taking the places that
// deletes free: a delete meant for one record never takes another that came
// into its place under the same key. Some rounds kill several writers at once.
TEST_F(Reliability, DeletesThroughSharedKeysTakeOnlyTheRecordTheyRead) {
  {
    CTestDb db(keCreateNew);
    ASSERT_EQ(db.EOpen("t", 1), 0);
  }
  const int kWriters = 6;
  int afd[2];
  ASSERT_EQ(pipe(afd), 0);
  Acks acks;
  acks.fd = afd[0];
  std::mt19937 rng(1234);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    setenv("RB_ACK", std::to_string(afd[1]).c_str(), 1);
    std::vector<pid_t> pids;
    int pfd[2];
    ASSERT_EQ(pipe(pfd), 0);
    for (int i = 0; i < kWriters; ++i) pids.push_back(Spawn("rival", round * kWriters + i, pfd[1]));
    unsetenv("RB_ACK");
    close(pfd[1]);
    int nStarted = 0;
    char ch;
    while (nStarted < kWriters && WaitReadable(pfd[0], 30000) && read(pfd[0], &ch, 1) == 1) ++nStarted;
    close(pfd[0]);
    if (round > 0) {  // three writers killed at one moment
      for (int t = int(rng() % 400); t > 0; --t) acks.Drain(1);
      for (int i = 0; i < 3; ++i) kill(pids[size_t(i)], SIGKILL);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    for (size_t i = 0; i < pids.size(); ++i) {
      int status = 0;
      while (waitpid(pids[i], &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
          for (pid_t p : pids) kill(p, SIGKILL);
          for (pid_t p : pids) waitpid(p, nullptr, 0);
          FAIL() << "the programs did not end in time";
        }
        acks.Drain(20);
      }
      if (round == 0 || i >= 3) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a program failed: " << status;
      }
    }
    ASSERT_EQ(nStarted, kWriters);
    acks.Drain();
    CTestDb db(keOpenExisting);
    ASSERT_EQ(db.EOpen("t", 1), 0);
    size_t n = 0;
    CheckWhole(db, &n);
    acks.Check(db, "after the writers");
    if (HasFailure()) break;
  }
  EXPECT_GT(acks.deleted.size(), 200u);
  close(afd[0]);
  close(afd[1]);
}

// The child's side.
TEST(RecbaseChild, DISABLED_Work) {
  const char* mode = getenv("RB_CHILD");
  if (!mode) GTEST_SKIP();
  std::string m(mode);
  int id = atoi(getenv("RB_CHILD_ID"));
  int fd = atoi(getenv("RB_CHILD_PIPE"));
  if (m == "fill" || m == "make") {
    if (write(fd, "r", 1) != 1) _exit(3);
    CTestDb db(keOpenOrCreate);
    ASSERT_EQ(db.EOpen("child", 1), 0);
    return;
  }
  if (m == "read") {
    if (write(fd, "r", 1) != 1) _exit(3);
    std::mt19937 rng(id * 7 + 1);
    for (int round = 0; round < 250; ++round) {
      CTestDb db(keOpenExisting);
      ASSERT_EQ(db.EOpen("reader", 1), 0) << "round " << round;
      TVolRec r;
      std::string key = "w" + std::to_string(rng() % 4) + "_" + std::to_string(rng() % 120);
      zN16 e = db.EReadFirstExactMatch(key.c_str(), &r, 0, 0xFFFF, 0);
      ASSERT_TRUE(e == 0 || e == eIErrNotFound) << e;
      if (e == 0) {
        ASSERT_EQ(key, r.szKey);
        ASSERT_EQ(u32(r.uSum), Sum(r));
      }
      i32 lSlot = i32(rng() % 11);
      for (e = db.EReadFirstExactMatch(lSlot, &r, 2, 0xFFFF, 0); e == 0 && r.lSlot == lSlot;
           e = db.EReadNextRec(&r, 2, 0xFFFF, 0))
        ASSERT_EQ(u32(r.uSum), Sum(r));
      int iIndex = 1 + int(rng() % 2);
      std::string last;
      int nWalk = 0;
      for (e = db.EReadFirstRec(&r, iIndex, 0xFFFF, 0); e == 0 && nWalk < 60; e = db.EReadNextRec(&r, iIndex, 0xFFFF, 0), ++nWalk) {
        ASSERT_EQ(u32(r.uSum), Sum(r));
        std::string k = iIndex == 1 ? std::string(r.szAlias) : std::to_string(1000 + r.lSlot);
        ASSERT_LE(last, k) << "a walk out of order";
        last = k;
      }
      ASSERT_TRUE(e == 0 || e == eIErrNotFound) << e;
      // Block reads: whole records in key order, as the walks.
      i32 lLast = INT32_MIN;
      nWalk = 0;
      bool tPrefix = rng() % 2;
      for (e = tPrefix ? db.EBlkReadFirstPartialMatch("a", &r, 1, 0xFFFF, 0) : db.EBlkReadNextRec(&r, 2, 0xFFFF, 0);
           e == 0 && nWalk < 150;
           e = tPrefix ? db.EBlkReadNextPartialMatch(&r, 1, 0xFFFF, 0) : db.EBlkReadNextRec(&r, 2, 0xFFFF, 0), ++nWalk) {
        ASSERT_EQ(u32(r.uSum), Sum(r)) << "a torn record in a block read";
        i32 lKey = tPrefix ? atoi(r.szAlias + 1) : r.lSlot;
        ASSERT_LE(lLast, lKey) << "a block read out of order";
        lLast = lKey;
      }
      ASSERT_TRUE(e == 0 || e == eIErrBlkEnd || e == eIErrNoMatch) << e;
    }
    return;
  }
  CTestDb db(keOpenExisting);
  ASSERT_EQ(db.EOpen("child", 1), 0);
  if (write(fd, "r", 1) != 1) _exit(3);
  if (m == "crash") {
    std::mt19937 rng(getpid());
    for (int n = 0;; ++n) {
      TVolRec r;
      if (rng() % 2) {
        r = MakeRec("c" + std::to_string(id) + "_" + std::to_string(n), "a" + std::to_string(rng() % 5),
                    i32(rng() % 9) - 4, i32(rng() % 3));
        ASSERT_EQ(db.EInsertRec(&r, 0xFFFF), 0);
        Ack('+', r.szKey);
      } else {
        int iIndex = int(rng() % 4);
        if (db.EReadFirstRec(&r, iIndex, 0xFFFF, 0) != 0) continue;
        for (unsigned k = rng() % 8; k > 0; --k)
          if (db.EReadNextRec(&r, iIndex, 0xFFFF, 0) != 0) break;
        Ack('?', r.szKey);
        zN16 e = db.EDeleteRec(iIndex);
        ASSERT_TRUE(e == 0 || e == eDErrNoCurrentRec) << e;
        if (e == 0) Ack('-', r.szKey);
      }
    }
  }
  if (m == "rival") {
    // Inserts records under three shared aliases and four slots, and deletes
    // one it finds by an alias or a slot, often another writer's.
    std::mt19937 rng(id * 31 + 7);
    for (int n = 0; n < 300; ++n) {
      TVolRec r = MakeRec("r" + std::to_string(id) + "_" + std::to_string(n), "s" + std::to_string(n % 3), n % 4, id);
      ASSERT_EQ(db.EInsertRec(&r, 0xFFFF), 0);
      Ack('+', r.szKey);
      if (n % 4 == 3) continue;  // the database grows
      int iIndex = 1 + int(rng() % 2);
      zN16 e = iIndex == 1 ? db.EReadFirstExactMatch(("s" + std::to_string(rng() % 3)).c_str(), &r, 1, 0xFFFF, 0)
                           : db.EReadFirstExactMatch(i32(rng() % 4), &r, 2, 0xFFFF, 0);
      for (unsigned k = rng() % 3; e == 0 && k > 0; --k) e = db.EReadNextRec(&r, iIndex, 0xFFFF, 0);
      if (e != 0) continue;
      Ack('?', r.szKey);
      std::this_thread::sleep_for(std::chrono::microseconds(rng() % 800));
      e = db.EDeleteRec(iIndex);
      ASSERT_TRUE(e == 0 || e == eIErrNoMatch) << e;
      if (e == 0) Ack('-', r.szKey);
    }
    return;
  }
  if (m == "cross") {
    // Deletes records of the writers that they keep (i % 3 != 0), as it meets them.
    for (int round = 0; round < 400; ++round) {
      TVolRec r;
      int nDone = 0;
      for (zN16 e = db.EReadFirstRec(&r, 0, 0xFFFF, 0); e == 0 && nDone < 3; e = db.EReadNextRec(&r, 0, 0xFFFF, 0)) {
        int c = 0, i = 0;
        if (sscanf(r.szKey, "w%d_%d", &c, &i) != 2 || i % 3 == 0 || i % 4 != 1) continue;
        Ack('?', r.szKey);
        zN16 eDel = db.EDeleteRec(0);
        ASSERT_TRUE(eDel == 0 || eDel == eIErrNoMatch) << eDel;
        if (eDel == 0) {
          Ack('-', r.szKey);
          ++nDone;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return;
  }
  for (int i = 0; i < 120; ++i) {
    TVolRec r = MakeRec("w" + std::to_string(id) + "_" + std::to_string(i), "a" + std::to_string(i % 6), i % 11,
                        id);
    ASSERT_EQ(db.EInsertRec(&r, 0xFFFF), 0);
    Ack('+', r.szKey);
    if (i % 3 == 0) {
      ASSERT_EQ(db.EReadFirstExactMatch(r.szKey, &r, 0, 0xFFFF, 0), 0);
      Ack('?', r.szKey);
      ASSERT_EQ(db.EDeleteRec(0), 0);
      Ack('-', r.szKey);
    }
  }
}

}  // namespace
