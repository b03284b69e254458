// The B-tree library through its own calls: entry order, finding the current
// entry again after other changes, places of records, a full map.
#include <gtest/gtest.h>
#include <w95/crt.h>
#include <w95/testing.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <cbtree/cbtree.h>

namespace {

class Cbtree : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(m.HostPath("c:\\ix")); }
  // A created and opened index; the control block is zeroed and set up.
  int Make(btcommo* p, const char* kszName, i32 lKeyType, i32 lKeyLen, int nRecSize) {
    *p = btcommo{};
    EXPECT_NE(btcinit(p, kszName, "000", 1024, lKeyLen, nRecSize, 5, lKeyType, 0), -1);
    EXPECT_EQ(creatbtr(p), 1);
    int h = btopen(p);
    EXPECT_GT(h, 0);
    return h;
  }
  w95test::TempMachine m{w95test::MachineOptions{kW95ClockAuto, false, false}};
};

int Op(int hData, int h, btcommo* p, u16 op) {
  p->btoptype = op;
  return cbtree(hData, h, p);
}
int InsText(int h, btcommo* p, const char* ksz, i32 lLoc) {
  memset(p->btkey, 0, sizeof p->btkey);
  strcpy(p->btkey, ksz);
  p->btloc = lLoc;
  return Op(0, h, p, BTINSKEY);
}
std::vector<std::string> Walk(int h, btcommo* p) {
  std::vector<std::string> v;
  for (int r = Op(0, h, p, BTFIRST); r == 0; r = Op(0, h, p, BTNEXT))
    v.push_back(std::string(p->btkey) + "@" + std::to_string(p->btloc));
  return v;
}

TEST_F(Cbtree, EntriesSortByKeyThenPlace) {
  btcommo b;
  int h = Make(&b, "c:\\ix\\T.000", 0, 8, 10);
  ASSERT_EQ(InsText(h, &b, "b", 3), 0);
  ASSERT_EQ(InsText(h, &b, "a", 9), 0);
  ASSERT_EQ(InsText(h, &b, "a", 2), 0);
  ASSERT_EQ(InsText(h, &b, "abcdefgh", 1), 0);
  EXPECT_NE(InsText(h, &b, "a", 2), 0);  // the same entry twice
  EXPECT_EQ(Walk(h, &b), (std::vector<std::string>{"a@2", "a@9", "abcdefgh@1", "b@3"}));
  // A unique insert refuses a present key, a text longer than the key is cut.
  memset(b.btkey, 0, sizeof b.btkey);
  strcpy(b.btkey, "a");
  b.btloc = 5;
  EXPECT_EQ(Op(0, h, &b, BTINSKEYU), -2);
  ASSERT_EQ(InsText(h, &b, "abcdefghXYZ", 4), 0);
  memset(b.btkey, 0, sizeof b.btkey);
  strcpy(b.btkey, "abcdefgh");
  ASSERT_EQ(Op(0, h, &b, BTFINDEQ), 0);
  EXPECT_EQ(b.btloc, 1);
  ASSERT_EQ(Op(0, h, &b, BTNEXT), 0);
  EXPECT_EQ(b.btloc, 4);
  btclose(h, &b);
  btrterm(&b);
}

TEST_F(Cbtree, TheCurrentEntryIsFoundAgainAfterOtherChanges) {
  btcommo a, b;
  int ha = Make(&a, "c:\\ix\\S.000", 0, 8, 10);
  b = btcommo{};
  ASSERT_NE(btcinit(&b, "c:\\ix\\S.000", "000", 1024, 8, 10, 5, 0, 0), -1);
  int hb = btopen(&b);
  ASSERT_GT(hb, 0);
  for (int i = 1; i <= 5; ++i) ASSERT_EQ(InsText(ha, &a, ("k" + std::to_string(i)).c_str(), i), 0);
  memset(a.btkey, 0, sizeof a.btkey);
  strcpy(a.btkey, "k3");
  ASSERT_EQ(Op(0, ha, &a, BTFINDEQ), 0);
  // The other control block deletes the entry on which the first stands and
  // adds one just before it.
  memset(b.btkey, 0, sizeof b.btkey);
  strcpy(b.btkey, "k3");
  b.btloc = 3;
  ASSERT_EQ(Op(0, hb, &b, BTDELKEY), 0);
  ASSERT_EQ(InsText(hb, &b, "k2z", 9), 0);
  ASSERT_EQ(Op(0, ha, &a, BTNEXT), 0);
  EXPECT_STREQ(a.btkey, "k4");
  ASSERT_EQ(Op(0, ha, &a, BTPREV), 0);
  EXPECT_STREQ(a.btkey, "k2z");
  EXPECT_EQ(Op(0, ha, &a, BTLAST), 0);
  EXPECT_EQ(Op(0, ha, &a, BTNEXT), -1);
  btclose(hb, &b);
  btclose(ha, &a);
  btrterm(&a);
  btrterm(&b);
}

TEST_F(Cbtree, PlacesAreHandedOutFreedAndReused) {
  int hData = _sopen("c:\\ix\\F.DAT", _O_RDWR | _O_BINARY | _O_CREAT | _O_TRUNC, _SH_DENYNO, _S_IREAD | _S_IWRITE);
  ASSERT_GT(hData, 0);
  btcommo b;
  int h = Make(&b, "c:\\ix\\F.000", 1, 4, 16);
  ASSERT_EQ(initdat(hData, &b), 1);
  char rec[16] = "record";
  std::vector<i32> locs;
  for (i32 k = 0; k < 3; ++k) {
    memcpy(b.btkey, &k, 4);
    b.btrecdata = rec;
    ASSERT_EQ(Op(hData, h, &b, BTINSREC), 0);
    locs.push_back(b.btloc);
  }
  EXPECT_EQ(locs, (std::vector<i32>{1, 2, 3}));
  EXPECT_EQ(_filelength(hData), 48);
  i32 k = 1;
  memcpy(b.btkey, &k, 4);
  b.btloc = 2;
  ASSERT_EQ(Op(hData, h, &b, BTDELREC), 0);
  EXPECT_EQ(Op(hData, h, &b, BTDELREC), -1);  // gone already
  k = 9;
  memcpy(b.btkey, &k, 4);
  ASSERT_EQ(Op(hData, h, &b, BTINSREC), 0);
  EXPECT_EQ(b.btloc, 2);
  b.btreclen = 16;
  EXPECT_EQ(Op(hData, h, &b, BTDATCHECK), 0);
  _chsize(hData, 40);  // shorter than the places handed out
  EXPECT_EQ(Op(hData, h, &b, BTDATCHECK), -1);
  btclose(h, &b);
  btrterm(&b);
  _close(hData);
}

TEST_F(Cbtree, VariableLengthPlacesKnowTheirLength) {
  int hData = _sopen("c:\\ix\\V.DAT", _O_RDWR | _O_BINARY | _O_CREAT | _O_TRUNC, _SH_DENYNO, _S_IREAD | _S_IWRITE);
  ASSERT_GT(hData, 0);
  btcommo b;
  int h = Make(&b, "c:\\ix\\V.000", 0, 8, 0);
  ASSERT_EQ(initdat(hData, &b), 1);
  std::vector<char> big(1000, 'b'), small(10, 's');
  std::vector<i32> locs;
  for (auto* v : {&big, &small, &big}) {
    memset(b.btkey, 0, sizeof b.btkey);
    strcpy(b.btkey, v == &small ? "s" : "b");
    b.btreclen = u16(v->size());
    b.btrecdata = v->data();
    ASSERT_EQ(Op(hData, h, &b, BTINSREC), 0);
    locs.push_back(b.btloc);
  }
  EXPECT_EQ(btsizvar(hData, locs[0]), 1000);
  EXPECT_EQ(btsizvar(hData, locs[1]), 10);
  char ch = 0;
  EXPECT_EQ(_read(hData, &ch, 1), 1);  // btsizvar leaves the file at the record
  EXPECT_EQ(ch, 's');
  EXPECT_EQ(btsizvar(hData, locs[1] + 1), 0);
  EXPECT_EQ(btsizvar(hData, 0), 0);
  // The first big place, freed, takes a record of 500 bytes.
  memset(b.btkey, 0, sizeof b.btkey);
  strcpy(b.btkey, "b");
  b.btloc = locs[0];
  ASSERT_EQ(Op(hData, h, &b, BTDELREC), 0);
  EXPECT_EQ(btsizvar(hData, locs[0]), 0);
  b.btreclen = 500;
  ASSERT_EQ(Op(hData, h, &b, BTINSREC), 0);
  EXPECT_EQ(b.btloc, locs[0]);
  EXPECT_EQ(btsizvar(hData, locs[0]), 500);
  btclose(h, &b);
  btrterm(&b);
  _close(hData);
}

TEST_F(Cbtree, AFullMapGrows) {
  setenv("CBTREE_MAPSIZE", "65536", 1);
  btcommo b;
  int h = Make(&b, "c:\\ix\\G.000", 0, 40, 10);
  for (int i = 0; i < 20000; ++i) {
    char ach[48];
    snprintf(ach, sizeof ach, "key-%08d-padding-padding", i);
    ASSERT_EQ(InsText(h, &b, ach, i + 1), 0) << i;
  }
  unsetenv("CBTREE_MAPSIZE");
  EXPECT_EQ(Walk(h, &b).size(), 20000u);
  btclose(h, &b);
  btrterm(&b);
}

TEST_F(Cbtree, OpenRefusesMissingAndOtherShapes) {
  btcommo b;
  int h = Make(&b, "c:\\ix\\K.000", 0, 8, 10);
  btclose(h, &b);
  btrterm(&b);
  struct {
    const char* name;
    i32 type, len;
  } cases[] = {{"c:\\ix\\K.000", 1, 4}, {"c:\\ix\\K.000", 0, 9}, {"c:\\ix\\NONE.000", 0, 8}};
  for (auto& c : cases) {
    b = btcommo{};
    ASSERT_NE(btcinit(&b, c.name, "000", 1024, c.len, 10, 5, c.type, 0), -1);
    EXPECT_EQ(btopen(&b), -1) << c.name << " " << c.type << " " << c.len;
    btrterm(&b);
  }
  b = btcommo{};
  EXPECT_EQ(btcinit(&b, "c:\\ix\\K.000", "000", 1024, BT_MAXKEYLEN + 1, 10, 5, 0, 0), -1);
  EXPECT_EQ(btcinit(&b, "c:\\ix\\K.000", "000", 1024, 8, 10, 5, 2, 0), -1);
  btrterm(&b);
}

// A file kept open by the library after its last close is used again only
// while it is as it was: changed in place meanwhile (its lock file left
// alone), it is checked again and refused when damaged.
TEST_F(Cbtree, AFileChangedAfterItsLastCloseIsCheckedAgain) {
  btcommo b;
  int h = Make(&b, "c:\\ix\\R.000", 0, 8, 10);
  for (int i = 1; i <= 300; ++i) ASSERT_EQ(InsText(h, &b, ("k" + std::to_string(i)).c_str(), i), 0);
  btclose(h, &b);
  h = btopen(&b);
  ASSERT_GT(h, 0);  // the kept environment serves again
  EXPECT_EQ(Walk(h, &b).size(), 300u);
  btclose(h, &b);
  std::string host = m.HostPath("c:\\ix\\R.000");
  std::filesystem::resize_file(host, 2 * 4096);  // cut into its pages: only the metas are left
  ASSERT_TRUE(std::filesystem::exists(host + "-lock"));
  EXPECT_EQ(btopen(&b), -1);
  btrterm(&b);
}

// The place btpeekloc names is the one the next insert of a record hands out;
// an insert asked for another place is refused and changes nothing.
TEST_F(Cbtree, PeekedPlacesAreTheNextHandedOut) {
  int hData = _sopen("c:\\ix\\P.DAT", _O_RDWR | _O_BINARY | _O_CREAT | _O_TRUNC, _SH_DENYNO, _S_IREAD | _S_IWRITE);
  ASSERT_GT(hData, 0);
  btcommo b;
  int h = Make(&b, "c:\\ix\\P.000", 0, 8, 10);
  ASSERT_EQ(initdat(hData, &b), 1);
  char rec[10] = "abcdefghi";
  b.btrecdata = rec;
  for (int round = 0; round < 3; ++round) {
    i32 lPeek = 0;
    ASSERT_EQ(btpeekloc(h, &b, &lPeek), 0);
    memset(b.btkey, 0, sizeof b.btkey);
    strcpy(b.btkey, "r");
    b.btloc = lPeek + 1;
    b.btflags = BTF_ATLOC;
    EXPECT_NE(Op(hData, h, &b, BTINSREC), 0);
    b.btloc = lPeek;
    b.btflags = BTF_ATLOC;
    ASSERT_EQ(Op(hData, h, &b, BTINSREC), 0);
    EXPECT_EQ(b.btloc, lPeek);
  }
  u32 n = 0;
  ASSERT_EQ(btcount(h, &n), 0);
  EXPECT_EQ(n, 3u);
  b.btrecdata = nullptr;
  btclose(h, &b);
  btrterm(&b);
  _close(hData);
}

}  // namespace
