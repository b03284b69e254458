// Record database under failed writes, missing files and other programs'
// changes: no record is ever destroyed, lost or taken for another.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <w95/clock.h>
#include <w95/faults.h>
#include <w95/kernel.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "TDOS.h"
#include "rbfixture.h"

using namespace rbtest;
namespace fs = std::filesystem;

namespace {

class RecbaseFaults : public DbFolderTest {
 protected:
  std::string Bytes(const char* ksz) {
    std::ifstream f(Host(ksz), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  void Fill(int n) {
    CTestDb db(keCreateNew);
    ASSERT_EQ(db.EOpen("t", 1), 0);
    for (int i = 0; i < n; ++i) {
      TVolRec r = MakeRec("k" + std::to_string(i), "a" + std::to_string(i % 7), i, i % 3);
      ASSERT_EQ(db.EInsertRec(&r, 0xFFFF), 0);
    }
  }
};

std::set<std::string> Keys(CTestDb& db, int iIndex) {
  std::set<std::string> keys;
  for (auto& f : All(db, iIndex)) keys.insert(f.rec.szKey);
  return keys;
}

// Without index 0 the places of the records are unknown: the database is
// refused, and no file is made, changed or emptied.
TEST_F(RecbaseFaults, OpenOrCreateWithoutIndex0KeepsEveryFileAsItWas) {
  Fill(100);
  const char* aksz[] = {"c:\\db\\QXBVOL.DAT", "c:\\db\\QXBVOL.001", "c:\\db\\QXBVOL.003"};
  std::vector<std::string> before;
  for (const char* ksz : aksz) before.push_back(Bytes(ksz));
  ASSERT_TRUE(DeleteFileChecked("c:\\db\\QXBVOL.000"));
  ASSERT_TRUE(DeleteFileChecked("c:\\db\\QXBVOL.002"));
  for (int round = 0; round < 2; ++round) {
    CTestDb db(keOpenOrCreate);
    EXPECT_EQ(db.EOpen("t", 1), eDErrOpen);
    EXPECT_EQ(db.GettOpen(), 0);
  }
  for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(Bytes(aksz[i]), before[i]) << aksz[i];
  EXPECT_EQ(before[0].size(), 100u * 572);
  EXPECT_FALSE(FileExists("c:\\db\\QXBVOL.000"));
  EXPECT_FALSE(FileExists("c:\\db\\QXBVOL.002"));
}

// Program P stands on "x"; program Q deletes "x" and inserts "y" into x's
// place, y with keys of its own or with x's key in the index P stands in.
// P's read again and P's delete find that x is gone: neither returns nor
// deletes "y", even where y's entry (key and place) is the one x had.
TEST_F(RecbaseFaults, AStalePositionNeitherReadsNorDeletesAnotherRecord) {
  auto Id = [](const TVolRec& r) {
    return std::string(r.szKey) + "/" + r.szAlias + "/" + std::to_string(r.lSlot) + "/" + std::to_string(r.lCart);
  };
  for (int iIndex = 0; iIndex < 4; ++iIndex) {
    for (bool tSameKey : {false, true}) {
      SCOPED_TRACE("index " + std::to_string(iIndex) + (tSameKey ? ", y with x's key" : ", y with keys of its own"));
      CTestDb q(keCreateNew);
      ASSERT_EQ(q.EOpen("q", 1), 0);
      TVolRec x = MakeRec("x", "ax", 10, 1), z = MakeRec("z", "az", 30, 0);
      TVolRec y = MakeRec(tSameKey && iIndex == 0 ? "x" : "y", tSameKey && iIndex == 1 ? "ax" : "ay",
                          tSameKey && iIndex == 2 ? 10 : 20, tSameKey && iIndex == 3 ? 1 : 2);
      ASSERT_EQ(q.EInsertRec(&z, 0xFFFF), 0);
      ASSERT_EQ(q.EInsertRec(&x, 0xFFFF), 0);
      CTestDb p(keOpenExisting);
      ASSERT_EQ(p.EOpen("p", 1), 0);
      TVolRec r;
      switch (iIndex) {
        case 0: ASSERT_EQ(p.EReadFirstExactMatch("x", &r, 0, 0xFFFF, 0), 0); break;
        case 1: ASSERT_EQ(p.EReadFirstExactMatch("ax", &r, 1, 0xFFFF, 0), 0); break;
        case 2: ASSERT_EQ(p.EReadFirstExactMatch(i32(10), &r, 2, 0xFFFF, 0), 0); break;
        default: ASSERT_EQ(p.EReadFirstExactMatch(i32(1), &r, 3, 0xFFFF, 0), 0); break;
      }
      ASSERT_EQ(Id(r), Id(x));
      i32 lPlace = p.Index(iIndex)->LGetFileLocation();
      ASSERT_EQ(q.EReadFirstExactMatch("x", &r, 0, 0xFFFF, 0), 0);
      ASSERT_EQ(q.EDeleteRec(0), 0);
      ASSERT_EQ(q.EInsertRec(&y, 0xFFFF), 0);
      ASSERT_EQ(q.Index(0)->LGetFileLocation(), lPlace);  // y took x's place
      memset(&r, 0, sizeof r);
      EXPECT_EQ(p.EReadRecord(&r, iIndex, 0xFFFF, 0), eIErrNotFound);
      EXPECT_NE(Id(r), Id(y));
      EXPECT_EQ(p.EDeleteRec(iIndex), eIErrNoMatch);
      for (int i = 0; i < 4; ++i) {
        std::set<std::string> ids;
        for (auto& f : All(q, i)) ids.insert(Id(f.rec));
        EXPECT_EQ(ids, (std::set<std::string>{Id(y), Id(z)})) << "index " << i;
      }
      // The walk goes on from where P stood, in key order: to y when its key
      // follows x's, past it when y's entry is the one P stood on.
      zN16 e = p.EReadNextRec(&r, iIndex, 0xFFFF, 0);
      if (!tSameKey) {
        EXPECT_EQ(e, 0);
        EXPECT_EQ(Id(r), Id(y));
      } else if (e == 0) {
        EXPECT_EQ(Id(r), Id(z));
      } else {
        EXPECT_EQ(e, eIErrNotFound);
      }
    }
  }
}

// A delete whose commit of index 1 failed leaves an entry there that no
// record confirms. While the disk stays full, a new open cannot mend it: it
// opens all the same and reads every record; the first write with room
// mends the index.
TEST_F(RecbaseFaults, AnOpenOnAFullDiskWithALeftoverOpensAndReads) {
  Fill(6);
  {
    CTestDb db(keOpenExisting);
    ASSERT_EQ(db.EOpen("t", 1), 0);
    TVolRec r;
    ASSERT_EQ(db.EReadFirstExactMatch("k2", &r, 0, 0xFFFF, 0), 0);
    ASSERT_TRUE(W95FaultsAdd("write:*QXBVOL.001:1:ENOSPC"));
    ASSERT_EQ(db.EDeleteRec(0), 0);
    W95FaultsClear();
    ASSERT_GT(Disagreements(db), 0);  // the leftover
  }
  const std::set<std::string> kLeft{"k0", "k1", "k3", "k4", "k5"};
  ASSERT_TRUE(W95FaultsAdd("write:*QXBVOL*:-1:ENOSPC"));
  for (int round = 0; round < 2; ++round) {
    CTestDb db(keOpenExisting);
    EXPECT_EQ(db.EOpen("t", 1), 0) << "round " << round;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Keys(db, i), kLeft) << "index " << i;
    TVolRec r = MakeRec("new", "a", 1, 1);
    EXPECT_EQ(db.EInsertRec(&r, 0xFFFF), eIErrDiskFull);
  }
  W95FaultsClear();
  CTestDb db(keOpenExisting);
  ASSERT_EQ(db.EOpen("t", 1), 0);
  TVolRec r = MakeRec("new", "a", 1, 1);
  EXPECT_EQ(db.EInsertRec(&r, 0xFFFF), 0);
  EXPECT_EQ(Disagreements(db), 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Keys(db, i).size(), kLeft.size() + 1) << "index " << i;
}

// An object whose making of the files failed (a full disk) tries again at its
// next open: it opens the files that another object made meanwhile, or makes
// them itself.
TEST_F(RecbaseFaults, AnObjectWhoseMakingFailedOpensLater) {
  for (bool tOtherMakes : {true, false}) {
    SCOPED_TRACE(tOtherMakes ? "another object made the files" : "no files meanwhile");
    CDatabaseCbt::statEDelete(kszDb);
    ASSERT_TRUE(W95FaultsAdd("write:*QXBVOL*:-1:ENOSPC"));
    CTestDb db(keOpenOrCreate);
    EXPECT_EQ(db.EOpen("t", 1), eIErrDiskFull);
    EXPECT_EQ(db.EOpen("t", 2), eIErrDiskFull);
    W95FaultsClear();
    std::set<std::string> expected;
    if (tOtherMakes) {
      CTestDb other(keOpenOrCreate);
      ASSERT_EQ(other.EOpen("other", 1), 0);
      TVolRec r = MakeRec("made", "m", 1, 1);
      ASSERT_EQ(other.EInsertRec(&r, 0xFFFF), 0);
      expected.insert("made");
    }
    ASSERT_EQ(db.EOpen("t", 3), 0);
    EXPECT_TRUE(db.GettValid());
    EXPECT_EQ(Keys(db, 0), expected);
    TVolRec r = MakeRec("mine", "m", 2, 2);
    ASSERT_EQ(db.EInsertRec(&r, 0xFFFF), 0);
    expected.insert("mine");
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Keys(db, i), expected) << "index " << i;
    EXPECT_EQ(Disagreements(db), 0);
    db.EClose("t", 4);
  }
}

// The journal note that older builds kept in index 0's file (and would play
// again) goes with the first write, an insert or a delete alike.
TEST_F(RecbaseFaults, AnOlderBuildsJournalNoteGoesAtTheFirstWrite) {
  for (bool tInsert : {true, false}) {
    Fill(3);
    CTestDb db(keOpenExisting);
    ASSERT_EQ(db.EOpen("t", 1), 0);
    const char achNote[] = "delete k1 at 2";
    ASSERT_EQ(db.Index(0)->ENotePut(achNote, sizeof achNote), 0);
    char ach[64];
    u16 cb = 0;
    ASSERT_EQ(db.Index(0)->ENoteGet(ach, sizeof ach, &cb), 0);
    TVolRec r = MakeRec("k9", "a", 9, 9);
    if (tInsert) {
      ASSERT_EQ(db.EInsertRec(&r, 0xFFFF), 0);
    } else {
      ASSERT_EQ(db.EReadFirstExactMatch("k0", &r, 0, 0xFFFF, 0), 0);
      ASSERT_EQ(db.EDeleteRec(0), 0);
    }
    EXPECT_EQ(db.Index(0)->ENoteGet(ach, sizeof ach, &cb), eIErrNotFound) << (tInsert ? "insert" : "delete");
    EXPECT_EQ(Keys(db, 0).size(), tInsert ? 4u : 2u);
  }
}

// Block reads show what the other reads show: after a delete whose commit of
// another index failed, and after another program deleted a record and put a
// newer one into its place since the block was fetched.
TEST_F(RecbaseFaults, BlockReadsPassOverEntriesNoRecordConfirms) {
  struct {
    const char* kszRule;
    int iIndex;
    bool tPrefix;
  } const cases[] = {{"write:*QXBVOL.002:1:ENOSPC", 2, false},
                     {"write:*QXBVOL.001:1:ENOSPC", 1, true},
                     {"write:*QXBVOL.001:1:ENOSPC", 1, false},
                     {"write:*QXBVOL.003:1:ENOSPC", 3, false}};
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.kszRule) + (c.tPrefix ? ", partial match" : ", sequential"));
    Fill(10);
    CTestDb db(keOpenExisting);
    ASSERT_EQ(db.EOpen("t", 1), 0);
    TVolRec r;
    ASSERT_EQ(db.EReadFirstExactMatch("k3", &r, 0, 0xFFFF, 0), 0);
    ASSERT_TRUE(W95FaultsAdd(c.kszRule));
    ASSERT_EQ(db.EDeleteRec(0), 0);
    W95FaultsClear();
    std::set<std::string> blk;
    zN16 e = c.tPrefix ? db.EBlkReadFirstPartialMatch("a", &r, c.iIndex, 0xFFFF, 0)
                       : db.EBlkReadNextRec(&r, c.iIndex, 0xFFFF, 0);
    while (e == 0) {
      EXPECT_EQ(u32(r.uSum), Sum(r));
      EXPECT_TRUE(blk.insert(r.szKey).second) << r.szKey << " twice";
      e = c.tPrefix ? db.EBlkReadNextPartialMatch(&r, c.iIndex, 0xFFFF, 0) : db.EBlkReadNextRec(&r, c.iIndex, 0xFFFF, 0);
    }
    EXPECT_EQ(e, c.tPrefix ? eIErrNoMatch : eIErrBlkEnd);
    EXPECT_EQ(blk, Keys(db, c.iIndex));
    EXPECT_EQ(blk.size(), 9u);
  }
  // A newer record in a freed place after the block was fetched, under the
  // key of the deleted one in that index: the block read gives the newer one
  // (it holds the entry now), never the deleted one.
  Fill(4);
  CTestDb p(keOpenExisting), q(keOpenExisting);
  ASSERT_EQ(p.EOpen("p", 1), 0);
  ASSERT_EQ(q.EOpen("q", 1), 0);
  TVolRec r;
  ASSERT_EQ(p.EBlkReadNextRec(&r, 2, 0xFFFF, 0), 0);
  ASSERT_STREQ(r.szKey, "k0");
  ASSERT_EQ(q.EReadFirstExactMatch("k1", &r, 0, 0xFFFF, 0), 0);
  ASSERT_EQ(q.EDeleteRec(0), 0);
  TVolRec y = MakeRec("y", "a9", 1, 0);
  ASSERT_EQ(q.EInsertRec(&y, 0xFFFF), 0);
  std::vector<std::string> seen;
  while (p.EBlkReadNextRec(&r, 2, 0xFFFF, 0) == 0) seen.push_back(r.szKey);
  EXPECT_EQ(seen, (std::vector<std::string>{"y", "k2", "k3"}));
}

// After another program's insert that did not end, the first delete acts on
// the record the caller stands on, and the leftover entries go with the mend.
TEST_F(RecbaseFaults, TheFirstDeleteAfterAnUnfinishedInsertDeletesWhatItStandsOn) {
  Fill(5);
  CTestDb db(keOpenExisting);
  ASSERT_EQ(db.EOpen("t", 1), 0);
  TVolRec r;
  ASSERT_EQ(db.EReadFirstExactMatch("a3", &r, 1, 0xFFFF, 0), 0);
  ASSERT_STREQ(r.szKey, "k3");
  // Another program put a record's entries into indexes 1 and 2 and ended.
  TVolRec ghost = MakeRec("ghost", "a3", 3, 0);
  ASSERT_EQ(db.Index(2)->EInsertKeyAt(&ghost, 6), 0);
  ASSERT_EQ(db.Index(1)->EInsertKeyAt(&ghost, 6), 0);
  db.Index(1)->SetFileLocation(4);
  memcpy(db.Index(1)->Getpbtcommo()->btkey, "a3\0", 3);
  EXPECT_EQ(db.EDeleteRec(1), 0);
  EXPECT_EQ(Keys(db, 0), (std::set<std::string>{"k0", "k1", "k2", "k4"}));
  EXPECT_EQ(Disagreements(db), 0);
  u32 n = 0;
  ASSERT_EQ(db.Index(2)->ECount(&n), 0);
  EXPECT_EQ(n, 4u);
}

// Failed writes of any file while a database is first made, and opens that
// fail, leave either no database (the next open makes it) or a whole one.
TEST_F(RecbaseFaults, AFailedMakingLeavesFilesTheNextOpenUses) {
  const char* rules[] = {"write:*QXBVOL.*:1:EIO",        "write:*QXBVOL.*:1:ENOSPC:skip=1",
                         "write:*QXBVOL.*:1:EIO:skip=2", "write:*QXBVOL.*:1:ENOSPC:skip=3",
                         "write:*QXBVOL.*:1:EIO:skip=4", "write:*QXBVOL.*:-1:ENOSPC:skip=5",
                         "write:*QXBVOL.DAT:-1:ENOSPC",  "open:*QXBVOL.*:1:EMFILE",
                         "open:*QXBVOL.*:1:EMFILE:skip=3"};
  for (const char* rule : rules) {
    CDatabaseCbt::statEDelete(kszDb);
    ASSERT_TRUE(W95FaultsAdd(rule));
    zN16 eFirst;
    {
      CTestDb db(keOpenOrCreate);
      eFirst = db.EOpen("t", 1);
      W95FaultsClear();
      if (eFirst == 0) {
        TVolRec r = MakeRec("k", "a", 1, 1);
        EXPECT_EQ(db.EInsertRec(&r, 0xFFFF), 0) << rule;
      }
    }
    EXPECT_NE(eFirst, eDErrOpen) << rule << ": a failed making is told as such";
    // A making that failed leaves no file under a name of its own, and no lock
    // file without its index file.
    for (auto& ent : fs::directory_iterator(Host("c:\\db"))) {
      std::string name = ent.path().filename().string();
      bool tLock = name.size() > 5 && name.compare(name.size() - 5, 5, "-lock") == 0;
      std::string base = tLock ? name.substr(0, name.size() - 5) : name;
      EXPECT_FALSE(base.find('~') != std::string::npos) << rule << ": " << name << " left";
      if (tLock) {
        EXPECT_TRUE(fs::exists(ent.path().parent_path() / base)) << rule << ": " << name << " left";
      }
    }
    CTestDb db(keOpenOrCreate);
    ASSERT_EQ(db.EOpen("t", 1), 0) << rule;
    TVolRec r = MakeRec("k2", "a", 2, 2);
    EXPECT_EQ(db.EInsertRec(&r, 0xFFFF), 0) << rule;
    EXPECT_EQ(All(db).size(), eFirst == 0 ? 2u : 1u) << rule;
    EXPECT_EQ(Disagreements(db), 0) << rule;
  }
  // A full disk while the files are made answers 2007.
  CDatabaseCbt::statEDelete(kszDb);
  ASSERT_TRUE(W95FaultsAdd("write:*QXBVOL.*:-1:ENOSPC"));
  CTestDb db(keOpenOrCreate);
  EXPECT_EQ(db.EOpen("t", 1), eIErrDiskFull);
}

// A full disk during inserts: an insert that fails leaves no record behind in
// any index, even while the disk stays full, and once there is room again the
// leftovers go and every insert of the scan can be made.
TEST_F(RecbaseFaults, AFullDiskLeavesNoHalfInsertedRecord) {
  const char* rules[] = {"write:*QXBVOL.002:-1:ENOSPC", "write:*QXBVOL.00?:-1:ENOSPC:skip=1",
                         "write:*QXBVOL.00?:-1:ENOSPC:skip=2", "write:*QXBVOL.*:-1:ENOSPC:skip=3",
                         "write:*QXBVOL.DAT:-1:ENOSPC"};
  for (const char* rule : rules) {
    Fill(4);
    {
      CTestDb db(keOpenExisting);
      ASSERT_EQ(db.EOpen("t", 1), 0);
      // The insert takes the freed place 2, which still holds k1's bytes.
      TVolRec old;
      ASSERT_EQ(db.EReadFirstExactMatch("k1", &old, 0, 0xFFFF, 0), 0);
      ASSERT_EQ(db.EDeleteRec(0), 0);
      ASSERT_TRUE(W95FaultsAdd(rule));
      TVolRec r = MakeRec("new", "an", 77, 2);
      EXPECT_EQ(db.EInsertRec(&r, 0xFFFF), eIErrDiskFull) << rule;
      EXPECT_EQ(db.EInsertRec(&r, 0xFFFF), eIErrDiskFull) << rule;
      for (int i = 0; i < 4; ++i) EXPECT_EQ(Keys(db, i).count("new"), 0u) << rule << " index " << i;
      EXPECT_EQ(db.EReadFirstExactMatch(i32(77), &r, 2, 0xFFFF, 0), eIErrNotFound) << rule;
      EXPECT_EQ(db.EReadFirstExactMatch("an", &r, 1, 0xFFFF, 0), eIErrNotFound) << rule;
    }
    W95FaultsClear();
    CTestDb db(keOpenExisting);
    ASSERT_EQ(db.EOpen("t", 1), 0);
    for (int i = 0; i < 4; ++i) {
      u32 n = 0;
      ASSERT_EQ(db.Index(i)->ECount(&n), 0);
      EXPECT_EQ(n, 3u) << rule << " index " << i;
    }
    TVolRec r = MakeRec("new", "an", 77, 2);
    EXPECT_EQ(db.EInsertRec(&r, 0xFFFF), 0) << rule;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Keys(db, i).size(), 4u) << rule << " index " << i;
    EXPECT_EQ(Disagreements(db), 0) << rule;
  }
}

// A replacement whose write into the data file failed after its commit waits
// in index 0's file: every read takes the new record from there, also in a
// program whose earlier reads, in the state before, found nothing waiting.
TEST_F(RecbaseFaults, AReplacementLeftWaitingIsReadAfterReadsThatFoundNone) {
  Fill(3);
  CTestDb db(keOpenExisting);
  ASSERT_EQ(db.EOpen("t", 1), 0);
  TVolRec r;
  ASSERT_EQ(db.EReadFirstExactMatch("k2", &r, 0, 0xFFFF, 0), 0);
  ASSERT_EQ(db.EReadFirstExactMatch("k1", &r, 0, 0xFFFF, 0), 0);
  TVolRec rNew = MakeRec("k1", "changed", 41, 2);
  ASSERT_TRUE(W95FaultsAdd("write:*QXBVOL.DAT:1:ENOSPC"));
  ASSERT_EQ(db.EReplaceCurrentRec(0, &rNew), 0);
  W95FaultsClear();
  TVolRec got;
  ASSERT_EQ(db.EReadFirstExactMatch("k1", &got, 0, 0xFFFF, 0), 0);
  EXPECT_STREQ(got.szAlias, "changed");
  EXPECT_EQ(i32(got.lSlot), 41);
  ASSERT_EQ(db.EReadFirstExactMatch("changed", &got, 1, 0xFFFF, 0), 0);
  EXPECT_STREQ(got.szKey, "k1");
  std::map<std::string, std::string> aliases;
  for (auto& f : All(db, 0)) aliases[f.rec.szKey] = f.rec.szAlias;
  EXPECT_EQ(aliases["k1"], "changed");
  EXPECT_EQ(aliases.size(), 3u);
}

// Index files take the data file's sharing rule: no deleting while open.
TEST_F(RecbaseFaults, IndexFilesCannotBeDeletedWhileTheDatabaseIsOpen) {
  Fill(2);
  {
    CTestDb db(keOpenExisting);
    ASSERT_EQ(db.EOpen("t", 1), 0);
    for (const char* ksz : {"c:\\db\\QXBVOL.DAT", "c:\\db\\QXBVOL.000", "c:\\db\\QXBVOL.003"})
      EXPECT_FALSE(DeleteFileA(ksz)) << ksz;
    CTestDb again(keOpenOrCreate);
    ASSERT_EQ(again.EOpen("t", 1), 0);
    EXPECT_EQ(All(again).size(), 2u);
    EXPECT_EQ(All(db).size(), 2u);
  }
  EXPECT_TRUE(DeleteFileA("c:\\db\\QXBVOL.000"));
}

// The busy lock waits its whole time before it answers 2018.
TEST_F(RecbaseFaults, TheBusyLockWaitsItsTimeout) {
  g_tDBBusy = 1;
  time_t tStart = W95Time(nullptr);
  {
    CDBBusyLock lock(3);
    EXPECT_EQ(lock.EGetResult(), eIErrBusy);
  }
  EXPECT_GE(W95Time(nullptr) - tStart, 3);
  EXPECT_EQ(g_tDBBusy, 0);
}

// A small file system of its own in a mount namespace of its own (as root,
// or as the owner of a new user namespace); false when the system allows
// neither. The file system goes with the process.
bool MountSmall(const std::string& dir, const char* kszSize) {
  if (unshare(CLONE_NEWNS) != 0) {
    uid_t uid = getuid();
    gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    auto put = [](const char* ksz, const std::string& text) {
      int fd = open(ksz, O_WRONLY | O_CLOEXEC);
      bool ok = fd >= 0 && write(fd, text.data(), text.size()) == ssize_t(text.size());
      if (fd >= 0) close(fd);
      return ok;
    };
    put("/proc/self/setgroups", "deny");
    if (!put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
      return false;
  }
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  std::string opts = std::string("size=") + kszSize;
  return mount("tmpfs", dir.c_str(), "tmpfs", 0, opts.c_str()) == 0;
}

// On a real file system that fills: making the database on one too small for
// it answers 2007 (no signal), and a database that fills while records go in
// answers 2007 with every record it acknowledged in every index. Once some
// room is freed, inserts go in again (an index file grows by what fits); and
// while the disk is full again, a delete that leaves an entry in another
// index behind keeps no later open from opening and reading.
TEST_F(RecbaseFaults, AFullFileSystemAnswersDiskFullWithoutAFault) {
  fs::create_directories(Host("c:\\small"));
  struct {
    const char* kszSize;
    bool tFills;  // the making succeeds and the inserts fill the disk
  } cases[] = {{"256k", false}, {"7m", true}};
  for (auto& c : cases) {
    pid_t pid = fork();
    if (pid == 0) {
      if (!MountSmall(Host("c:\\small"), c.kszSize)) _exit(77);
      std::string ballast = Host("c:\\small") + "/ballast";
      if (c.tFills) {
        std::ofstream f(ballast, std::ios::binary);
        std::string kb(1024, 'b');
        for (int i = 0; i < 256; ++i) f << kb;
        if (!f) _exit(20);
      }
      int nAcked = 0;
      zN16 e = 0;
      auto fill = [&](CTestDb& db, int nFirst, int nMax) {
        int nIn = 0;
        for (int i = nFirst; e == 0 && i < nFirst + nMax; ++i) {
          TVolRec r = MakeRec("k" + std::to_string(i), "a" + std::to_string(i % 9), i, i % 4);
          e = db.EInsertRec(&r, 0xFFFF);
          if (e == 0) ++nIn;
        }
        nAcked += nIn;
        return nIn;
      };
      {
        CTestDb db("c:\\small\\QXBVOL", g_aVolIndexes, 572, keOpenOrCreate);
        e = db.EOpen("t", 1);
        if (c.tFills && e != 0) _exit(10);
        fill(db, 0, 100000);
      }
      if (e != eIErrDiskFull) _exit(11);
      if (!c.tFills) _exit(0);
      // Full means full: the index files grow in steps small enough that
      // little room is left when an insert cannot go in.
      auto freeKb = [&] {
        struct statvfs st = {};
        return statvfs(Host("c:\\small").c_str(), &st) == 0 ? (unsigned long long)st.f_bavail * st.f_frsize / 1024 : 0;
      };
      fprintf(stderr, "free at the first full: %llu KB\n", freeKb());
      if (freeKb() > 96) _exit(19);
      auto whole = [&](int iCode) {
        CTestDb db("c:\\small\\QXBVOL", g_aVolIndexes, 572, keOpenExisting);
        if (db.EOpen("t", 1) != 0) _exit(iCode);
        for (int i = 0; i < 4; ++i)
          if (All(db, i).size() != size_t(nAcked)) _exit(iCode + 1);
        if (nAcked == 0 || Disagreements(db) != 0) _exit(iCode + 2);
      };
      whole(12);
      // 256 KB freed: inserts go in again until the disk is full once more.
      if (unlink(ballast.c_str()) != 0) _exit(21);
      {
        CTestDb db("c:\\small\\QXBVOL", g_aVolIndexes, 572, keOpenExisting);
        if (db.EOpen("t", 1) != 0) _exit(22);
        e = 0;
        if (fill(db, 200000, 100000) < 50) _exit(23);
        if (e != eIErrDiskFull) _exit(24);
        fprintf(stderr, "free at the second full: %llu KB\n", freeKb());
        if (freeKb() > 96) _exit(28);
        // A delete whose commit of index 1 fails leaves an entry there.
        TVolRec r;
        if (db.EReadFirstExactMatch("k7", &r, 0, 0xFFFF, 0) != 0) _exit(25);
        if (!W95FaultsAdd("write:*QXBVOL.001:1:ENOSPC")) _exit(26);
        if (db.EDeleteRec(0) != 0) _exit(27);
        W95FaultsClear();
        --nAcked;
      }
      whole(30);
      _exit(0);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "no file system of its own can be mounted";
    EXPECT_TRUE(WIFEXITED(status)) << c.kszSize << ": ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0) << c.kszSize;
  }
  // Small records under one index: the index file is most of what fills the
  // disk, and it grows in steps small enough that an insert goes in while the
  // disk has room for it.
  pid_t pid = fork();
  if (pid == 0) {
    if (!MountSmall(Host("c:\\small"), "4m")) _exit(77);
    static TIndexKeyDesc kd{1, 1024, 4, 5, 0, 0};
    static TIndexInfo ai[] = {{&kd, 0, [](void* pv, int, i32* pl) {
                                 memcpy(pl, pv, 4);
                                 return 0;
                               }},
                              {0, 0, 0}};
    i32 n = 0;
    zN16 e = 0;
    {
      CTestDb db("c:\\small\\QXBNUM", ai, 8, keOpenOrCreate);
      if (db.EOpen("t", 1) != 0) _exit(10);
      for (; e == 0 && n < 10000000; ++n) {
        i32 a[2] = {n, ~n};
        e = db.EInsertRec(a, 0xFFFF);
      }
    }
    if (e != eIErrDiskFull) _exit(11);
    struct statvfs st = {};
    if (statvfs(Host("c:\\small").c_str(), &st) != 0) _exit(12);
    unsigned long long ullFreeKb = (unsigned long long)st.f_bavail * st.f_frsize / 1024;
    fprintf(stderr, "free when full: %llu KB after %d records\n", ullFreeKb, int(n - 1));
    if (ullFreeKb > 96) _exit(13);
    CTestDb db("c:\\small\\QXBNUM", ai, 8, keOpenExisting);
    if (db.EOpen("t", 1) != 0) _exit(14);
    u32 nEntries = 0;
    if (db.Index(0)->ECount(&nEntries) != 0 || nEntries != u32(n - 1)) _exit(15);
    _exit(0);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0) << "small records";

  // An open reads without growing a file: on a disk that other files filled,
  // a database of 300 records (index files of less than 256 KB) opens and
  // reads, and its files keep their sizes.
  pid = fork();
  if (pid == 0) {
    if (!MountSmall(Host("c:\\small"), "4m")) _exit(77);
    {
      CTestDb db("c:\\small\\QXBVOL", g_aVolIndexes, 572, keOpenOrCreate);
      if (db.EOpen("t", 1) != 0) _exit(10);
      for (int i = 0; i < 300; ++i) {
        TVolRec r = MakeRec("k" + std::to_string(i), "a" + std::to_string(i % 9), i, i % 4);
        if (db.EInsertRec(&r, 0xFFFF) != 0) _exit(11);
      }
    }
    auto sizes = [&] {
      std::map<std::string, uintmax_t> m;
      for (auto& ent : fs::directory_iterator(Host("c:\\small"))) m[ent.path().filename().string()] = ent.file_size();
      m.erase("ballast");
      return m;
    };
    {
      std::ofstream f(Host("c:\\small") + "/ballast", std::ios::binary);
      std::string kb(1024, 'b');
      while (f << kb && f.flush()) {
      }
    }
    auto before = sizes();
    for (auto& kv : before)
      if (kv.first.find("-lock") == std::string::npos && kv.second >= (256u << 10) && kv.first != "QXBVOL.DAT") _exit(15);
    {
      CTestDb db("c:\\small\\QXBVOL", g_aVolIndexes, 572, keOpenExisting);
      if (db.EOpen("t", 1) != 0) _exit(12);
      for (int i = 0; i < 4; ++i)
        if (All(db, i).size() != 300u) _exit(13);
    }
    if (sizes() != before) _exit(14);
    _exit(0);
  }
  ASSERT_GT(pid, 0);
  waitpid(pid, &status, 0);
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0) << "open on a full disk";
}

}  // namespace
