// The record database (RECBASE over the B-tree library) against raw LMDB and
// SQLite doing the same work on a database shaped like the catalogue's volume
// database: 572-byte records with a 32-character text key, a text alias key
// and two long keys. One transaction per operation everywhere.
//
//   recbase_bench            10k and 100k records
//   recbase_bench --full     also 1M records (or RECBASE_BENCH_FULL=1)
//   recbase_bench --small    10k records only
//
// Durability settings, alike for the three: nothing is synced to the disk at
// commit, so a killed program loses nothing and a power cut may lose the last
// commits. LMDB environments with MDB_NOSYNC (the record database's own and
// the raw ones), SQLite in WAL mode with synchronous=OFF.
//
// Each figure is the median of three runs, the engines' order rotated from
// run to run. "open+read+close" opens the database, reads one record by its
// key and closes it again, as the manager engine does around each operation.
#include <benchmark/benchmark.h>
#include <lmdb.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <w95/machine.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "DBC.h"

namespace {

#pragma pack(push, 1)
// Byte packing puts the fields back to back: 33 + 33 + 4 + 4 + 498 = 572. The two longs therefore
// lie unaligned at 66 and 70, which is why they are read out with memcpy. The three engines store
// these bytes as they are.
struct TVolRec {
  char szKey[33];
  char szAlias[33];
  i32 lSlot;
  i32 lCart;
  char achRest[572 - 74];
};
#pragma pack(pop)
static_assert(offsetof(TVolRec, szKey) == 0);
static_assert(offsetof(TVolRec, szAlias) == 33);
static_assert(offsetof(TVolRec, lSlot) == 66);
static_assert(offsetof(TVolRec, lCart) == 70);
static_assert(offsetof(TVolRec, achRest) == 74);
static_assert(sizeof(TVolRec) == 572);

int GenKey(void* pv, int, char* ach, int n) {
  snprintf(ach, n + 1, "%s", static_cast<TVolRec*>(pv)->szKey);
  return 0;
}
int GenAlias(void* pv, int, char* ach, int n) {
  snprintf(ach, n + 1, "%s", static_cast<TVolRec*>(pv)->szAlias);
  return 0;
}
int GenSlot(void* pv, int, i32* pl) {
  memcpy(pl, &static_cast<TVolRec*>(pv)->lSlot, 4);
  return 0;
}
int GenCart(void* pv, int, i32* pl) {
  memcpy(pl, &static_cast<TVolRec*>(pv)->lCart, 4);
  return 0;
}

TIndexKeyDesc g_kdText{0, 1024, 32, 5, 0, 0};
TIndexKeyDesc g_kdLong{1, 1024, 4, 5, 0, 0};
// The position in this table is the index number the reads pass, 0 for szKey and 1 for szAlias. A
// text index has its generator in the second place, a long index in the third, and the entry of
// zeros ends the table.
TIndexInfo g_aIndexes[] = {
    {&g_kdText, GenKey, 0}, {&g_kdText, GenAlias, 0}, {&g_kdLong, 0, GenSlot}, {&g_kdLong, 0, GenCart}, {0, 0, 0}};

// The records of a run: keys look like volume keys (32 hex digits).
std::vector<TVolRec> MakeRecords(size_t n) {
  std::vector<TVolRec> v(n);
  // The fixed seed gives the three engines and all runs the same records for a given n.
  std::mt19937_64 rng(42);
  for (size_t i = 0; i < n; ++i) {
    TVolRec& r = v[i];
    memset(&r, 0, sizeof r);
    // The random first half scatters the inserts over the key order; the index in the second half
    // keeps the keys distinct even if a random number repeats. 16 + 16 digits and the terminator
    // fill the 33 bytes.
    snprintf(r.szKey, sizeof r.szKey, "%016llx%016llx", (unsigned long long)rng(), (unsigned long long)i);
    // 7919 shares no factor with the sizes used, all powers of ten, so the product modulo n takes
    // each number once: with n = 10000, records 0, 1 and 2 get 000000, 007919 and 005838.
    snprintf(r.szAlias, sizeof r.szAlias, "Disc %06zu %s", (i * 7919) % n, i % 2 ? "Audio" : "Data");
    // Slots repeat after 500 records and lCart runs from -8 to 8, so both long indexes hold
    // duplicates and one holds negative keys.
    r.lSlot = i32(i % 500);
    r.lCart = i32(i % 17) - 8;
    for (size_t k = 0; k < sizeof r.achRest; ++k) r.achRest[k] = char('a' + (i + k) % 26);
  }
  return v;
}

// The operations Run times. A find copies the record to *p and returns false when nothing matches;
// the walks return the number of records visited, which Run compares with the number inserted.
struct Engine {
  virtual ~Engine() = default;
  virtual bool Insert(const TVolRec& r) = 0;
  virtual bool FindKey(const char* ksz, TVolRec* p) = 0;
  virtual bool FindAliasPrefix(const char* ksz, TVolRec* p) = 0;
  virtual size_t WalkKeyOrder() = 0;
  // The walk as fast as the engine can go: RECBASE's sequential block read
  // (one B-tree call per block of entries); the others walk as above.
  virtual size_t WalkFast() { return WalkKeyOrder(); }
  virtual bool DeleteKey(const char* ksz) = 0;
  // The open row: the database is closed first, opened and closed around
  // each read, and opened again afterwards.
  virtual void CloseMain() = 0;
  virtual bool OpenReadClose(const char* ksz, TVolRec* p) = 0;
  virtual void ReopenMain() = 0;
};

struct RecbaseEngine : Engine {
  CDatabaseCbt db;
  explicit RecbaseEngine(const std::string& name) : db(0, name.c_str(), g_aIndexes, 572, keCreateNew) {
    if (db.EOpen("bench", 1)) abort();
  }
  bool Insert(const TVolRec& r) override {
    TVolRec c = r;
    return db.EInsertRec(&c, 0xFFFF) == 0;
  }
  bool FindKey(const char* ksz, TVolRec* p) override { return db.EReadFirstExactMatch(ksz, p, 0, 0xFFFF, 0) == 0; }
  bool FindAliasPrefix(const char* ksz, TVolRec* p) override {
    return db.EReadFirstPartialMatch(ksz, p, 1, 0xFFFF, 0) == 0;
  }
  size_t WalkKeyOrder() override {
    TVolRec r;
    size_t n = 0;
    for (zN16 e = db.EReadFirstRec(&r, 0, 0xFFFF, 0); e == 0; e = db.EReadNextRec(&r, 0, 0xFFFF, 0)) ++n;
    return n;
  }
  size_t WalkFast() override {
    TVolRec r;
    size_t n = 0;
    zN16 e;
    while ((e = db.EBlkReadNextRec(&r, 0, 0xFFFF, 0)) == 0) ++n;
    // The end of the entries has a code of its own here, so a real error is told apart from it.
    if (e != eIErrBlkEnd) abort();
    return n;
  }
  bool DeleteKey(const char* ksz) override {
    TVolRec r;
    // EDeleteRec is given no key: the read before it selects the record, so the two calls belong
    // together in this order.
    return db.EReadFirstExactMatch(ksz, &r, 0, 0xFFFF, 0) == 0 && db.EDeleteRec(0) == 0;
  }
  void CloseMain() override { db.EClose("bench", 2); }
  bool OpenReadClose(const char* ksz, TVolRec* p) override {
    CDBCloser closer(&db, "unknown", 0);
    return closer.EGetResult() == 0 && db.EReadFirstExactMatch(ksz, p, 0, 0xFFFF, 0) == 0;
  }
  void ReopenMain() override {
    if (db.EOpen("bench", 3)) abort();
  }
};

// LMDB used directly: one environment, the records in one database by
// place, each index a database of (key, place) entries.
struct LmdbEngine : Engine {
  MDB_env* env = nullptr;
  MDB_dbi dbRec, dbKey, dbAlias, dbSlot, dbCart;
  // The place of the next record. It lives in the object, not in the database, so the count goes
  // on after CloseMain and ReopenMain.
  u32 uNext = 1;
  std::string sPath;
  explicit LmdbEngine(const std::string& path) : sPath(path) { Open(); }
  // Serves the constructor, OpenReadClose and ReopenMain alike: MDB_CREATE creates the databases
  // the first time and opens the existing ones later. The limit on named databases has to be set
  // before mdb_env_open.
  void Open() {
    mdb_env_create(&env);
    mdb_env_set_maxdbs(env, 8);
    // The map size is the most the database can grow to, here 8 * 2^30 bytes; without the size_t
    // cast the shift would overflow a 32-bit int.
    mdb_env_set_mapsize(env, size_t(8) << 30);
    if (mdb_env_open(env, sPath.c_str(), MDB_NOSUBDIR | MDB_NOTLS | MDB_NOSYNC, 0644)) abort();
    MDB_txn* t;
    mdb_txn_begin(env, nullptr, 0, &t);
    mdb_dbi_open(t, "rec", MDB_CREATE | MDB_INTEGERKEY, &dbRec);
    mdb_dbi_open(t, "key", MDB_CREATE, &dbKey);
    mdb_dbi_open(t, "alias", MDB_CREATE, &dbAlias);
    mdb_dbi_open(t, "slot", MDB_CREATE, &dbSlot);
    mdb_dbi_open(t, "cart", MDB_CREATE, &dbCart);
    // The commit makes the five handles usable by later transactions.
    mdb_txn_commit(t);
  }
  ~LmdbEngine() override {
    if (env) mdb_env_close(env);
  }
  void CloseMain() override {
    mdb_env_close(env);
    env = nullptr;
  }
  bool OpenReadClose(const char* ksz, TVolRec* p) override {
    Open();
    bool ok = FindKey(ksz, p);
    CloseMain();
    return ok;
  }
  void ReopenMain() override { Open(); }
  // An index entry is the text padded with zeros to 32 bytes, then the place, highest byte first.
  // LMDB compares these keys byte by byte, so equal texts stay apart and sort by place: 255 is
  // stored as 0, 0, 0, 255 and comes before 258, stored as 0, 0, 1, 2.
  static std::string TextEntry(const char* ksz, u32 uLoc) {
    std::string s(36, '\0');
    memcpy(&s[0], ksz, strnlen(ksz, 32));
    for (int i = 0; i < 4; ++i) s[32 + i] = char(uLoc >> (24 - 8 * i));
    return s;
  }
  static std::string LongEntry(i32 l, u32 uLoc) {
    // Flipping the sign bit makes byte order agree with signed order: -8 becomes 7FFFFFF8, 0
    // becomes 80000000 and 8 becomes 80000008.
    u32 u = u32(l) ^ 0x80000000u;
    std::string s(8, '\0');
    for (int i = 0; i < 4; ++i) s[i] = char(u >> (24 - 8 * i)), s[4 + i] = char(uLoc >> (24 - 8 * i));
    return s;
  }
  static bool Put(MDB_txn* t, MDB_dbi d, const std::string& k) {
    MDB_val kk{k.size(), const_cast<char*>(k.data())}, v{0, nullptr};
    return mdb_put(t, d, &kk, &v, 0) == 0;
  }
  bool Insert(const TVolRec& r) override {
    MDB_txn* t;
    mdb_txn_begin(env, nullptr, 0, &t);
    u32 uLoc = uNext++;
    MDB_val k{4, &uLoc}, v{sizeof r, const_cast<TVolRec*>(&r)};
    i32 lSlot, lCart;
    memcpy(&lSlot, &r.lSlot, 4);
    memcpy(&lCart, &r.lCart, 4);
    bool ok = mdb_put(t, dbRec, &k, &v, 0) == 0 && Put(t, dbKey, TextEntry(r.szKey, uLoc)) &&
              Put(t, dbAlias, TextEntry(r.szAlias, uLoc)) && Put(t, dbSlot, LongEntry(lSlot, uLoc)) &&
              Put(t, dbCart, LongEntry(lCart, uLoc));
    return ok && mdb_txn_commit(t) == 0;
  }
  bool Seek(MDB_txn* t, MDB_dbi d, const char* ksz, size_t nMatch, TVolRec* p, u32* puLoc = nullptr) {
    MDB_cursor* c;
    mdb_cursor_open(t, d, &c);
    std::string s = TextEntry(ksz, 0);
    MDB_val k{s.size(), &s[0]}, v;
    // MDB_SET_RANGE finds the first entry not below the text with place 0, and so the lowest place
    // among equal texts. That entry may belong to another text, so its first nMatch bytes are
    // compared: all 32 for an exact match, where the zero padding rules out longer texts, or the
    // length of the prefix.
    bool ok = mdb_cursor_get(c, &k, &v, MDB_SET_RANGE) == 0 && memcmp(k.mv_data, s.data(), nMatch) == 0;
    if (ok) {
      const unsigned char* e = static_cast<const unsigned char*>(k.mv_data) + 32;
      u32 uLoc = (u32(e[0]) << 24) | (u32(e[1]) << 16) | (u32(e[2]) << 8) | e[3];
      if (puLoc) *puLoc = uLoc;
      MDB_val rk{4, &uLoc}, rv;
      ok = mdb_get(t, dbRec, &rk, &rv) == 0;
      // LMDB's pointers lead into the map and hold only within the transaction, so the record is
      // copied out here.
      if (ok) memcpy(p, rv.mv_data, sizeof *p);
    }
    mdb_cursor_close(c);
    return ok;
  }
  bool Read(MDB_dbi d, const char* ksz, size_t nMatch, TVolRec* p) {
    MDB_txn* t;
    mdb_txn_begin(env, nullptr, MDB_RDONLY, &t);
    bool ok = Seek(t, d, ksz, nMatch, p);
    mdb_txn_abort(t);
    return ok;
  }
  bool FindKey(const char* ksz, TVolRec* p) override { return Read(dbKey, ksz, 32, p); }
  bool FindAliasPrefix(const char* ksz, TVolRec* p) override { return Read(dbAlias, ksz, strlen(ksz), p); }
  size_t WalkKeyOrder() override {
    MDB_txn* t;
    mdb_txn_begin(env, nullptr, MDB_RDONLY, &t);
    MDB_cursor* c;
    mdb_cursor_open(t, dbKey, &c);
    MDB_val k, v;
    size_t n = 0;
    TVolRec r;
    for (int rc = mdb_cursor_get(c, &k, &v, MDB_FIRST); rc == 0; rc = mdb_cursor_get(c, &k, &v, MDB_NEXT)) {
      const unsigned char* e = static_cast<const unsigned char*>(k.mv_data) + 32;
      u32 uLoc = (u32(e[0]) << 24) | (u32(e[1]) << 16) | (u32(e[2]) << 8) | e[3];
      MDB_val rk{4, &uLoc}, rv;
      if (mdb_get(t, dbRec, &rk, &rv) == 0) memcpy(&r, rv.mv_data, sizeof r);
      benchmark::DoNotOptimize(r);
      ++n;
    }
    mdb_cursor_close(c);
    mdb_txn_abort(t);
    return n;
  }
  bool DeleteKey(const char* ksz) override {
    MDB_txn* t;
    mdb_txn_begin(env, nullptr, 0, &t);
    TVolRec r;
    u32 uLoc = 0;
    // The record is fetched along with its place, since its index entries can be rebuilt only from
    // its fields.
    bool ok = Seek(t, dbKey, ksz, 32, &r, &uLoc);
    auto del = [&](MDB_dbi d, const std::string& s) {
      MDB_val k{s.size(), const_cast<char*>(s.data())};
      return mdb_del(t, d, &k, nullptr) == 0;
    };
    if (ok) {
      i32 lSlot, lCart;
      memcpy(&lSlot, &r.lSlot, 4);
      memcpy(&lCart, &r.lCart, 4);
      MDB_val rk{4, &uLoc};
      ok = mdb_del(t, dbRec, &rk, nullptr) == 0 && del(dbKey, TextEntry(r.szKey, uLoc)) &&
           del(dbAlias, TextEntry(r.szAlias, uLoc)) && del(dbSlot, LongEntry(lSlot, uLoc)) &&
           del(dbCart, LongEntry(lCart, uLoc));
    }
    // A failure at any step rolls back the deletions before it, so a record does not lose just
    // part of its index entries.
    if (!ok) {
      mdb_txn_abort(t);
      return false;
    }
    return mdb_txn_commit(t) == 0;
  }
};

struct SqliteEngine : Engine {
  sqlite3* db = nullptr;
  sqlite3_stmt *ins, *byKey, *byAlias, *walk, *delKey;
  std::string sPath;
  explicit SqliteEngine(const std::string& path) : sPath(path) {
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) abort();
    // WAL mode is stored in the database file, while synchronous belongs to the connection;
    // ReopenMain therefore repeats just the second.
    Exec("PRAGMA journal_mode=WAL");
    Exec("PRAGMA synchronous=OFF");
    Exec("CREATE TABLE vol(id INTEGER PRIMARY KEY, key TEXT, alias TEXT, slot INTEGER, cart INTEGER, rec BLOB)");
    Exec("CREATE INDEX vol_key ON vol(key)");
    Exec("CREATE INDEX vol_alias ON vol(alias)");
    Exec("CREATE INDEX vol_slot ON vol(slot)");
    Exec("CREATE INDEX vol_cart ON vol(cart)");
    PrepAll();
  }
  void PrepAll() {
    Prep("INSERT INTO vol(key, alias, slot, cart, rec) VALUES(?, ?, ?, ?, ?)", &ins);
    // Ordering by key, id picks the earliest of equal keys, as the place does in the LMDB entries.
    // SQLite's index entries end in the row id, so the index yields this order without a sort.
    Prep("SELECT rec FROM vol WHERE key = ? ORDER BY key, id LIMIT 1", &byKey);
    Prep("SELECT rec FROM vol WHERE alias >= ? AND alias < ? ORDER BY alias, id LIMIT 1", &byAlias);
    Prep("SELECT rec FROM vol ORDER BY key, id", &walk);
    Prep("DELETE FROM vol WHERE id = (SELECT id FROM vol WHERE key = ? ORDER BY key, id LIMIT 1)", &delKey);
  }
  ~SqliteEngine() override { CloseMain(); }
  void CloseMain() override {
    // The guard lets the destructor follow CloseMain. Statements are finalized first because
    // sqlite3_close refuses a connection that still has some.
    if (!db) return;
    for (auto* s : {ins, byKey, byAlias, walk, delKey}) sqlite3_finalize(s);
    sqlite3_close(db);
    db = nullptr;
  }
  bool OpenReadClose(const char* ksz, TVolRec* p) override {
    sqlite3* d = nullptr;
    if (sqlite3_open_v2(sPath.c_str(), &d, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) abort();
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(d, "SELECT rec FROM vol WHERE key = ? ORDER BY key, id LIMIT 1", -1, &s, nullptr) !=
        SQLITE_OK)
      abort();
    sqlite3_bind_text(s, 1, ksz, -1, SQLITE_STATIC);
    bool ok = sqlite3_step(s) == SQLITE_ROW;
    if (ok) memcpy(p, sqlite3_column_blob(s, 0), sizeof *p);
    sqlite3_finalize(s);
    sqlite3_close(d);
    return ok;
  }
  void ReopenMain() override {
    if (sqlite3_open(sPath.c_str(), &db) != SQLITE_OK) abort();
    Exec("PRAGMA synchronous=OFF");
    PrepAll();
  }
  void Exec(const char* ksz) {
    if (sqlite3_exec(db, ksz, nullptr, nullptr, nullptr) != SQLITE_OK) abort();
  }
  void Prep(const char* ksz, sqlite3_stmt** pp) {
    if (sqlite3_prepare_v2(db, ksz, -1, pp, nullptr) != SQLITE_OK) abort();
  }
  bool Insert(const TVolRec& r) override {
    i32 lSlot, lCart;
    memcpy(&lSlot, &r.lSlot, 4);
    memcpy(&lCart, &r.lCart, 4);
    // SQLITE_STATIC makes SQLite use the caller's memory without a copy; r outlives the step, and
    // the next call binds all five values again.
    sqlite3_bind_text(ins, 1, r.szKey, -1, SQLITE_STATIC);
    sqlite3_bind_text(ins, 2, r.szAlias, -1, SQLITE_STATIC);
    sqlite3_bind_int(ins, 3, lSlot);
    sqlite3_bind_int(ins, 4, lCart);
    sqlite3_bind_blob(ins, 5, &r, sizeof r, SQLITE_STATIC);
    bool ok = sqlite3_step(ins) == SQLITE_DONE;
    sqlite3_reset(ins);
    return ok;
  }
  bool Row(sqlite3_stmt* s, TVolRec* p) {
    bool ok = sqlite3_step(s) == SQLITE_ROW;
    if (ok) memcpy(p, sqlite3_column_blob(s, 0), sizeof *p);
    // The reset comes after the copy because it invalidates the blob; it also readies the
    // statement for the next call.
    sqlite3_reset(s);
    return ok;
  }
  bool FindKey(const char* ksz, TVolRec* p) override {
    sqlite3_bind_text(byKey, 1, ksz, -1, SQLITE_STATIC);
    return Row(byKey, p);
  }
  bool FindAliasPrefix(const char* ksz, TVolRec* p) override {
    std::string hi = ksz;
    // The upper bound is the prefix with its last character raised by one: "Disc 0079" gives "Disc
    // 007:", and the texts from the first up to, but not including, the second are those with that
    // prefix. ksz must not be empty.
    hi.back()++;
    sqlite3_bind_text(byAlias, 1, ksz, -1, SQLITE_STATIC);
    sqlite3_bind_text(byAlias, 2, hi.c_str(), -1, SQLITE_TRANSIENT);
    return Row(byAlias, p);
  }
  size_t WalkKeyOrder() override {
    size_t n = 0;
    TVolRec r;
    while (sqlite3_step(walk) == SQLITE_ROW) {
      memcpy(&r, sqlite3_column_blob(walk, 0), sizeof r);
      benchmark::DoNotOptimize(r);
      ++n;
    }
    // Run walks twice, the second time through WalkFast, so the statement has to start from the
    // beginning again.
    sqlite3_reset(walk);
    return n;
  }
  bool DeleteKey(const char* ksz) override {
    sqlite3_bind_text(delKey, 1, ksz, -1, SQLITE_STATIC);
    // SQLITE_DONE is also the result when no row matched, so the count of changed rows tells
    // whether a record was deleted.
    bool ok = sqlite3_step(delKey) == SQLITE_DONE && sqlite3_changes(db) == 1;
    sqlite3_reset(delKey);
    return ok;
  }
};

// The labels go with Run's results by position, so an operation added or moved there has to be
// added or moved here.
const char* const kOps[] = {"insert",         "exact read",      "partial match", "walk in order",
                            "walk by blocks", "open+read+close", "delete"};

// Microseconds per operation of each kind.
std::vector<double> Run(Engine& e, const std::vector<TVolRec>& recs) {
  using clock = std::chrono::steady_clock;
  auto us = [](clock::duration d, size_t n) { return std::chrono::duration<double, std::micro>(d).count() / n; };
  std::vector<double> out;
  size_t n = recs.size();
  auto t0 = clock::now();
  for (auto& r : recs)
    if (!e.Insert(r)) abort();
  out.push_back(us(clock::now() - t0, n));

  // The fixed seed asks every engine for the same records in the same order. 10000 records give
  // 10000 reads and 100000 give 50000; a record may be picked more than once.
  std::mt19937 rng(7);
  size_t nReads = std::min<size_t>(n, 50000);
  std::vector<size_t> pick(nReads);
  for (auto& i : pick) i = rng() % n;
  TVolRec r;
  t0 = clock::now();
  for (size_t i : pick)
    if (!e.FindKey(recs[i].szKey, &r)) abort();
  out.push_back(us(clock::now() - t0, nReads));

  std::vector<std::string> prefixes;
  // Nine characters are "Disc " and four of the six digits, so "Disc 0079" fits the 100 records
  // from 007900 to 007999. The strings are built before the clock starts.
  for (size_t i : pick) prefixes.push_back(std::string(recs[i].szAlias, 9));
  t0 = clock::now();
  for (auto& p : prefixes)
    if (!e.FindAliasPrefix(p.c_str(), &r)) abort();
  out.push_back(us(clock::now() - t0, nReads));

  t0 = clock::now();
  size_t nWalked = e.WalkKeyOrder();
  if (nWalked != n) abort();
  out.push_back(us(clock::now() - t0, n));

  t0 = clock::now();
  if (e.WalkFast() != n) abort();
  out.push_back(us(clock::now() - t0, n));

  size_t nOpens = std::min<size_t>(nReads, 2000);
  e.CloseMain();
  t0 = clock::now();
  for (size_t k = 0; k < nOpens; ++k)
    if (!e.OpenReadClose(recs[pick[k]].szKey, &r)) abort();
  out.push_back(us(clock::now() - t0, nOpens));
  e.ReopenMain();

  // Deletion comes last because the steps before it need all the records. It takes a shuffled list
  // of indexes rather than pick, which may repeat a record whose second deletion would fail.
  size_t nDel = std::max<size_t>(n / 10, 1);
  std::vector<size_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), rng);
  t0 = clock::now();
  for (size_t k = 0; k < nDel; ++k)
    if (!e.DeleteKey(recs[order[k]].szKey)) abort();
  out.push_back(us(clock::now() - t0, nDel));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  bool tFull = getenv("RECBASE_BENCH_FULL") != nullptr;
  for (int i = 1; i < argc; ++i)
    if (!strcmp(argv[i], "--full")) tFull = true;
  std::vector<size_t> sizes = {10000, 100000};
  if (tFull) sizes.push_back(1000000);
  // --small counts just as the first argument, and there it overrides --full and the environment
  // variable.
  if (argc > 1 && !strcmp(argv[1], "--small")) sizes = {10000};

  char tmpl[] = "/tmp/recbase-bench-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  std::filesystem::create_directories(dir + "/drives/c/bench");
  setenv("W95_MACHINE", dir.c_str(), 1);
  W95ResetProcessState();

  printf("%-9s %-15s %12s %12s %12s %14s %14s\n", "records", "operation", "RECBASE us", "LMDB us",
         "SQLite us", "RECBASE/SQLite", "RECBASE/LMDB");
  const int kRuns = 3;
  for (size_t n : sizes) {
    std::vector<TVolRec> recs = MakeRecords(n);
    // runs[engine][run][operation]; engine 0 RECBASE, 1 LMDB, 2 SQLite.
    std::vector<std::vector<double>> runs[3];
    for (int run = 0; run < kRuns; ++run) {
      for (int k = 0; k < 3; ++k) {
        // Run 0 goes 0, 1, 2, run 1 goes 1, 2, 0 and run 2 goes 2, 0, 1, so each engine is first,
        // second and last once.
        int iEngine = (run + k) % 3;
        std::string tag = std::to_string(n) + "_" + std::to_string(run);
        if (iEngine == 0) {
          RecbaseEngine e("c:\\bench\\RB" + tag);
          runs[0].push_back(Run(e, recs));
          CDatabaseCbt::statEDelete(("c:\\bench\\RB" + tag).c_str());
        } else if (iEngine == 1) {
          LmdbEngine e(dir + "/lmdb" + tag);
          runs[1].push_back(Run(e, recs));
        } else {
          SqliteEngine e(dir + "/sqlite" + tag + ".db");
          runs[2].push_back(Run(e, recs));
        }
      }
      std::filesystem::remove_all(dir + "/lmdb" + std::to_string(n) + "_" + std::to_string(run));
    }
    auto median = [&](int iEngine, size_t k) {
      std::vector<double> v;
      for (auto& r : runs[iEngine]) v.push_back(r[k]);
      std::sort(v.begin(), v.end());
      return v[v.size() / 2];
    };
    for (size_t k = 0; k < runs[0][0].size(); ++k) {
      // A ratio below 1 means RECBASE was faster: 50 us against 100 us prints 0.50.
      double rb = median(0, k), lm = median(1, k), sq = median(2, k);
      printf("%-9zu %-15s %12.2f %12.2f %12.2f %14.2f %14.2f\n", n, kOps[k], rb, lm, sq, rb / sq, rb / lm);
    }
    fflush(stdout);
  }
  std::filesystem::remove_all(dir);
  return 0;
}
