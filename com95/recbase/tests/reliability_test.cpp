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

TEST_F(Reliability, WritersKilledAtRandomMomentsLeaveAWholeDatabase) {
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
  std::mt19937 rng(4711);
  const int kRounds = 30;
  for (int round = 0; round < kRounds; ++round) {
    int pfd[2];
    ASSERT_EQ(pipe(pfd), 0);
    pid_t pid = Spawn("crash", round, pfd[1]);
    close(pfd[1]);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitReadable(pfd[0], 30000)) << "the child did not start";
    std::this_thread::sleep_for(std::chrono::milliseconds(1 + rng() % 40));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    close(pfd[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round << ": the child ended by itself";

    CTestDb db(keOpenExisting);
    ASSERT_EQ(db.EOpen("t", 1), 0) << "round " << round;
    size_t n = 0;
    CheckWhole(db, &n);
    if (HasFailure()) {
      ADD_FAILURE() << "after round " << round;
      return;
    }
  }
}

TEST_F(Reliability, ConcurrentWritersKeepCountsPlacesAndIndexes) {
  {
    CTestDb db(keCreateNew);
    ASSERT_TRUE(db.GettValid());
  }
  const int kChildren = 4;
  std::vector<pid_t> pids;
  int pfd[2];
  ASSERT_EQ(pipe(pfd), 0);
  for (int i = 0; i < kChildren; ++i) pids.push_back(Spawn("conc", i, pfd[1]));
  close(pfd[1]);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
  for (pid_t pid : pids) {
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        for (pid_t p : pids) kill(p, SIGKILL);
        FAIL() << "the writers did not end in time";
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer failed";
  }
  close(pfd[0]);
  CTestDb db(keOpenExisting);
  ASSERT_EQ(db.EOpen("t", 1), 0);
  size_t n = 0;
  CheckWhole(db, &n);
  // Each writer inserted 120 records and deleted every third.
  EXPECT_EQ(n, size_t(kChildren * 80));
  std::set<std::string> keys;
  for (auto& f : All(db)) keys.insert(f.rec.szKey);
  for (int c = 0; c < kChildren; ++c)
    for (int i = 0; i < 120; ++i)
      EXPECT_EQ(keys.count("w" + std::to_string(c) + "_" + std::to_string(i)), i % 3 ? 1u : 0u);
}

// The child's side.
TEST(RecbaseChild, DISABLED_Work) {
  const char* mode = getenv("RB_CHILD");
  if (!mode) GTEST_SKIP();
  int id = atoi(getenv("RB_CHILD_ID"));
  int fd = atoi(getenv("RB_CHILD_PIPE"));
  CTestDb db(keOpenExisting);
  ASSERT_EQ(db.EOpen("child", 1), 0);
  if (write(fd, "r", 1) != 1) _exit(3);
  if (std::string(mode) == "crash") {
    std::mt19937 rng(getpid());
    for (int n = 0;; ++n) {
      TVolRec r;
      if (rng() % 2) {
        r = MakeRec("c" + std::to_string(id) + "_" + std::to_string(n), "a" + std::to_string(rng() % 5),
                    i32(rng() % 9) - 4, i32(rng() % 3));
        ASSERT_EQ(db.EInsertRec(&r, 0xFFFF), 0);
      } else {
        int iIndex = int(rng() % 4);
        if (db.EReadFirstRec(&r, iIndex, 0xFFFF, 0) != 0) continue;
        for (unsigned k = rng() % 8; k > 0; --k)
          if (db.EReadNextRec(&r, iIndex, 0xFFFF, 0) != 0) break;
        zN16 e = db.EDeleteRec(iIndex);
        ASSERT_TRUE(e == 0 || e == eDErrNoCurrentRec) << e;
      }
    }
  }
  for (int i = 0; i < 120; ++i) {
    TVolRec r = MakeRec("w" + std::to_string(id) + "_" + std::to_string(i), "a" + std::to_string(i % 6), i % 11,
                        id);
    ASSERT_EQ(db.EInsertRec(&r, 0xFFFF), 0);
    if (i % 3 == 0) {
      ASSERT_EQ(db.EReadFirstExactMatch(r.szKey, &r, 0, 0xFFFF, 0), 0);
      ASSERT_EQ(db.EDeleteRec(0), 0);
    }
  }
}

}  // namespace
