// Standard helpers of the support library: memory helpers that return the end
// of what they wrote, byte and block searches, the fatal message with its
// registered abort functions, a checked allocation, and plain ASCII character
// classes that do not depend on the runtime's locale.
//
// Argument order: counts and characters first, then sources, then the
// destination; out-parameters last. Functions named with a leading T return a
// 16-bit truth value (1 or 0). A search that fails leaves its out-parameter
// unchanged unless said otherwise.
#pragma once

#include <cstddef>

#include "ztypes.h"

// ---- memory ---------------------------------------------------------------

// Copy that allows overlapping areas; returns pvDest + cb.
char* MemMove(unsigned cb, const void* pvSrc, void* pvDest);
// Plain copy (the areas must not overlap); returns pvDest + cb.
char* MemCopy(unsigned cb, const void* pvSrc, void* pvDest);
// Fill cb bytes with the byte; returns pvDest + cb.
char* MemSet(int byte, unsigned cb, void* pvDest);
// Fill cb bytes with 0; returns pvDest + cb.
char* MemZero(unsigned cb, void* pvDest);
// Reverse the order of cb bytes in place; returns pv.
char* MemReverse(unsigned cb, void* pv);
// 0 when equal; else the 1-based position of the first differing byte,
// positive when area 1's byte is the greater (unsigned), negative otherwise.
int NMemCompare(unsigned cb, const void* pv1, const void* pv2);
// 1 when the cb bytes are equal (cb 0 gives 1).
i16 TMemEqual(unsigned cb, const void* pv1, const void* pv2);
// First byte equal to the given one; *ppch is set in both cases (null when
// not found).
i16 TMemFindChar(int byte, unsigned cb, const void* pv, char** ppch);
// First byte that differs from the given one.
i16 TMemSkipChar(int byte, unsigned cb, const void* pv, char** ppch);
// Last byte equal to the given one.
i16 TMemFindLastChar(int byte, unsigned cb, const void* pv, char** ppch);
// Last byte that differs from the given one.
i16 TMemSkipLastChar(int byte, unsigned cb, const void* pv, char** ppch);
// First element of c 16-bit values equal to w.
i16 TMemFindWord(u16 w, unsigned c, const u16* pw, u16** ppw);
// First position p (from the start up to cb - cbPattern) at which the pattern
// occurs; 0 when the area is shorter than the pattern or it does not occur.
i16 TMemFindBlock(unsigned cbPattern, const void* pvPattern, unsigned cb, const void* pv,
                  char** ppch);
// The same, searching from the last possible position back to the start.
i16 TMemFindLastBlock(unsigned cbPattern, const void* pvPattern, unsigned cb, const void* pv,
                      char** ppch);

// ---- fatal message and heap ------------------------------------------------

typedef void (*PFNABORT)(void);

// The source file's own name, without its directories (what follows the last
// '/' or '\'): the library's reports name a source file so. "" for null.
const char* KszSourceFileName(const char* kszPath);

// The library's fatal report: "File:%s Line: %d\n" with the source file's own
// name and the message on standard error (only for the first report of the
// process), then the registered abort functions in order, then abnormal
// termination. A call made from inside an abort function writes nothing, runs
// nothing and returns.
void FatalMessage(const char* kszFile, int nLine, const char* kszFormat, ...)
    __attribute__((format(printf, 3, 4)));

// Appends an abort function to the table of 10; an eleventh registration is a
// fatal report. A null function is refused with an assertion.
void AddAbortFunction(PFNABORT pfn);

// The runtime's allocation; no memory: fatal report "malloc failure size: %d"
// (null is returned only when that report is made from an abort function).
void* MallocChecked(unsigned cb);
// Releases a block from MallocChecked.
void FreeBlock(void* pv);

// ---- character classes ------------------------------------------------------
// The argument is a character code; signed characters from 0x80 on are
// negative and belong to no class.

i16 TIsUpper(int ch);
i16 TIsLower(int ch);
i16 TIsDigit(int ch);
i16 TIsAlpha(int ch);
i16 TIsAlnum(int ch);
i16 TIsBlank(int ch);     // blank and tab
i16 TIsLineEnd(int ch);   // codes 10..13
i16 TIsSpace(int ch);     // codes 9..13 and 32
i16 TIsPrint(int ch);     // codes 32..126
int ChToUpper(int ch);
int ChToLower(int ch);
// '0'..'9' as 0..9; -1 otherwise.
int NDigitValue(int ch);
// A decimal digit as its value whatever the base; a letter as its upper case
// - 'A' + 10 when that is below the base; -1 otherwise.
int NDigitValueBase(int nBase, int ch);
// 0..9 as '0'..'9', 10..35 as 'A'..'Z'; NUL for every other value.
char ChDigit(int nValue);
