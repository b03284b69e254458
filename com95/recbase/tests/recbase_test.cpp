// Record database: files, reads, inserts, deletes, index builds, block
// reads, locks and damaged files.
#include <fcntl.h>
#include <unistd.h>
#include <w95/assert.h>
#include <w95/crt.h>
#include <w95/faults.h>
#include <w95/kernel.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "TDOS.h"
#include "rbfixture.h"

using namespace rbtest;
namespace fs = std::filesystem;

namespace {

class Recbase : public DbFolderTest {};

zN16 Insert(CDatabase& db, const TVolRec& r) {
  TVolRec c = r;
  return db.EInsertRec(&c, 0xFFFF);
}

// Removes one entry from one index only, as a damaged or half-updated file would.
void DropEntry(CTestDb& db, int iIndex, const TVolRec& r, i32 lLoc) {
  TVolRec c = r;
  ASSERT_EQ(db.Index(iIndex)->EDeleteEntry(&c, lLoc, 0), 0);
}

std::string ReadHost(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

TEST_F(Recbase, RecordsLieAtTheirPlacesAndReadBackThroughEveryIndex) {
  CTestDb db(keOpenOrCreate);
  ASSERT_TRUE(db.GettValid());
  EXPECT_EQ(db.GettOpen(), 0);
  ASSERT_EQ(db.EOpen("t", 1), 0);
  for (int i = 1; i <= 3; ++i)
    ASSERT_EQ(Insert(db, MakeRec("key" + std::to_string(i), "alias" + std::to_string(4 - i), 10 * i, -i)), 0);
  db.EClose("t", 2);

  // Record n lies at (n - 1) * 572 of the data file.
  std::string data = ReadHost(Host("c:\\db\\QXBVOL.DAT"));
  ASSERT_EQ(data.size(), 3u * 572);
  EXPECT_EQ(data.substr(0, 4), "key1");
  EXPECT_EQ(data.substr(1144, 4), "key3");

  ASSERT_EQ(db.EOpen("t", 3), 0);
  TVolRec r;
  ASSERT_EQ(db.EReadFirstExactMatch("key2", &r, 0, 0xFFFF, 0), 0);
  EXPECT_EQ(+r.lSlot, 20);
  EXPECT_EQ(db.Index(0)->LGetFileLocation(), 2);
  ASSERT_EQ(db.EReadFirstExactMatch("alias1", &r, 1, 0xFFFF, 0), 0);
  EXPECT_STREQ(r.szKey, "key3");
  ASSERT_EQ(db.EReadFirstExactMatch(i32(10), &r, 2, 0xFFFF, 0), 0);
  EXPECT_STREQ(r.szKey, "key1");
  ASSERT_EQ(db.EReadFirstExactMatch(i32(-2), &r, 3, 0xFFFF, 0), 0);
  EXPECT_STREQ(r.szKey, "key2");
  // The record on which an index stands is read again; the walk goes on from it.
  TVolRec again;
  ASSERT_EQ(db.EReadRecord(&again, 3, 0xFFFF, 0), 0);
  EXPECT_EQ(memcmp(&again, &r, sizeof r), 0);
  ASSERT_EQ(db.EReadNextRec(&r, 3, 0xFFFF, 0), 0);
  EXPECT_EQ(+r.lCart, -1);
  EXPECT_EQ(db.EReadNextRec(&r, 3, 0xFFFF, 0), eIErrNotFound);
  EXPECT_EQ(db.EReadNextExactMatch("key1", &r, 0, 0xFFFF, 0), eErrNotImplemented);
  EXPECT_EQ(db.EReadNextExactMatch(i32(1), &r, 2, 0xFFFF, 0), eErrNotImplemented);
}

TEST_F(Recbase, KeysSortBytewiseAndAsSignedLongsWithDuplicatesInPlaceOrder) {
  CTestDb db;
  ASSERT_EQ(db.EOpen("t", 1), 0);
  const char* keys[] = {"b", "ab", "a", "B", "a\xe9", "a"};
  i32 slots[] = {5, -1, 0x7FFFFFFF, -0x7FFFFFFF - 1, 256, 0};
  for (int i = 0; i < 6; ++i) ASSERT_EQ(Insert(db, MakeRec(keys[i], "same", slots[i], 0)), 0);

  std::vector<std::string> order;
  for (auto& f : All(db)) order.push_back(f.rec.szKey);
  EXPECT_EQ(order, (std::vector<std::string>{"B", "a", "a", "ab", "a\xe9", "b"}));
  std::vector<i32> longs;
  for (auto& f : All(db, 2)) longs.push_back(i32(f.rec.lSlot));
  EXPECT_EQ(longs, (std::vector<i32>{-0x7FFFFFFF - 1, -1, 0, 5, 256, 0x7FFFFFFF}));
  // Equal keys keep the order of their places.
  std::vector<i32> locs;
  for (auto& f : All(db, 1)) locs.push_back(f.lLoc);
  EXPECT_EQ(locs, (std::vector<i32>{1, 2, 3, 4, 5, 6}));

  TVolRec r;
  ASSERT_EQ(db.EReadLastRec(&r, 0, 0xFFFF, 0), 0);
  EXPECT_STREQ(r.szKey, "b");
  ASSERT_EQ(db.EReadPrevRec(&r, 0, 0xFFFF, 0), 0);
  EXPECT_STREQ(r.szKey, "a\xe9");
  ASSERT_EQ(db.EReadFirstExactMatch("a", &r, 0, 0xFFFF, 0), 0);
  EXPECT_EQ(db.Index(0)->LGetFileLocation(), 3);  // the first of the two "a"
  ASSERT_EQ(db.EReadFirstPartialMatch("a", &r, 0, 0xFFFF, 0), 0);
  EXPECT_STREQ(r.szKey, "a");
  EXPECT_EQ(db.EReadFirstPartialMatch("ac", &r, 0, 0xFFFF, 0), eIErrNotFound);
  EXPECT_EQ(db.EReadFirstRec(&r, 0, 0xFFFF, 0), 0);
  EXPECT_EQ(db.EReadPrevRec(&r, 0, 0xFFFF, 0), eIErrNotFound);
}

TEST_F(Recbase, SearchArgumentsAreCheckedBeforeTheSearch) {
  CTestDb db;
  ASSERT_EQ(db.EOpen("t", 1), 0);
  std::string k32(32, 'k');
  ASSERT_EQ(Insert(db, MakeRec(k32, "x", 1, 1)), 0);
  TVolRec r;
  struct {
    const char* name;
    zN16 e;
  } cases[] = {{k32.c_str(), 0}, {"", eIErrEmptyKey}, {"nothing", eIErrNotFound}};
  for (auto& c : cases) EXPECT_EQ(db.EReadFirstExactMatch(c.name, &r, 0, 0xFFFF, 0), c.e) << c.name;
  std::string k33 = k32 + "k";
  EXPECT_EQ(db.EReadFirstExactMatch(k33.c_str(), &r, 0, 0xFFFF, 0), eIErrKeyTooLong);
  EXPECT_EQ(db.EReadFirstPartialMatch(k33.c_str(), &r, 0, 0xFFFF, 0), eIErrKeyTooLong);
  EXPECT_EQ(db.EReadFirstPartialMatch(k32.c_str(), &r, 0, 0xFFFF, 0), 0);
  EXPECT_EQ(db.EReadFirstPartialMatch("", &r, 0, 0xFFFF, 0), eIErrEmptyKey);
  EXPECT_EQ(db.EReadFirstExactMatch(i32(1), &r, 0, 0xFFFF, 0), eIErrWrongKeyType);
  EXPECT_EQ(db.EReadFirstExactMatch("1", &r, 2, 0xFFFF, 0), eIErrWrongKeyType);
  int nAsserts = W95AssertCount();
  EXPECT_EQ(db.EReadFirstPartialMatch("1", &r, 2, 0xFFFF, 0), eIErrWrongKeyType);
  EXPECT_EQ(W95AssertCount(), nAsserts + 1);
  EXPECT_STREQ(W95AssertLast(), "eIErrWrongKeyType == 0");
  EXPECT_EQ(db.EReadFirstRec(&r, 7, 0xFFFF, 0), eErrGeneral);  // no such index
}

TEST_F(Recbase, DeleteWalksDuplicatesAndFreedPlacesAreUsedAgain) {
  CTestDb db;
  ASSERT_EQ(db.EOpen("t", 1), 0);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Insert(db, MakeRec("dup", "a" + std::to_string(i), 0x100 * i, 7)), 0);
  // Stand on the third "dup" through the alias index, delete it: every index
  // walks past the first two entries with the same key.
  TVolRec r;
  ASSERT_EQ(db.EReadFirstExactMatch("a2", &r, 1, 0xFFFF, 0), 0);
  ASSERT_EQ(db.EDeleteRec(1), 0);
  EXPECT_EQ(All(db).size(), 2u);
  EXPECT_EQ(All(db, 3).size(), 2u);
  EXPECT_EQ(Disagreements(db), 0);
  // The walk stops at entries of another long key (0x100 vs 0x000: same low byte).
  TVolRec gone = MakeRec("dup", "a9", 0x200, 7);
  EXPECT_EQ(db.Index(2)->EDeleteRec(&gone, 3), eIErrNoMatch);
  gone.lSlot = 0x100;
  EXPECT_EQ(db.Index(2)->EDeleteRec(&gone, 3), eIErrLocNotFound);
  EXPECT_EQ(db.Index(0)->EDeleteRec(&gone, 99), eIErrLocNotFound);  // walk reaches the end
  // The freed place 3 is handed out again.
  ASSERT_EQ(Insert(db, MakeRec("new", "n", 1, 1)), 0);
  EXPECT_EQ(db.Index(0)->LGetFileLocation(), 3);
  // An index standing on no record.
  CTestDb db2(keOpenExisting);
  ASSERT_EQ(db2.EOpen("t", 2), 0);
  int nAsserts = W95AssertCount();
  EXPECT_EQ(db2.EDeleteRec(0), eDErrNoCurrentRec);
  EXPECT_GT(W95AssertCount(), nAsserts);
}

TEST_F(Recbase, OpenAndCloseBookkeeping) {
  CTestDb db;
  ASSERT_EQ(db.EOpen("a.cpp", 10), 0);
  EXPECT_EQ(db.EOpen("a.cpp", 11), eDErrAlreadyOpen);
  EXPECT_EQ(db.GettOpen(), 1);
  EXPECT_EQ(db.NGetOpenCount(), 2);
  EXPECT_EQ(db.EClose("a.cpp", 12), 0);
  EXPECT_EQ(db.EClose("a.cpp", 13), 0);
  EXPECT_EQ(db.NGetOpenCount(), 0);
  EXPECT_EQ(db.GettOpen(), 0);
  {
    CDBCloser closer(&db, "unknown", 0);
    EXPECT_EQ(closer.EGetResult(), 0);
    EXPECT_EQ(db.GettOpen(), 1);
  }
  EXPECT_EQ(db.GettOpen(), 0);
  EXPECT_EQ(db.NGetOpenCount(), 0);

  // An open that fails on index 2 of 4 leaves every file closed, so that the
  // next open of the same object can succeed (and does not answer 1004).
  ASSERT_TRUE(DeleteFileChecked("c:\\db\\QXBVOL.002"));
  {
    CDBCloser closer(&db, "unknown", 0);
    EXPECT_EQ(closer.EGetResult(), eDErrOpen);
    EXPECT_EQ(db.GettOpen(), 0);
    EXPECT_EQ(db.Data()->Gethfile(), 0);
    EXPECT_EQ(db.Index(0)->Gethfile(), 0);
    EXPECT_EQ(db.Index(1)->Gethfile(), 0);
    EXPECT_EQ(db.Index(2)->Gethfile(), 0);
  }
  EXPECT_EQ(db.NGetOpenCount(), 1);  // a failed closer makes no close
  EXPECT_EQ(db.EClose("t", 1), 0);
  EXPECT_EQ(db.Index(1)->Gethfile(), 0);
  // An index whose file was missing opens once it exists.
  EXPECT_EQ(db.Index(2)->EOpen(0x42), eDErrOpen);
  CTestDb rebuilt(keOpenOrCreate);
  EXPECT_EQ(db.Index(2)->EOpen(0x42), 0);
  EXPECT_EQ(db.Index(2)->EOpen(0x42), eIErrAlreadyOpen);
  db.Index(2)->EClose();
  {
    CDBCloser closer(&db, "unknown", 0);
    EXPECT_EQ(closer.EGetResult(), 0);
  }
}

TEST_F(Recbase, NamesAreFoundFromTheCurrentDirectoryWithoutCase) {
  ASSERT_TRUE(SetCurrentDirectoryA("c:\\db"));
  {
    CTestDb db("qxbvol", g_aVolIndexes, 572, keOpenOrCreate);
    ASSERT_EQ(db.EOpen("t", 1), 0);
    ASSERT_EQ(Insert(db, MakeRec("k", "a", 1, 1)), 0);
  }
  EXPECT_TRUE(fs::exists(Host("c:\\db\\qxbvol.000")));
  CTestDb upper("C:\\DB\\QXBVOL", g_aVolIndexes, 572, keOpenExisting);
  ASSERT_EQ(upper.EOpen("t", 1), 0);
  EXPECT_EQ(All(upper).size(), 1u);
}

TEST_F(Recbase, ConstructionChecksTheTableAndTheName) {
  int nAsserts = W95AssertCount();
  TIndexInfo none[] = {{0, 0, 0}};
  CTestDb empty("c:\\db\\X", none, 572, keOpenOrCreate);
  EXPECT_FALSE(empty.GettValid());
  EXPECT_STREQ(W95AssertLast(), "!aIndexInfo[0].TIsEndMarker()");
  std::string name261(261, 'n');
  CTestDb longName(name261.c_str(), g_aVolIndexes, 572, keOpenOrCreate);
  EXPECT_FALSE(longName.GettValid());
  EXPECT_EQ(W95AssertCount(), nAsserts + 2);
  EXPECT_EQ(longName.EOpen("t", 1), eDErrOpen);
  TVolRec r = MakeRec("k", "a", 1, 1);
  EXPECT_NE(longName.EInsertRec(&r, 0xFFFF), 0);
}

TEST_F(Recbase, FailedInsertLeavesNoEntryAndFreesThePlace) {
  TIndexInfo unique[] = {{&g_kdKey, GenKey, 0}, {&g_kdLong, 0, GenSlot}, {&g_kdAliasUnique, GenAlias, 0},
                         {&g_kdLong, 0, GenCart}, {0, 0, 0}};
  CTestDb db(kszDb, unique, 572, keOpenOrCreate);
  ASSERT_EQ(db.EOpen("t", 1), 0);
  ASSERT_EQ(Insert(db, MakeRec("first", "taken", 1, 1)), 0);
  EXPECT_EQ(Insert(db, MakeRec("second", "taken", 2, 2)), eIErrDuplicateKey);
  EXPECT_EQ(All(db).size(), 1u);
  EXPECT_EQ(All(db, 1).size(), 1u);
  EXPECT_EQ(Disagreements(db), 0);
  ASSERT_EQ(Insert(db, MakeRec("third", "free", 3, 3)), 0);
  EXPECT_EQ(db.Index(0)->LGetFileLocation(), 2);  // the place of the failed insert
}

TEST_F(Recbase, FailedInsertWriteIsReportedAndUndone) {
  CTestDb db;
  ASSERT_EQ(db.EOpen("t", 1), 0);
  struct {
    const char* rule;
    zN16 e;
  } cases[] = {{"write:*QXBVOL.DAT:1:ENOSPC", eIErrDiskFull}, {"write:*QXBVOL.DAT:1:EBADF", eIErrBadHandle},
               {"write:*QXBVOL.DAT:1:EIO", eErrGeneral}};
  for (auto& c : cases) {
    ASSERT_TRUE(W95FaultsAdd(c.rule));
    EXPECT_EQ(Insert(db, MakeRec("k", "a", 1, 1)), c.e) << c.rule;
    W95FaultsClear();
    EXPECT_EQ(All(db).size(), 0u);
    EXPECT_EQ(All(db, 2).size(), 0u);
  }
  ASSERT_EQ(Insert(db, MakeRec("k", "a", 1, 1)), 0);
  EXPECT_EQ(db.Index(0)->LGetFileLocation(), 1);
  TVolRec r;
  ASSERT_TRUE(W95FaultsAdd("read:*QXBVOL.DAT:1:EBADF"));
  EXPECT_EQ(db.EReadFirstRec(&r, 0, 0xFFFF, 0), eIErrBadHandle);
  W95FaultsClear();
}


// A delete stops at a failing write of index 0 with nothing changed; once
// index 0 let the record go, it is gone for every reader, and an entry of
// another index that could not go is mended by the next operation.
TEST_F(Recbase, FailedDeleteChangesNothingAndAHalfDeleteNeverShows) {
  struct {
    const char* rule;
    zN16 e;
    bool tGone;
  } cases[] = {{"write:*QXBVOL.000:1:ENOSPC", eIErrDiskFull, false},
               {"write:*QXBVOL.000:1:EIO", eErrGeneral, false},
               {"write:*QXBVOL.002:1:ENOSPC", 0, true},
               {"write:*QXBVOL.00?:-1:ENOSPC:skip=1", 0, true}};
  for (auto& c : cases) {
    CTestDb db(keCreateNew);
    ASSERT_EQ(db.EOpen("t", 1), 0);
    TVolRec rec = MakeRec("victim", "v", 5, 6);
    ASSERT_EQ(Insert(db, rec), 0);
    ASSERT_EQ(Insert(db, MakeRec("other", "o", 5, 6)), 0);
    TVolRec r;
    ASSERT_EQ(db.EReadFirstExactMatch("victim", &r, 0, 0xFFFF, 0), 0);
    ASSERT_TRUE(W95FaultsAdd(c.rule));
    EXPECT_EQ(db.EDeleteRec(0), c.e) << c.rule;
    W95FaultsClear();
    for (int i = 0; i < 4; ++i) {
      std::set<std::string> keys;
      for (auto& f : All(db, i)) keys.insert(f.rec.szKey);
      EXPECT_EQ(keys.count("victim"), c.tGone ? 0u : 1u) << c.rule << " index " << i;
      EXPECT_EQ(keys.count("other"), 1u) << c.rule << " index " << i;
    }
    EXPECT_EQ(db.EReadFirstExactMatch(i32(5), &r, 2, 0xFFFF, 0), 0);
    EXPECT_STREQ(r.szKey, c.tGone ? "other" : "victim");
    // Reads pass over the leftover entries, the check of the raw entries sees them.
    EXPECT_EQ(Disagreements(db) > 0, c.tGone) << c.rule;
    // The next writer mends what was left: every index holds as many entries as index 0.
    ASSERT_EQ(Insert(db, MakeRec("late", "l", 7, 7)), 0);
    for (int i = 1; i < 4; ++i) {
      u32 n0 = 0, n = 0;
      ASSERT_EQ(db.Index(0)->ECount(&n0), 0);
      ASSERT_EQ(db.Index(i)->ECount(&n), 0);
      EXPECT_EQ(n, n0) << c.rule << " index " << i;
    }
    EXPECT_EQ(Disagreements(db), 0) << c.rule;
  }
}

// An index that lacks records of index 0 (a fill or an insert that did not
// end, or a file of an older program) is mended by the next open: every
// record reads through it and can be deleted through it.
TEST_F(Recbase, AnIndexMissingRecordsIsMendedByTheNextOpen) {
  std::vector<TVolRec> recs;
  {
    CTestDb db;
    ASSERT_EQ(db.EOpen("t", 1), 0);
    for (int i = 0; i < 40; ++i) {
      recs.push_back(MakeRec("k" + std::to_string(i), "a" + std::to_string(i), i, -i));
      ASSERT_EQ(Insert(db, recs.back()), 0);
    }
    for (int i = 0; i < 40; i += 2) DropEntry(db, 2, recs[i], i + 1);
    DropEntry(db, 3, recs[7], 8);
    EXPECT_EQ(All(db, 2).size(), 20u);
  }
  CTestDb db(keOpenExisting);
  ASSERT_EQ(db.EOpen("t", 1), 0);
  EXPECT_EQ(All(db, 2).size(), 40u);
  EXPECT_EQ(All(db, 3).size(), 40u);
  EXPECT_EQ(Disagreements(db), 0);
  TVolRec r;
  ASSERT_EQ(db.EReadFirstExactMatch(i32(4), &r, 2, 0xFFFF, 0), 0);
  EXPECT_STREQ(r.szKey, "k4");
  EXPECT_EQ(db.EDeleteRec(2), 0);
  EXPECT_EQ(All(db).size(), 39u);
}

// An insert or delete that a program left half done never shows, and the next
// open takes away what it left: an insert ends with its entry in index 0 and
// a delete begins with it, so entries of the other indexes that index 0 does
// not confirm are the remains of one.
TEST_F(Recbase, HalfDoneInsertsAndDeletesAreFinishedOnOpen) {
  TVolRec kept = MakeRec("kept", "k", 1, 1), added = MakeRec("added", "a", 2, 2);
  {
    CTestDb db;
    ASSERT_EQ(db.EOpen("t", 1), 0);
    ASSERT_EQ(Insert(db, kept), 0);
    // An insert that got as far as two of the other indexes, at place 2.
    ASSERT_EQ(db.Index(1)->EInsertKeyAt(&added, 2), 0);
    ASSERT_EQ(db.Index(3)->EInsertKeyAt(&added, 2), 0);
    TVolRec r;
    EXPECT_EQ(db.EReadFirstExactMatch("a", &r, 1, 0xFFFF, 0), eIErrNotFound);
    EXPECT_EQ(db.EReadFirstExactMatch(i32(2), &r, 3, 0xFFFF, 0), eIErrNotFound);
    EXPECT_EQ(All(db, 3).size(), 1u);
  }
  {
    CTestDb db(keOpenExisting);
    ASSERT_EQ(db.EOpen("t", 1), 0);
    EXPECT_EQ(Disagreements(db), 0);
    u32 n = 0;
    ASSERT_EQ(db.Index(1)->ECount(&n), 0);
    EXPECT_EQ(n, 1u);
    // A delete of "kept" that got as far as index 0 (its place freed with it).
    ASSERT_EQ(db.Index(0)->EDeleteEntry(&kept, 1, 0), 0);
    TVolRec r;
    EXPECT_EQ(db.EReadFirstExactMatch("k", &r, 1, 0xFFFF, 0), eIErrNotFound);
    EXPECT_EQ(All(db, 2).size(), 0u);
  }
  CTestDb db(keOpenExisting);
  ASSERT_EQ(db.EOpen("t", 1), 0);
  EXPECT_EQ(Disagreements(db), 0);
  for (int i = 1; i < 4; ++i) {
    u32 n = 1;
    ASSERT_EQ(db.Index(i)->ECount(&n), 0);
    EXPECT_EQ(n, 0u) << i;
  }
  // The place of the finished delete is free again.
  ASSERT_EQ(Insert(db, added), 0);
  EXPECT_EQ(db.Index(0)->LGetFileLocation(), 1);
  EXPECT_EQ(All(db, 1).size(), 1u);
}

TEST_F(Recbase, OpenOrCreateBuildsAMissingIndexAndRenewsIndexesOfANewDataFile) {
  {
    CTestDb db;
    ASSERT_EQ(db.EOpen("t", 1), 0);
    for (int i = 0; i < 50; ++i) ASSERT_EQ(Insert(db, MakeRec("k" + std::to_string(i), "a", i, -i)), 0);
  }
  ASSERT_TRUE(DeleteFileChecked("c:\\db\\QXBVOL.002"));
  {
    CTestDb db(keOpenOrCreate);
    ASSERT_EQ(db.EOpen("t", 1), 0);
    EXPECT_EQ(All(db, 2).size(), 50u);
    EXPECT_EQ(Disagreements(db), 0);
    // Every record is deletable again.
    TVolRec r;
    ASSERT_EQ(db.EReadFirstExactMatch(i32(7), &r, 2, 0xFFFF, 0), 0);
    EXPECT_EQ(db.EDeleteRec(2), 0);
  }
  // A data file made anew takes new, empty index files with it.
  ASSERT_TRUE(DeleteFileChecked("c:\\db\\QXBVOL.DAT"));
  {
    CTestDb db(keOpenOrCreate);
    ASSERT_TRUE(db.GettValid());
    ASSERT_EQ(db.EOpen("t", 1), 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(All(db, i).size(), 0u) << i;
  }
  // keOpenExisting creates nothing.
  ASSERT_TRUE(DeleteFileChecked("c:\\db\\QXBVOL.003"));
  CTestDb db(keOpenExisting);
  EXPECT_TRUE(db.GettValid());
  EXPECT_EQ(db.EOpen("t", 1), eDErrOpen);
  EXPECT_FALSE(FileExists("c:\\db\\QXBVOL.003"));
}

TEST_F(Recbase, AddIndexBuildsOverEveryRecordAndReportsAFailedWalk) {
  TIndexInfo three[] = {g_aVolIndexes[0], g_aVolIndexes[1], g_aVolIndexes[2], {0, 0, 0}};
  CTestDb db(kszDb, three, 572, keCreateNew);
  ASSERT_EQ(db.EOpen("t", 1), 0);
  TIndexInfo cart = g_aVolIndexes[3];
  EXPECT_EQ(db.EAddIndex(&cart), eIErrNotFound);  // an empty database
  EXPECT_TRUE(FileExists("c:\\db\\QXBVOL.003"));
  EXPECT_EQ(db.NIndexes(), 4);

  for (int i = 0; i < 5; ++i) ASSERT_EQ(Insert(db, MakeRec("k" + std::to_string(i), "a", i, 10 + i)), 0);
  TIndexInfo alias2 = g_aVolIndexes[1];
  EXPECT_EQ(db.EAddIndex(&alias2), 0);
  EXPECT_EQ(All(db, 4).size(), 5u);
  EXPECT_EQ(Disagreements(db), 0);

  // A unique index over duplicate keys is refused (2003) and taken out again:
  // no index stays whose entries can never agree with index 0's.
  TIndexInfo aliasUnique{&g_kdAliasUnique, GenAlias, 0};
  EXPECT_EQ(db.EAddIndex(&aliasUnique), eIErrDuplicateKey);
  EXPECT_EQ(db.NIndexes(), 5);
  EXPECT_FALSE(FileExists("c:\\db\\QXBVOL.005"));
  EXPECT_EQ(Disagreements(db), 0);
  ASSERT_EQ(Insert(db, MakeRec("k5", "a", 5, 15)), 0);
  EXPECT_EQ(All(db, 4).size(), 6u);
  EXPECT_EQ(Disagreements(db), 0);

  // A read that fails during the walk is returned, not taken for the end.
  ASSERT_TRUE(W95FaultsAdd("read:*QXBVOL.DAT:1:EBADF:skip=2"));
  TIndexInfo slot2 = g_aVolIndexes[2];
  EXPECT_EQ(db.EAddIndex(&slot2), eIErrBadHandle);
  W95FaultsClear();

  // An index that cannot be set up invalidates the database.
  TIndexInfo bad{0, GenKey, 0};
  EXPECT_EQ(db.EAddIndex(&bad), eDErrAddIndex);
  EXPECT_FALSE(db.GettValid());
}

TEST_F(Recbase, BusyLockWaitsAndAnswers2018) {
  CTestDb db;
  ASSERT_EQ(db.EOpen("t", 1), 0);
  g_tDBBusy = 1;
  {
    CDBBusyLock lock(5);
    EXPECT_EQ(lock.EGetResult(), eIErrBusy);
  }
  EXPECT_EQ(g_tDBBusy, 0);
  g_tDBBusy = 1;
  TVolRec r = MakeRec("k", "a", 1, 1);
  EXPECT_EQ(db.EInsertRec(&r, 0xFFFF), eIErrBusy);
  EXPECT_EQ(g_tDBBusy, 0);
  EXPECT_EQ(All(db).size(), 0u);
  CDBBusyLock ok(5);
  EXPECT_EQ(ok.EGetResult(), 0);
  EXPECT_EQ(g_tDBBusy, 1);
}

TEST_F(Recbase, TwoDatabaseObjectsOnOneFileExcludeEachOther) {
  CTestDb a, b(keOpenExisting);
  ASSERT_EQ(a.EOpen("t", 1), 0);
  ASSERT_EQ(b.EOpen("t", 1), 0);
  ASSERT_TRUE(a.Data()->TLock(1));
  TVolRec r = MakeRec("k", "a", 1, 1);
  EXPECT_EQ(b.EInsertRec(&r, 0xFFFF), eIErrBusy);  // a real wait of 5 seconds
  a.Data()->Unlock();
  EXPECT_EQ(b.EInsertRec(&r, 0xFFFF), 0);
  EXPECT_EQ(All(a).size(), 1u);  // seen at once through the other object
}

TEST_F(Recbase, VariableLengthRecordsOfEveryLength) {
  static TIndexKeyDesc kd{0, 1024, 16, 5, 0, 0};
  TIndexInfo var[] = {{&kd, [](void* pv, int, char* ach, int n) {
                         snprintf(ach, n + 1, "%s", static_cast<char*>(pv));
                         return 0;
                       },
                       0},
                      {0, 0, 0}};
  CTestDb db("c:\\db\\VAR", var, 0, keOpenOrCreate);
  ASSERT_EQ(db.EOpen("t", 1), 0);
  std::vector<size_t> lens = {6, 100, 32000, 32500, 32767};
  for (size_t n : lens) {
    std::vector<char> v(n, char('A' + n % 26));
    snprintf(v.data(), 6, "%05zu", n);
    ASSERT_EQ(db.EInsertRec(v.data(), u16(n)), 0) << n;
  }
  std::vector<char> buf(32767);
  u16 cb = 1;
  ASSERT_EQ(db.EReadFirstExactMatch("32500", buf.data(), 0, 32767, &cb), 0);
  EXPECT_EQ(cb, 32500);
  EXPECT_EQ(db.EReadFirstExactMatch("32500", buf.data(), 0, 32499, &cb), eIErrBufferTooSmall);
  EXPECT_EQ(cb, 0);
  // A record longer than 32000 bytes is deleted like any other.
  ASSERT_EQ(db.EReadFirstExactMatch("32767", buf.data(), 0, 32767, &cb), 0);
  EXPECT_EQ(cb, 32767);
  EXPECT_EQ(db.EDeleteRec(0), 0);
  EXPECT_EQ(db.EReadFirstExactMatch("32767", buf.data(), 0, 32767, &cb), eIErrNotFound);
  // Block reads serve fixed-length databases only.
  EXPECT_EQ(db.EBlkReadNextRec(buf.data(), 0, 32767, &cb), eIErrNoRecSize);
  // The freed place takes a shorter record.
  std::vector<char> small(50, 'z');
  snprintf(small.data(), 3, "zz");
  ASSERT_EQ(db.EInsertRec(small.data(), 50), 0);
  ASSERT_EQ(db.EReadFirstExactMatch("zz", buf.data(), 0, 32767, &cb), 0);
  EXPECT_EQ(cb, 50);
  int nAsserts = W95AssertCount();
  EXPECT_EQ(db.EInsertRec(small.data(), 0), eErrGeneral);
  EXPECT_GT(W95AssertCount(), nAsserts);
}

TEST_F(Recbase, BlockReads) {
  CTestDb db;
  ASSERT_EQ(db.EOpen("t", 1), 0);
  TVolRec r;
  EXPECT_EQ(db.EBlkReadNextPartialMatch(&r, 0, 0xFFFF, 0), eIErrBlkNoFirst);
  EXPECT_EQ(db.EBlkReadNextRec(&r, 0, 0xFFFF, 0), eIErrBlkEnd);  // empty index
  // More matching entries than one block holds (64), with others around them.
  for (int i = 0; i < 150; ++i) ASSERT_EQ(Insert(db, MakeRec("p" + std::to_string(1000 + i), "a", i, i)), 0);
  ASSERT_EQ(Insert(db, MakeRec("o", "a", 0, 0)), 0);
  ASSERT_EQ(Insert(db, MakeRec("q", "a", 0, 0)), 0);
  int n = 0;
  std::string prev;
  for (zN16 e = db.EBlkReadFirstPartialMatch("p1", &r, 0, 0xFFFF, 0); e == 0;
       e = db.EBlkReadNextPartialMatch(&r, 0, 0xFFFF, 0), ++n) {
    EXPECT_EQ(std::string(r.szKey, 2), "p1");
    EXPECT_LT(prev, r.szKey);
    prev = r.szKey;
    EXPECT_EQ(+r.uSum, Sum(r));
  }
  EXPECT_EQ(n, 150);
  EXPECT_EQ(db.EBlkReadFirstPartialMatch("x", &r, 0, 0xFFFF, 0), eIErrNoMatch);
  n = 0;
  for (zN16 e = db.EBlkReadNextRec(&r, 2, 0xFFFF, 0); e == 0; e = db.EBlkReadNextRec(&r, 2, 0xFFFF, 0)) ++n;
  EXPECT_EQ(n, 152);
  // A too small buffer keeps the read where it is.
  ASSERT_EQ(db.EBlkReadFirstPartialMatch("p", &r, 0, 0xFFFF, 0), 0);
  EXPECT_EQ(db.EBlkReadNextPartialMatch(&r, 0, 100, 0), eIErrBufferTooSmall);
  ASSERT_EQ(db.EBlkReadNextPartialMatch(&r, 0, 0xFFFF, 0), 0);
  EXPECT_STREQ(r.szKey, "p1001");
  EXPECT_EQ(db.EBlkReadNextRec(&r, 0, 0xFFFF, 0), eIErrBlkMode);  // ends the partial read
  EXPECT_EQ(db.EBlkReadNextPartialMatch(&r, 0, 0xFFFF, 0), eIErrBlkNoFirst);
  ASSERT_EQ(db.EBlkReadFirstPartialMatch("p", &r, 0, 0xFFFF, 0), 0);
  ASSERT_EQ(db.EReadFirstRec(&r, 0, 0xFFFF, 0), 0);  // a positioning read ends it too
  EXPECT_EQ(db.EBlkReadNextPartialMatch(&r, 0, 0xFFFF, 0), eIErrBlkNoFirst);
  EXPECT_EQ(db.EBlkReadFirstPartialMatch(std::string(33, 'p').c_str(), &r, 0, 0xFFFF, 0), eIErrKeyTooLong);
  EXPECT_EQ(db.Index(2)->EBlkReadFirstPartialMatch(i32(7), &r, 0xFFFF, 0), 0);
  EXPECT_EQ(+r.lSlot, 7);
  EXPECT_EQ(db.Index(0)->EBlkReadFirstPartialMatch(i32(7), &r, 0xFFFF, 0), eIErrWrongKeyType);
}

// Damaged, truncated or foreign files give result codes and never a crash.
TEST_F(Recbase, DamagedFilesAreRefusedOnOpen) {
  {
    CTestDb db;
    ASSERT_EQ(db.EOpen("t", 1), 0);
    for (int i = 0; i < 300; ++i) ASSERT_EQ(Insert(db, MakeRec("k" + std::to_string(i), "a", i, i)), 0);
  }
  std::string idx1 = Host("c:\\db\\QXBVOL.001");
  std::string dat = Host("c:\\db\\QXBVOL.DAT");
  std::string good1 = ReadHost(idx1), goodDat = ReadHost(dat);
  auto put = [](const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  };
  std::string other = ReadHost(Host("c:\\db\\QXBVOL.002"));  // a long-key index
  std::string flipped = good1;
  for (size_t at = 4096 * 2 + 100; at < flipped.size(); at += 4096) flipped[at] ^= 0x5A;
  struct {
    const char* what;
    std::string path, bytes;
  } cases[] = {
      {"empty index", idx1, ""},
      {"truncated index", idx1, good1.substr(0, 3 * 4096)},  // its map is reserved ahead: cut into its pages
      {"garbage index", idx1, std::string(20000, '\x37')},
      {"index of another key type", idx1, other},
      {"damaged pages", idx1, flipped},
      {"truncated data file", dat, goodDat.substr(0, goodDat.size() - 1)},
  };
  for (auto& c : cases) {
    put(c.path, c.bytes);
    unlink((c.path + "-lock").c_str());
    CTestDb db(keOpenExisting);
    EXPECT_EQ(db.EOpen("t", 1), eDErrOpen) << c.what;
    EXPECT_EQ(db.GettOpen(), 0) << c.what;
    put(idx1, good1);
    put(dat, goodDat);
  }
  // A data file of records of another size.
  CTestDb other572("c:\\db\\QXBVOL", g_aVolIndexes, 400, keOpenExisting);
  EXPECT_EQ(other572.EOpen("t", 1), eDErrOpen);
  CTestDb whole(keOpenExisting);
  EXPECT_EQ(whole.EOpen("t", 1), 0);
  EXPECT_EQ(All(whole).size(), 300u);
}

TEST_F(Recbase, FilesAreOpenedCloseOnExec) {
  CTestDb db;
  ASSERT_EQ(db.EOpen("t", 1), 0);
  int nOurs = 0;
  for (auto& e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    fs::path target = fs::read_symlink(e.path(), ec);
    if (ec || target.string().find("QXBVOL") == std::string::npos) continue;
    ++nOurs;
    int fd = std::stoi(e.path().filename().string());
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC) << target;
  }
  EXPECT_GE(nOurs, 6);  // data file, its lock, and the index files with their lock files
}

TEST_F(Recbase, DeleteAndCopyAllFilesOfADatabase) {
  {
    CTestDb db;
    ASSERT_EQ(db.EOpen("t", 1), 0);
    ASSERT_EQ(Insert(db, MakeRec("k", "a", 1, 1)), 0);
  }
  EXPECT_EQ(CDatabaseCbt::statECopy(kszDb, "c:\\db\\COPY"), 1);
  {
    CTestDb copy("c:\\db\\COPY", g_aVolIndexes, 572, keOpenExisting);
    ASSERT_EQ(copy.EOpen("t", 1), 0);
    EXPECT_EQ(All(copy).size(), 1u);
  }
  EXPECT_EQ(CDatabaseCbt::statEDelete("c:\\db\\NONE"), eErrGeneral);
  // A gap in the index numbers ends both walks.
  ASSERT_TRUE(DeleteFileChecked("c:\\db\\COPY.002"));
  EXPECT_EQ(CDatabaseCbt::statEDelete("c:\\db\\COPY"), 0);
  EXPECT_FALSE(FileExists("c:\\db\\COPY.DAT"));
  EXPECT_FALSE(FileExists("c:\\db\\COPY.001"));
  EXPECT_TRUE(FileExists("c:\\db\\COPY.003"));
  EXPECT_EQ(CDatabaseCbt::statECopy("c:\\db\\NONE", "c:\\db\\X"), 0);
  // A copy over a database that a program holds open is refused, and that
  // program's records stay its own.
  ASSERT_EQ(CDatabaseCbt::statECopy(kszDb, "c:\\db\\HELD"), 1);
  {
    CTestDb held("c:\\db\\HELD", g_aVolIndexes, 572, keOpenExisting);
    ASSERT_EQ(held.EOpen("t", 1), 0);
    ASSERT_EQ(Insert(held, MakeRec("mine", "m", 2, 2)), 0);
    EXPECT_EQ(CDatabaseCbt::statECopy(kszDb, "c:\\db\\HELD"), 0);
    ASSERT_EQ(Insert(held, MakeRec("mine2", "m", 3, 3)), 0);
  }
  CTestDb held("c:\\db\\HELD", g_aVolIndexes, 572, keOpenExisting);
  ASSERT_EQ(held.EOpen("t", 1), 0);
  EXPECT_EQ(All(held).size(), 3u);
  EXPECT_EQ(Disagreements(held), 0);
}

}  // namespace
