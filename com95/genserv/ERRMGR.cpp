// The error manager, its keyed list and the message file.
#include "ERRMGR.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <w95/assert.h>
#include <w95/clock.h>
#include <w95/crt.h>
#include <w95/faults.h>

// ---- keyed list ---------------------------------------------------------------------

CKeyedList::CKeyedList() : m_cNodes(0), m_pFirst(nullptr), m_pLast(nullptr) {}

CKeyedList::~CKeyedList() { Clear(); }

// The node comes back zeroed apart from data and key, neither linked nor counted; the caller does
// both. Null means either no memory or a full list, since one more node would wrap the count from
// 65535 to 0.
TKeyedNode* CKeyedList::PNodeNew(void* pvData, i32 lKey) {
  if (m_cNodes == 0xFFFF) return nullptr;  // the count is 16 bits
  TKeyedNode* pNode = static_cast<TKeyedNode*>(W95Alloc("KeyedNode", sizeof(TKeyedNode)));
  if (pNode == nullptr) return nullptr;
  memset(pNode, 0, sizeof *pNode);
  pNode->pvData = pvData;
  pNode->lKey = lKey;
  return pNode;
}

// Only for an empty list: it sets the count to 1 rather than adding to it, and overwrites both end
// pointers.
void CKeyedList::LinkFirst(TKeyedNode* pNode) {
  pNode->pNext = pNode->pPrev = nullptr;
  m_pFirst = m_pLast = pNode;
  m_cNodes = 1;
}

// Reuses the caller's node only when tNewNode is not 1 and pNode is not null. Such a node must not
// be linked anywhere at that moment, because its links are overwritten, and its earlier pvData is
// replaced without being freed.
u16 CKeyedList::Add(TKeyedNode* pNode, void* pvData, i16 tAtHead, i32 lKey, i16 tNewNode) {
  if (tNewNode == 1 || pNode == nullptr) {
    pNode = PNodeNew(pvData, lKey);
    if (pNode == nullptr) return keErrNoNodeMemory;
  } else {
    if (m_cNodes == 0xFFFF) return keErrNoNodeMemory;
    pNode->pvData = pvData;
    pNode->lKey = lKey;
  }
  // Ownership starts off even for a reused node, so a caller that wants the list to free the data
  // has to set tOwnsData after this call.
  pNode->tOwnsData = 0;
  if (m_pFirst == nullptr) {
    LinkFirst(pNode);
  } else if (tAtHead) {
    pNode->pPrev = nullptr;
    pNode->pNext = m_pFirst;
    m_pFirst->pPrev = pNode;
    m_pFirst = pNode;
    ++m_cNodes;
  } else {
    pNode->pNext = nullptr;
    pNode->pPrev = m_pLast;
    m_pLast->pNext = pNode;
    m_pLast = pNode;
    ++m_cNodes;
  }
  return 0;
}

// Without a reference node, or in an empty list, tBefore becomes Add's tAtHead: "before" puts the
// new node at the head and "after" at the tail.
u16 CKeyedList::InsertAt(TKeyedNode* pRef, void* pvData, i16 tBefore, i32 lKey) {
  if (m_pFirst == nullptr || pRef == nullptr) return Add(nullptr, pvData, tBefore, lKey, 1);
  TKeyedNode* pNode = PNodeNew(pvData, lKey);
  if (pNode == nullptr) return keErrNoNodeMemory;
  if (tBefore) {
    pNode->pNext = pRef;
    pNode->pPrev = pRef->pPrev;
    // The old neighbour is reached through pRef->pPrev, so this has to run before that link is
    // redirected to the new node. A reference node without a predecessor was the head, and the new
    // node takes its place.
    if (pRef->pPrev) pRef->pPrev->pNext = pNode; else m_pFirst = pNode;
    pRef->pPrev = pNode;
  } else {
    pNode->pPrev = pRef;
    pNode->pNext = pRef->pNext;
    if (pRef->pNext) pRef->pNext->pPrev = pNode; else m_pLast = pNode;
    pRef->pNext = pNode;
  }
  ++m_cNodes;
  return 0;
}

// The node must be linked in this list: a null link is taken to mean the node is at that end, and
// m_pFirst or m_pLast is then set from it. Data is freed only when tOwnsData is set, otherwise it
// stays with the caller.
u16 CKeyedList::RemoveNode(TKeyedNode* pNode, i16 tFreeNode) {
  if (pNode == nullptr) return keErrNullNode;
  if (pNode->tOwnsData) {
    free(pNode->pvData);
    pNode->pvData = nullptr;
  }
  if (pNode->pPrev) pNode->pPrev->pNext = pNode->pNext; else m_pFirst = pNode->pNext;
  if (pNode->pNext) pNode->pNext->pPrev = pNode->pPrev; else m_pLast = pNode->pPrev;
  // A node that is kept (tFreeNode not 1) leaves with no links into the list, ready to be handed
  // to Add again.
  pNode->pNext = pNode->pPrev = nullptr;
  if (m_cNodes > 0) --m_cNodes;
  if (tFreeNode == 1) free(pNode);
  return 0;
}

u16 CKeyedList::RemoveKey(i32 lKey) {
  TKeyedNode* pNode = Find(nullptr, lKey);
  if (pNode == nullptr) return keErrKeyNotFound;
  return RemoveNode(pNode, 1);
}

// The search includes pFrom itself, so a caller that wants the next match passes the node after
// the last hit. A null pFrom means the head, so stepping past the last node has to be caught
// before the call or the search starts over.
TKeyedNode* CKeyedList::Find(TKeyedNode* pFrom, i32 lKey) const {
  for (TKeyedNode* pNode = pFrom ? pFrom : m_pFirst; pNode; pNode = pNode->pNext) {
    if (pNode->lKey == lKey) return pNode;
  }
  return nullptr;
}

// Compares the data pointers themselves, not what they point to.
TKeyedNode* CKeyedList::FindData(TKeyedNode* pFrom, const void* pvData) const {
  for (TKeyedNode* pNode = pFrom ? pFrom : m_pFirst; pNode; pNode = pNode->pNext) {
    if (pNode->pvData == pvData) return pNode;
  }
  return nullptr;
}

TKeyedNode* CKeyedList::Next(TKeyedNode* pPos) const { return pPos ? pPos->pNext : m_pFirst; }

void CKeyedList::Clear() {
  TKeyedNode* pNode = m_pFirst;
  while (pNode) {
    // The successor has to be read before the node is freed.
    TKeyedNode* pNext = pNode->pNext;
    if (pNode->tOwnsData) free(pNode->pvData);
    free(pNode);
    pNode = pNext;
  }
  m_pFirst = m_pLast = nullptr;
  m_cNodes = 0;
}

// ---- packing -------------------------------------------------------------------------

namespace {
enum EArgClass { keClassSkip, keClassValue, keClassString, keClassDouble, keClassError };

// Sorts single characters without looking for a '%', so "%5d" and "d" both describe one 4-byte
// value, and a stray letter from these sets counts as an argument too. PackArgs and UnpackBounded
// both go by this table, which keeps the written and the read layout in step.
EArgClass ArgClass(char ch) {
  switch (ch) {
    case ' ': case '%': case '*': case '+': case '-': case '.': case '/':
    case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
    case 'F': case 'L': case 'N': case 'h':
      return keClassSkip;
    case 'P': case 'X': case 'c': case 'd': case 'o': case 'p': case 't': case 'u': case 'x':
      return keClassValue;
    case 's':
      return keClassString;
    case 'E': case 'G': case 'e': case 'f': case 'g':
      return keClassDouble;
    default:
      return keClassError;  // among them i, l, n and everything outside 32..127
  }
}

const char kszNullArg[] = "<null>";

// Walks the packed arguments; cbPacked bounds the walk (a format that no
// longer matches its record cannot read past it).
u16 UnpackBounded(const char* kszFormat, const u8* pbPacked, size_t cbPacked, TErrorArgs* pArgs, u32* pcb) {
  u16 eResult = 0;
  u32 cbSlots = 0;
  size_t ib = 0;
  unsigned cArgs = 0;
  for (const char* pch = kszFormat ? kszFormat : ""; *pch; ++pch) {
    EArgClass cls = ArgClass(*pch);
    if (cls == keClassSkip) continue;
    if (cls == keClassError) {
      eResult = keErrArgFormat;
      continue;
    }
    u32 cbSlot = cls == keClassDouble ? 8 : 4;
    // This limit also bounds pArgs->rg: each argument costs at least 4 of the 1024 bytes, so at
    // most 256 are stored, which is the size of the array.
    if (cbSlots + cbSlot > kcbErrorArgsMax) {
      eResult = keErrArgFormat;
      continue;
    }
    TErrorArg arg = {};
    if (cls == keClassString) {
      // The terminator must lie inside the packed bytes; otherwise later use of the string would
      // run past the record.
      const void* pvEnd = ib < cbPacked ? memchr(pbPacked + ib, 0, cbPacked - ib) : nullptr;
      if (pvEnd == nullptr) return keErrArgFormat;
      arg.u8Kind = keArgString;
      arg.ksz = reinterpret_cast<const char*>(pbPacked + ib);
      ib = static_cast<size_t>(static_cast<const u8*>(pvEnd) - pbPacked) + 1;
    } else {
      size_t cb = cls == keClassDouble ? sizeof(double) : sizeof(u32);
      // Testing ib > cbPacked first keeps the unsigned subtraction from wrapping.
      if (ib > cbPacked || cbPacked - ib < cb) return keErrArgFormat;
      if (cls == keClassDouble) {
        arg.u8Kind = keArgDouble;
        memcpy(&arg.dValue, pbPacked + ib, sizeof(double));
      } else {
        arg.u8Kind = keArgValue;
        // Copied bytewise because a value behind a string can start at any offset, such as 3 after
        // "ab" and its terminator.
        memcpy(&arg.u32Value, pbPacked + ib, sizeof(u32));
      }
      ib += cb;
    }
    cbSlots += cbSlot;
    if (pArgs) pArgs->rg[cArgs] = arg;
    ++cArgs;
  }
  if (pArgs) pArgs->cArgs = cArgs;
  if (pcb) *pcb = cbSlots;
  return eResult;
}
}  // namespace

// Serves two passes: with a null target it only measures, with a buffer it writes the same layout.
// The buffer must hold the byte count of a measuring pass over the same format and arguments, as
// nothing is checked while writing.
u16 PackArgs(const char* kszFormat, u8* pbTarget, u32* pcb, va_list ap) {
  u16 eResult = 0;
  u32 cb = 0;
  u32 cbSlots = 0;
  va_list apWalk;
  // Walking a copy leaves the caller's ap at the first argument, which lets AddErrorV pass the
  // same list twice.
  va_copy(apWalk, ap);
  for (const char* pch = kszFormat ? kszFormat : ""; *pch; ++pch) {
    EArgClass cls = ArgClass(*pch);
    if (cls == keClassSkip) continue;
    if (cls == keClassError) {
      eResult = keErrArgFormat;
      continue;
    }
    // cbSlots is the size in the unpacked argument array, not in the record: a string of any
    // length counts 4 here, but its length plus 1 in cb.
    cbSlots += cls == keClassDouble ? 8 : 4;
    if (cbSlots > kcbErrorArgsMax) eResult = keErrArgFormat;  // more than the argument array holds
    if (cls == keClassString) {
      const char* ksz = va_arg(apWalk, const char*);
      if (ksz == nullptr) ksz = kszNullArg;
      size_t cch = strlen(ksz) + 1;
      if (pbTarget) memcpy(pbTarget + cb, ksz, cch);
      cb += static_cast<u32>(cch);
    } else if (cls == keClassDouble) {
      double d = va_arg(apWalk, double);
      if (pbTarget) memcpy(pbTarget + cb, &d, sizeof d);
      cb += sizeof d;
    } else {
      // Pointers are 8 bytes here; the record keeps 4 as on the 32-bit system.
      u32 u = (*pch == 'p' || *pch == 'P') ? static_cast<u32>(reinterpret_cast<uintptr_t>(va_arg(apWalk, void*)))
                                            : va_arg(apWalk, u32);
      if (pbTarget) memcpy(pbTarget + cb, &u, sizeof u);
      cb += sizeof u;
    }
  }
  va_end(apWalk);
  if (pcb) *pcb = cb;
  return eResult;
}

// Passes a bound so large that it has no effect, so the caller must supply data packed with this
// same format. FormatError uses the record's real length instead.
u16 UnpackArgs(const char* kszFormat, const u8* pbPacked, TErrorArgs* pArgs, u32* pcb) {
  return UnpackBounded(kszFormat, pbPacked, SIZE_MAX / 2, pArgs, pcb);
}

// ---- formatting --------------------------------------------------------------------------

namespace {
const unsigned kcchFieldMax = 1023;

// Reads the digits of a width or precision; false when the value exceeds
// kcchFieldMax.
bool FReadField(const char*& pch, std::string& sDigits) {
  unsigned n = 0;
  while (isdigit(static_cast<unsigned char>(*pch))) {
    n = n * 10 + static_cast<unsigned>(*pch - '0');
    if (n > kcchFieldMax) return false;
    sDigits += *pch++;
  }
  return true;
}

// One conversion of a message text, as written.
struct TConversion {
  std::string sFlags;
  std::string sWidth;
  bool fPrecision = false;
  std::string sPrecision;
  std::string sLength;  // "h" or "hh"
  bool fLong = false;   // l or L: the values are 32 bits and doubles whatever the length
  char chConv = 0;
  int nKind = 0;        // keArgValue, keArgString or keArgDouble
};

// Reads the conversion at pch (just after its '%') and moves pch past it;
// false for one the formatter refuses.
bool FParseConversion(const char*& pch, TConversion* pconv) {
  TConversion& c = *pconv;
  while (*pch && strchr("-+ #0", *pch)) c.sFlags += *pch++;
  if (!FReadField(pch, c.sWidth)) return false;
  if (*pch == '.') {
    ++pch;
    c.fPrecision = true;
    if (!FReadField(pch, c.sPrecision)) return false;
  }
  // Far and near pointers are one kind here: F and N change nothing.
  if (*pch == 'F' || *pch == 'N') ++pch;
  if (*pch == 'h') {
    c.sLength += *pch++;
    if (*pch == 'h') c.sLength += *pch++;
  } else if (*pch == 'l' || *pch == 'L') {
    c.fLong = true;
    ++pch;
  }
  c.chConv = *pch;
  if (c.chConv == '\0') return false;
  ++pch;
  if (strchr("diuxXocpP", c.chConv)) c.nKind = keArgValue;
  else if (c.chConv == 's') c.nKind = keArgString;
  else if (strchr("eEfgG", c.chConv)) c.nKind = keArgDouble;
  else return false;
  if (c.nKind == keArgString && (!c.sLength.empty() || c.fLong)) return false;  // no wide strings
  if (c.nKind == keArgDouble && !c.sLength.empty()) return false;
  return true;
}

// The conversion handed to the runtime: only what the C library defines for
// the conversion is kept. The alternative form '#' belongs to o x X and the
// floating-point conversions, zero padding to the numbers, a precision to
// the numbers and strings, h and hh to the integers; anywhere else they mean
// nothing and are dropped, so a character is always printed as one.
std::string SRuntimeConversion(const TConversion& c) {
  if (c.chConv == 'p' || c.chConv == 'P') {
    // A pointer of the 32-bit system: at least eight upper-case hex digits,
    // within the field's width and flags (a sign means nothing to it).
    std::string sPtr = "%";
    for (char ch : c.sFlags)
      if (ch != '+' && ch != ' ') sPtr += ch;
    unsigned cchPrecision = c.fPrecision ? static_cast<unsigned>(atoi(c.sPrecision.c_str())) : 0;
    return sPtr + c.sWidth + "." + std::to_string(cchPrecision > 8 ? cchPrecision : 8) + "X";
  }
  bool fInteger = strchr("diuxXo", c.chConv) != nullptr;
  std::string sSpec = "%";
  for (char ch : c.sFlags) {
    if (ch == '#' && !strchr("oxXeEfgG", c.chConv)) continue;
    if (ch == '0' && !fInteger && c.nKind != keArgDouble) continue;
    sSpec += ch;
  }
  sSpec += c.sWidth;
  if (c.fPrecision && c.chConv != 'c') sSpec += "." + c.sPrecision;
  if (fInteger) sSpec += c.sLength;
  return sSpec + c.chConv;
}
}  // namespace

size_t CchRuntimeConversion(const char* kszConversion, char* szSpec, size_t cbSpec) {
  if (kszConversion == nullptr || *kszConversion != '%') return 0;
  const char* pch = kszConversion + 1;
  TConversion conv;
  if (!FParseConversion(pch, &conv)) return 0;
  std::string sSpec = SRuntimeConversion(conv);
  if (szSpec != nullptr && cbSpec > 0) {
    size_t cch = sSpec.size() < cbSpec - 1 ? sSpec.size() : cbSpec - 1;
    memcpy(szSpec, sSpec.data(), cch);
    szSpec[cch] = '\0';
  }
  return static_cast<size_t>(pch - kszConversion);
}

u16 FormatErrorText(const char* kszText, const TErrorArgs* pArgs, char* szOut, size_t cbOut) {
  std::string sOut;
  unsigned iArg = 0;
  const char* pch = kszText ? kszText : "";
  while (*pch) {
    if (*pch != '%') {
      sOut += *pch++;
      continue;
    }
    ++pch;
    if (*pch == '%') {
      sOut += '%';
      ++pch;
      continue;
    }
    TConversion conv;
    if (!FParseConversion(pch, &conv)) return keErrArgFormat;
    if (pArgs == nullptr || iArg >= pArgs->cArgs || pArgs->rg[iArg].u8Kind != conv.nKind) return keErrArgFormat;
    const TErrorArg& arg = pArgs->rg[iArg++];
    std::string sSpec = SRuntimeConversion(conv);
    char rgch[2 * kcchFieldMax + 64];
    int cch;
    if (conv.nKind == keArgString) {
      cch = snprintf(rgch, sizeof rgch, sSpec.c_str(), arg.ksz);
      if (cch >= 0) {
        // A string may be longer than the work buffer: format it whole.
        std::string sWide(static_cast<size_t>(cch) + 1, '\0');
        snprintf(sWide.data(), sWide.size(), sSpec.c_str(), arg.ksz);
        sOut.append(sWide.data(), static_cast<size_t>(cch));
        continue;
      }
    } else if (conv.nKind == keArgDouble) {
      cch = snprintf(rgch, sizeof rgch, sSpec.c_str(), arg.dValue);
    } else if (conv.chConv == 'd' || conv.chConv == 'i' || conv.chConv == 'c') {
      cch = snprintf(rgch, sizeof rgch, sSpec.c_str(), static_cast<int>(arg.u32Value));
    } else {
      cch = snprintf(rgch, sizeof rgch, sSpec.c_str(), static_cast<unsigned>(arg.u32Value));
    }
    if (cch < 0) return keErrArgFormat;
    sOut.append(rgch, static_cast<size_t>(cch) < sizeof rgch ? static_cast<size_t>(cch) : sizeof rgch - 1);
  }
  if (szOut == nullptr || cbOut == 0) return 0;
  size_t cch = sOut.size() < cbOut - 1 ? sOut.size() : cbOut - 1;
  memcpy(szOut, sOut.data(), cch);
  szOut[cch] = '\0';
  return 0;
}

// ---- message file -----------------------------------------------------------------------

namespace {

const int kchDosEof = 0x1A;  // ^Z: the end of a DOS text file

// Reads one line into szLine (kcbMsgText bytes) without its line end (and
// without the CR of a CR-LF): at most kcchMsgLine characters. The character
// after a full line is read and dropped (normally the line end), so the rest
// of a longer line is read as a line of its own.
// A ^Z ends the text, as it ends a text file under DOS: it stays unread, so
// every later read ends there too.
// 1: a line; 0: the end of the file; -1: a read error.
int NReadLine(FILE* pfile, char* szLine) {
  unsigned cch = 0;
  int ch = EOF;
  bool fAny = false;
  bool fCut = false;
  for (;;) {
    ch = fgetc(pfile);
    if (ch == EOF) break;
    if (ch == kchDosEof) {
      ungetc(ch, pfile);
      break;
    }
    fAny = true;
    if (ch == '\n') break;
    szLine[cch++] = static_cast<char>(ch);
    if (cch == kcchMsgLine) {
      fCut = true;
      ch = fgetc(pfile);
      if (ch == kchDosEof) ungetc(ch, pfile);
      break;
    }
  }
  if (ch == EOF && ferror(pfile)) return -1;
  if (!fAny) return 0;
  if (!fCut && cch > 0 && szLine[cch - 1] == '\r') --cch;
  szLine[cch] = '\0';
  return 1;
}

// Only a ';' in the first column counts; after leading blanks it is ordinary text.
bool FIsComment(const char* kszLine) { return kszLine[0] == ';'; }
}  // namespace

i16 TIsBlankLine(const char* kszLine) {
  for (const char* pch = kszLine; *pch; ++pch) {
    // The cast matters for characters above 127: where char is signed they would be negative,
    // which isspace does not accept.
    if (!isspace(static_cast<unsigned char>(*pch))) return 0;
  }
  return 1;
}

int ParseMessageHeader(const char* kszLine, char* szName, u16* pu16Number) {
  const char* pch = kszLine;
  while (*pch && isspace(static_cast<unsigned char>(*pch))) ++pch;
  unsigned cch = 0;
  while (*pch && !isspace(static_cast<unsigned char>(*pch))) {
    // A long name is cut at 127 characters, but the loop still consumes the rest so that the
    // number after it is found.
    if (szName && cch < kcbMsgName - 1) szName[cch++] = *pch;
    ++pch;
  }
  if (szName) szName[cch] = '\0';
  while (*pch && isspace(static_cast<unsigned char>(*pch))) ++pch;
  char* pchEnd = nullptr;
  // *pu16Number holds the previous entry's number on entry: the headers "A 10", "B" and "C 20"
  // give 10, 11 and 20. Characters behind the digits are ignored, so "12abc" counts as 12.
  long l = *pch ? strtol(pch, &pchEnd, 10) : 0;
  if (*pch == '\0' || pchEnd == pch) {
    // No number (or none that can be read): the next one.
    *pu16Number = static_cast<u16>(*pu16Number + 1);
  } else {
    *pu16Number = static_cast<u16>(static_cast<i16>(l));
  }
  return 1;
}

int ReadMessageText(FILE* pfile, char* szText) {
  char szLine[kcchMsgLine + 1];
  size_t cchText = 0;
  szText[0] = '\0';
  for (;;) {
    int n = NReadLine(pfile, szLine);
    if (n == 0) return 1;
    if (n < 0) return 0;
    if (FIsComment(szLine)) continue;
    if (TIsBlankLine(szLine)) return 1;
    // The text is bounded by its buffer; what does not fit is cut.
    if (cchText != 0 && cchText < kcbMsgText - 1) szText[cchText++] = '\n';
    size_t cchLine = strlen(szLine);
    size_t cchRoom = kcbMsgText - 1 - cchText;
    if (cchLine > cchRoom) cchLine = cchRoom;
    memcpy(szText + cchText, szLine, cchLine);
    cchText += cchLine;
    szText[cchText] = '\0';
  }
}

int FindMessage(const char* kszFile, u16 u16Number, char* szName, char* szText) {
  if (kszFile == nullptr || szText == nullptr) return 0;
  FILE* pfile = W95fopen(kszFile, "r");
  if (pfile == nullptr) return 0;
  char szLine[kcchMsgLine + 1];
  char szHeaderName[kcbMsgName];
  u16 u16Counter = 0;
  int nResult = 0;
  for (;;) {
    int n = NReadLine(pfile, szLine);
    if (n <= 0) break;
    if (FIsComment(szLine) || TIsBlankLine(szLine)) continue;
    ParseMessageHeader(szLine, szHeaderName, &u16Counter);
    if (!ReadMessageText(pfile, szText)) break;
    if (u16Counter == u16Number) {
      if (szName) memcpy(szName, szHeaderName, strlen(szHeaderName) + 1);
      nResult = 1;
      break;
    }
  }
  fclose(pfile);
  return nResult;
}

namespace {
// A source file named alone, without the directories it was built in.
constexpr const char* KszSourceFileAlone(const char* kszPath) {
  const char* kszName = kszPath;
  for (const char* pch = kszPath; *pch; ++pch)
    if (*pch == '/' || *pch == '\\') kszName = pch + 1;
  return kszName;
}
}  // namespace

// ---- the error manager ---------------------------------------------------------------------

CErrorMgr::CErrorMgr(const char* kszDefaultFile, u16 u16MaxLevel) : m_u16MaxLevel(u16MaxLevel) {
  m_szDefaultFile[0] = '\0';
  // Twelve characters are enough for an 8.3 name. The bound also guarantees that the default name
  // fits the 14 bytes of szMsgFile when AddErrorV copies it unchecked.
  if (kszDefaultFile != nullptr && strlen(kszDefaultFile) <= sizeof m_szDefaultFile - 1)
    memcpy(m_szDefaultFile, kszDefaultFile, strlen(kszDefaultFile) + 1);
  memset(m_szText, 0, sizeof m_szText);
}

CErrorMgr::~CErrorMgr() {
  while (TKeyedNode* pNode = m_list.Next(nullptr)) {
    // Records are linked with tOwnsData at 0, so RemoveNode leaves them alone and the manager has
    // to free them itself. Setting that flag as well would free them twice.
    free(pNode->pvData);
    m_list.RemoveNode(pNode, 1);
  }
  m_list.Clear();
}

u16 CErrorMgr::AddError(const char* kszMsgFile, i32 lKey, u32 u32ErrorId, const char* kszArgFormat, ...) {
  va_list ap;
  va_start(ap, kszArgFormat);
  u16 eResult = AddErrorV(kszMsgFile, lKey, u32ErrorId, kszArgFormat, ap);
  va_end(ap);
  return eResult;
}

u16 CErrorMgr::AddErrorV(const char* kszMsgFile, i32 lKey, u32 u32ErrorId, const char* kszArgFormat,
                         va_list ap) {
  if ((u32ErrorId >> 16) > m_u16MaxLevel) return 0;
  u32 cbArgs = 0;
  u16 eResult = PackArgs(kszArgFormat, nullptr, &cbArgs, ap);
  if (eResult != 0) return eResult;
  size_t cbRec = sizeof(TErrorRec) + cbArgs + 3;
  if (cbRec > 0xFFFF) return keErrNoRecMemory;  // the record's length is 16 bits
  TErrorRec* pRec = static_cast<TErrorRec*>(W95Alloc("ErrorRec", cbRec));
  if (pRec == nullptr) return keErrNoRecMemory;
  memset(pRec, 0, cbRec);
  eResult = PackArgs(kszArgFormat, reinterpret_cast<u8*>(pRec + 1), &cbArgs, ap);
  if (eResult != 0) {
    free(pRec);
    return eResult;
  }
  pRec->u16Length = static_cast<u16>(cbRec);
  pRec->lKey = lKey;
  // The caller's file when it exists and its name fits the record, else the
  // default.
  if (kszMsgFile != nullptr && strlen(kszMsgFile) < sizeof pRec->szMsgFile && _access(kszMsgFile, 0) == 0)
    memcpy(pRec->szMsgFile, kszMsgFile, strlen(kszMsgFile) + 1);
  else
    memcpy(pRec->szMsgFile, m_szDefaultFile, strlen(m_szDefaultFile) + 1);
  pRec->u16SourceLine = ku16ErrorRecLine;
  pRec->kszSourceFile = KszSourceFileAlone(__FILE__);
  pRec->u16MsgNumber = static_cast<u16>(u32ErrorId & 0xFFFF);
  pRec->kszArgFormat = kszArgFormat;
  eResult = m_list.Add(nullptr, pRec, 1, lKey, 1);
  if (eResult != 0) {
    free(pRec);
    return eResult;
  }
  pRec->tTime = W95Time(nullptr);
  return 0;
}

// To walk a key, pass null first and then each returned node. A position is valid only while its
// node is linked, so ClearErrors on that key ends the walk. A formatting error does not show in
// the return value: the node still comes back, but *pHeader is left untouched.
TKeyedNode* CErrorMgr::GetError(TKeyedNode* pPos, i32 lKey, char* szText, size_t cbText, u16* pu16MsgNumber,
                                void* /*pvIgnored*/, TErrorRec* pHeader) {
  if (pu16MsgNumber) *pu16MsgNumber = 0;
  if (szText && cbText) szText[0] = '\0';
  // Find takes a null start as the head of the list, so without this test a walk that had reached
  // the last node would begin again.
  if (pPos != nullptr && pPos->pNext == nullptr) return nullptr;
  TKeyedNode* pNode = m_list.Find(pPos ? pPos->pNext : nullptr, lKey);
  if (pNode == nullptr) return nullptr;
  const TErrorRec* pRec = static_cast<const TErrorRec*>(pNode->pvData);
  if (pu16MsgNumber) *pu16MsgNumber = pRec->u16MsgNumber;
  u16 eResult = 0;
  if (szText) eResult = FormatError(pRec, szText, cbText, nullptr, m_szDefaultFile);
  if (eResult == 0 && pHeader) memcpy(pHeader, pRec, sizeof *pHeader);
  return pNode;
}

u16 CErrorMgr::ClearErrors(i32 lKey) {
  // Each round searches from the head because the node just found has been freed and cannot serve
  // as a starting point.
  while (TKeyedNode* pNode = m_list.Find(nullptr, lKey)) {
    free(pNode->pvData);
    m_list.RemoveNode(pNode, 1);
  }
  return 0;
}

// pRec must be the whole block built by AddErrorV, since the arguments are read from behind the
// fixed fields. The header copy that GetError hands out does not have them and cannot be passed
// here.
u16 CErrorMgr::FormatError(const TErrorRec* pRec, char* szText, size_t cbText, void* /*pvIgnored*/,
                           const char* kszMsgFile) {
  zAssert(pRec);
  if (pRec == nullptr || szText == nullptr || cbText == 0) return 0;
  char szMessage[kcbMsgText];
  if (!FindMessage(kszMsgFile, pRec->u16MsgNumber, nullptr, szMessage)) return 0;
  TErrorArgs args;
  size_t cbPacked = pRec->u16Length - sizeof(TErrorRec) - 3;
  u16 eResult = UnpackBounded(pRec->kszArgFormat, PbErrorArgs(pRec), cbPacked, &args, nullptr);
  if (eResult != 0) return eResult;
  return FormatErrorText(szMessage, &args, szText, cbText);
}
