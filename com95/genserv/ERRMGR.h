// The error manager: errors recorded as records in a keyed list, each with a
// level, a message number, the name of a message file, the time of recording
// and the printf arguments of the error packed into the record; an error's
// text is the entry of its message number in a message-text file, formatted
// with the unpacked arguments.
//
// Message file: lines of text, read 127 characters at a time (below). A line
// beginning with ';' is a comment. An entry is a header line (a name and an
// optional decimal number; without a number it is the previous entry's
// number + 1, from 0) followed by its text lines up to the first empty or
// white-space line; the lines are joined with newlines. A ^Z ends the file,
// as it ends a DOS text file. The text is a printf format over the error's
// arguments: only conversions that match the recorded argument format, in
// order, are used (anything else gives keErrArgFormat), and the output is
// bounded by the caller's buffer.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <ctime>

#include "ztypes.h"

// Results (0 = success).
const u16 keErrArgFormat = 0x2800;     // a character of an argument format (or a
                                       // conversion of a message text) that does not fit
const u16 keErrDefaultFile = 0x5900;   // default file name null or longer than 12 (not reported)
const u16 keErrNoRecMemory = 0x5901;   // no memory for an error record
const u16 keErrNullNode = 0x7000;      // removal of a null node
const u16 keErrNoNodeMemory = 0x7001;  // no memory for a list node
const u16 keErrKeyNotFound = 0x7002;   // no node with that key

// The message file is read in lines of at most 127 characters: the character
// after them (normally the line end) is dropped, and the rest of a longer
// line is a line of its own, so a header's name has at most 127 characters.
// Sizes of the buffers: a header name and an entry's text (at most 1023
// characters; lines past that are cut).
const unsigned kcchMsgLine = 127;
const unsigned kcbMsgName = 128;
const unsigned kcbMsgText = 1024;
// The source line that every record names.
const u16 ku16ErrorRecLine = 209;

// ---- keyed list ---------------------------------------------------------------------

struct TKeyedNode {
  TKeyedNode* pNext;
  TKeyedNode* pPrev;
  i32 lKey;
  void* pvData;
  i16 tOwnsData;  // nonzero: removing the node frees its data (a malloc block)
};

// A doubly linked list of keyed nodes. Nodes the list allocates are malloc
// blocks; a node handed to Add must be one too when it is later freed.
class CKeyedList {
 public:
  CKeyedList();
  ~CKeyedList();  // clears
  CKeyedList(const CKeyedList&) = delete;
  CKeyedList& operator=(const CKeyedList&) = delete;

  // Links pNode (or, when tNewNode is 1 or pNode is null, a new cleared node)
  // at the head (tAtHead nonzero) or the tail, with the data and the key.
  u16 Add(TKeyedNode* pNode, void* pvData, i16 tAtHead, i32 lKey, i16 tNewNode);
  // A new node after pRef, or before it when tBefore is nonzero.
  u16 InsertAt(TKeyedNode* pRef, void* pvData, i16 tBefore, i32 lKey);
  // Unlinks the node (freeing its data when it owns it) and frees the node
  // when tFreeNode is 1.
  u16 RemoveNode(TKeyedNode* pNode, i16 tFreeNode);
  // Removes and frees the first node of the key.
  u16 RemoveKey(i32 lKey);
  // From pFrom (inclusive) or the first node, the first node of the key / with
  // the data.
  TKeyedNode* Find(TKeyedNode* pFrom, i32 lKey) const;
  TKeyedNode* FindData(TKeyedNode* pFrom, const void* pvData) const;
  // The node after pPos, or the first node when pPos is null.
  TKeyedNode* Next(TKeyedNode* pPos) const;
  void* Data(TKeyedNode* pNode) const { return pNode ? pNode->pvData : nullptr; }
  // Frees every node (and the data of nodes that own it).
  void Clear();
  u16 Count() const { return m_cNodes; }

 private:
  TKeyedNode* PNodeNew(void* pvData, i32 lKey);
  void LinkFirst(TKeyedNode* pNode);

  u16 m_cNodes;
  TKeyedNode* m_pFirst;
  TKeyedNode* m_pLast;
};

// ---- error records ------------------------------------------------------------------

// The fixed fields of an error record; the packed arguments follow them in
// the same block. Host adaptation: time_t and the two pointers are 8 bytes.
#pragma pack(push, 1)
struct TErrorRec {
  i32 lKey;
  u16 u16Length;      // bytes of the block: fixed fields + packed arguments + 3
  u16 u16SourceLine;  // ku16ErrorRecLine
  time_t tTime;
  u16 u16MsgNumber;
  char szMsgFile[14];
  const char* kszSourceFile;
  const char* kszArgFormat;  // the caller's format, not copied
};
#pragma pack(pop)
static_assert(offsetof(TErrorRec, lKey) == 0);
static_assert(offsetof(TErrorRec, u16Length) == 4);
static_assert(offsetof(TErrorRec, u16SourceLine) == 6);
static_assert(offsetof(TErrorRec, tTime) == 8);
static_assert(offsetof(TErrorRec, u16MsgNumber) == 16);
static_assert(offsetof(TErrorRec, szMsgFile) == 18);
static_assert(offsetof(TErrorRec, kszSourceFile) == 32);
static_assert(offsetof(TErrorRec, kszArgFormat) == 40);
static_assert(sizeof(TErrorRec) == 48);

// The packed arguments of a record.
inline const u8* PbErrorArgs(const TErrorRec* pRec) { return reinterpret_cast<const u8*>(pRec + 1); }

// Unpacked arguments. The runtime's argument array held 1024 bytes: 4 per
// value or string, 8 per floating-point value.
const unsigned kcbErrorArgsMax = 1024;
enum { keArgValue = 1, keArgString = 2, keArgDouble = 3 };
struct TErrorArg {
  u8 u8Kind;
  u32 u32Value;
  double dValue;
  const char* ksz;  // into the packed arguments
};
struct TErrorArgs {
  unsigned cArgs;
  TErrorArg rg[kcbErrorArgsMax / 4];
};

// Packs the arguments of the argument format (with a null target it only
// counts the bytes into *pcb). Classes of the format's characters: skip
// (blank % * + - . / 0-9 F L N h), 4-byte value (P X c d o p t u x; pointers
// keep their low 32 bits on this host), string (s; null as "<null>"),
// floating point (E G e f g, 8 bytes); every other character gives
// keErrArgFormat and the walk goes on.
u16 PackArgs(const char* kszFormat, u8* pbTarget, u32* pcb, va_list ap);
// Rebuilds the arguments of packed data; *pcb counts 4 bytes per value or
// string and 8 per floating-point value.
u16 UnpackArgs(const char* kszFormat, const u8* pbPacked, TErrorArgs* pArgs, u32* pcb);
// Formats the message text with the arguments into szOut (cbOut bytes, cut
// and always terminated when cbOut > 0). Each conversion of the text takes
// the next argument and must suit its kind (d i u x X o c p P for values, s
// for strings, e E f g G for floating point; flags, width and precision up to
// 1023, the far and near modifiers F and N with any, h and l with numbers; a
// pointer is eight hex digits at least, within its width and flags); '%%' is a
// percent sign. Anything else (%n, '*' among them), or more
// conversions than arguments, gives keErrArgFormat and leaves szOut as it was.
// Flags, precisions and lengths that mean nothing to a conversion are dropped
// (see CchRuntimeConversion).
u16 FormatErrorText(const char* kszText, const TErrorArgs* pArgs, char* szOut, size_t cbOut);
// The conversion that FormatErrorText hands the runtime for the conversion
// at kszConversion (its '%'), into szSpec (cbSpec bytes, cut and terminated):
// only what the C library defines for it is kept ('#' with o x X e E f g G,
// the flag 0 with numbers, a precision with numbers and strings, h and hh
// with integers); the rest is dropped, so %hc, %#c and %0c print one
// character as %c does and %#d is %d. Returns the characters of the text the
// conversion takes, or 0 for one that FormatErrorText refuses.
size_t CchRuntimeConversion(const char* kszConversion, char* szSpec, size_t cbSpec);

// ---- message file ------------------------------------------------------------------------

// 1 and the entry's name (kcbMsgName bytes, may be null) and text (kcbMsgText
// bytes) when the file has an entry of the number; 0 at the end of the file,
// on a read error or when the file cannot be opened. The file name is a path
// of the machine.
int FindMessage(const char* kszFile, u16 u16Number, char* szName, char* szText);
// Splits a header line: the name (kcbMsgName bytes, may be null) and the
// number (the number given, else *pu16Number + 1). Always 1.
int ParseMessageHeader(const char* kszLine, char* szName, u16* pu16Number);
// Reads an entry's text (kcbMsgText bytes); 1, or 0 on a read error.
int ReadMessageText(FILE* pfile, char* szText);
// True when the line holds only white space (or nothing).
i16 TIsBlankLine(const char* kszLine);

// ---- the error manager --------------------------------------------------------------------

class CErrorMgr {
 public:
  // The default file name is kept when it is not null and at most 12
  // characters long, else left empty.
  CErrorMgr(const char* kszDefaultFile, u16 u16MaxLevel);
  ~CErrorMgr();
  CErrorMgr(const CErrorMgr&) = delete;
  CErrorMgr& operator=(const CErrorMgr&) = delete;

  // Records an error (u32ErrorId: level in the high 16 bits, message number in
  // the low 16); an error above the maximum level is not recorded and gives 0.
  // The record names the caller's message file when a file of that name (at
  // most 13 characters) exists, else the default one.
  u16 AddError(const char* kszMsgFile, i32 lKey, u32 u32ErrorId, const char* kszArgFormat, ...);
  // The next record of the key after pPos (from the newest when pPos is
  // null): its message number, its text (from the default message file, into
  // cbText bytes) and a copy of its fixed fields (when the formatting gave 0).
  // Returns the record's node (the position for the next call) or null.
  TKeyedNode* GetError(TKeyedNode* pPos, i32 lKey, char* szText, size_t cbText, u16* pu16MsgNumber,
                       void* pvIgnored, TErrorRec* pHeader);
  // Removes and frees every record of the key; 0.
  u16 ClearErrors(i32 lKey);
  // The record's text from the message file into cbText bytes: 0 (the text
  // unchanged when the file has no entry for it) or the unpacking or
  // formatting result.
  u16 FormatError(const TErrorRec* pRec, char* szText, size_t cbText, void* pvIgnored, const char* kszMsgFile);

 private:
  u16 AddErrorV(const char* kszMsgFile, i32 lKey, u32 u32ErrorId, const char* kszArgFormat, va_list ap);

  char m_szDefaultFile[13];
  CKeyedList m_list;
  char m_szText[128];
  u16 m_u16MaxLevel;
};
