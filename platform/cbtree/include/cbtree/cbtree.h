// The B-tree library of the record database: index files, places of records
// in the data file, and key blocks.
//
// Each index file is one LMDB environment kept in a single file (its lock
// file lies beside it, named with "-lock" appended). An entry's key is the
// index key followed by the record's location, so entries with equal keys
// keep the order of their locations. Text keys compare bytewise (a shorter
// text before a longer one that begins with it), long keys as signed 32-bit
// values. Index 0's file also keeps the data file's bookkeeping: what kind of
// records it holds and its free places; the data file itself holds records
// only (and, for variable-length records, an 8-byte header before each).
//
// Every call is one LMDB transaction: programs sharing the files are ordered
// by LMDB's writer lock and never see a half-made change. The control block
// remembers its current entry as (btkey, btloc) and finds it again at the next
// call, so nothing is kept across calls that another program could make stale.
//
// Data file handles are those of the C runtime of <w95/crt.h> (_sopen); index
// file handles are issued by btopen and name an environment shared by every
// control block of the process that opens the same file.
#pragma once

#include <cstddef>
#include <cstdint>

// The library's sized integers (the same types the record database names alike).
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using i32 = std::int32_t;

enum : int {
  BT_MAXKEYLEN = 255,   // longest key text a control block holds
  BT_MAXFNAME = 272,    // longest index file name, terminator included
  BT_BLKKEYS = 64,      // entries of a fetched key block
};

// Operation codes of btoptype.
enum : u16 {
  BTFINDEQ = 1,       // stand on the first entry whose key equals btkey
  BTNEXT = 2,         // next entry in key order
  BTPREV = 3,         // previous entry
  BTFINDENT = 4,      // stand on the entry (btkey, btloc) itself; -1 when absent (extension)
  BTINSREC = 5,       // hand out a place, insert btkey with it (btloc out)
  BTDELREC = 6,       // delete the current entry and free its place
  BTDELKEY = 7,       // delete the current entry
  BTINSKEY = 8,       // insert btkey with the location in btloc
  BTFIRST = 10,       // first entry
  BTLAST = 11,        // last entry
  BTFINDPFX = 12,     // first entry whose key begins with btkey
  GETKEYS = 13,       // next key block of entries beginning with btkey
  BTINSRECU = 19,     // as BTINSREC, -2 when the key is present
  BTINSKEYU = 20,     // as BTINSKEY, -2 when the key is present
  GETNBLK = 21,       // next key block in key order (cbgetblk)
  // The record database's own journal of its operation in flight, kept in
  // index 0's file (library extension).
  BTNOTEPUT = 40,     // store btnote (btnotelen bytes)
  BTNOTEGET = 41,     // copy the note into btnote (room btnotelen), btnotelen := its length; -1 none
  BTNOTEDEL = 42,     // delete the note
  // Index 0 only: 0 when the file keeps the bookkeeping of a data file of the
  // set-up's record size, and the data file (hData) is not shorter than the
  // places handed out; -1 otherwise.
  BTDATCHECK = 43,
  // Index 0, fixed-length records: the entry (btkeyold, btloc) becomes
  // (btkey, btloc) and the record at btloc becomes btrecdata, in one commit
  // as readers see it (the entry keeps its number; btpendrec gives the new
  // record until it is in the data file). -1 when the old entry is absent.
  BTREPLREC = 44,
  BTREPLRECU = 45,    // as BTREPLREC, -2 when another entry has the new key
};

// btflags: extensions of an insert or delete of index 0 (library extension).
enum : u16 {
  BTF_NOTEPUT = 0x0001,  // BTINSREC/BTINSRECU: store btnote in the same transaction, the new
                         // location written into its first 4 bytes
  BTF_NOTEDEL = 0x0002,  // BTDELREC/BTDELKEY: delete the note in the same transaction
  BTF_ATLOC = 0x0004,    // BTINSREC/BTINSRECU: hand out exactly the place in btloc (from
                         // btpeekloc); BTERR_IO when it is not the next one
};

// Results of cbtree and cbgetblk beyond 0, -1 and -2: a failed write of the
// record given in btrecdata (errno tells why), a corrupted or foreign file.
enum : int {
  BTERR_SEEK = -3,
  BTERR_WRITE = -4,
  BTERR_CORRUPT = -5,
  BTERR_IO = -6,
};

#pragma pack(push, 1)
// The control block of one index.
struct btcommo {
  i32 btkeytype;              // 0 text keys, 1 long keys
  u16 btreclen;               // record length (fixed: the record size; variable: set before insert)
  u16 btmode;                 // 1, or 2
  u16 btkeylen;               // key length
  u16 btoptype;               // operation code of the next call
  u16 btblkkeys;              // entries a fetched key block holds
  u16 btflags;                // BTF_ flags of the next call (cleared by every call)
  i32 btloc;                  // location of the current entry's record; <= 0: none
  u32 btreserved;             // cleared before the set-up, not read
  i32 btparam1;               // engine parameters of the set-up, kept as given
  i32 btparam2;
  char btfname[BT_MAXFNAME];  // the index file name
  char btindexno[4];          // the index number text ("%03d")
  char btkey[BT_MAXKEYLEN + 1];
  char** btkeyblk;            // the fetched key block: entries, null-ended when not full
  const void* btrecdata;      // BTINSREC/BTINSRECU: when set, the record's btreclen bytes are
                              // written at the new place before the entry is committed
  void* btnote;               // journal note (BTNOTE*, BTF_NOTEPUT)
  u16 btnotelen;
  const char* btkeyold;       // BTREPLREC: the entry's old key (btkeylen + 1 bytes)
  void* btpriv;               // the library's own state
};
#pragma pack(pop)
static_assert(offsetof(btcommo, btkeytype) == 0);
static_assert(offsetof(btcommo, btreclen) == 4);
static_assert(offsetof(btcommo, btmode) == 6);
static_assert(offsetof(btcommo, btkeylen) == 8);
static_assert(offsetof(btcommo, btoptype) == 10);
static_assert(offsetof(btcommo, btblkkeys) == 12);
static_assert(offsetof(btcommo, btflags) == 14);
static_assert(offsetof(btcommo, btloc) == 16);
static_assert(offsetof(btcommo, btreserved) == 20);
static_assert(offsetof(btcommo, btparam1) == 24);
static_assert(offsetof(btcommo, btparam2) == 28);
static_assert(offsetof(btcommo, btfname) == 32);
static_assert(offsetof(btcommo, btindexno) == 32 + BT_MAXFNAME);
static_assert(offsetof(btcommo, btkey) == 36 + BT_MAXFNAME);
static_assert(offsetof(btcommo, btkeyblk) == 36 + BT_MAXFNAME + BT_MAXKEYLEN + 1);
static_assert(offsetof(btcommo, btrecdata) == offsetof(btcommo, btkeyblk) + sizeof(void*));
static_assert(offsetof(btcommo, btnote) == offsetof(btcommo, btrecdata) + sizeof(void*));
static_assert(offsetof(btcommo, btnotelen) == offsetof(btcommo, btnote) + sizeof(void*));
static_assert(offsetof(btcommo, btkeyold) == offsetof(btcommo, btnotelen) + 2);
static_assert(offsetof(btcommo, btpriv) == offsetof(btcommo, btkeyold) + sizeof(void*));
static_assert(sizeof(btcommo) == offsetof(btcommo, btpriv) + sizeof(void*));

// Set-up with a key description: name, key type, key length, record length.
// -1 on failure (a name or key too long, a bad key type).
int btcinit(btcommo* p, const char* kszFileName, const char* kszIndexNo, i32 lEngineParam1,
            i32 lKeyLen, int nRecSize, i32 lEngineParam2, i32 lKeyType, int nUnused);
// Set-up without a key description: not offered by this library (-1).
int btrinit(const char* kszIndexNo, btcommo* p);
// Creates the index file (replacing any old one) empty. 1 = created.
int creatbtr(btcommo* p);
// Releases what the set-up made (also after a failed set-up).
void btrterm(btcommo* p);
// Opens the index file named by btfname: a handle above 0, or -1 when the file
// is missing, not an index file of this library or one of another key shape.
int btopen(btcommo* p);
// Closes a handle of btopen.
void btclose(int hIndex, btcommo* p);
// Initialises a new data file (handle of the C runtime) whose index 0 is p:
// the data file is emptied and its free places forgotten. 1 = done.
int initdat(int hData, btcommo* p);
// One operation (btoptype) in one transaction. 0 done; -1 not found or no
// further entry; -2 duplicate key on a unique insert or no further block for
// GETKEYS; other values are errors (BTERR_).
int cbtree(int hData, int hIndex, btcommo* p);
// Next key block in key order. 0 fetched; -2 no further block; other: error.
int cbgetblk(int hIndex, btcommo* p);
// Length of the variable-length record at lLoc, leaving the data file
// positioned at its first byte; 0 when there is none.
u16 btsizvar(int hData, i32 lLoc);
// The place that the next BTINSREC of index 0 would hand out (for btreclen
// bytes when variable-length), without taking it. 0 done.
int btpeekloc(int hIndex, btcommo* p, i32* plLoc);
// Number of entries of an index. 0 done.
int btcount(int hIndex, u32* pn);
// The newest committed transaction of an index file (it grows with every
// commit of any program), and the snapshot that p's last reading call saw.
int btlasttxn(int hIndex, btcommo* p, unsigned long long* pull);
unsigned long long btreadtxn(btcommo* p);
// The number that index 0 keeps with the entry on which p's last call stood
// (or which it inserted): no insert repeats it, a replacement keeps it; 0 for
// entries of other indexes and of files written before numbers were kept.
unsigned long long btentryid(btcommo* p);
// Index 0: the record that replaces the one at lLoc when p's last positioning
// call found that replacement committed but not yet in the data file, else
// null. It stays good until p's next call.
const void* btpendrec(btcommo* p, i32 lLoc);
// Frees the fetched key block.
void free_gtkey(btcommo* p);
// Frees the saved search state of a block read.
void free_svkey(btcommo* p);

// Host path of an index or data file name of the machine (library's own
// helper, also used by the record database for its lock).
int btHostPath(const char* kszWinPath, char* achHost, size_t cchHost);
