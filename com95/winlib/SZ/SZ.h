// String functions of the support library, over caller buffers of single-byte
// ANSI text. Nothing allocates except SzToHeap.
//
// Conventions:
// - Arguments run: counts, characters and bases first, then sources, then the
//   destination or the string that is changed; out-parameters last.
// - A function that writes a string returns the position of its terminating
//   NUL (the new end), so that calls can be chained; the exceptions are said.
// - White space is what TIsSpace accepts (codes 9..13 and 32); characters are
//   signed, so codes 0x80..0xFF are never white space, letters or digits.
// - Functions named with a leading T return a 16-bit truth value, 1 or 0.
// - Searches take a const string and return a position in it, as the C
//   runtime's searches do.
#pragma once

#include "ztypes.h"

char* SzFindEnd(const char* sz);
// The last character that is not white space; the NUL when there is none.
char* SzLastNonSpace(const char* sz);
// Cuts trailing white space in place; returns the new end.
char* SzTrimRight(char* sz);

unsigned SzLen(const char* sz);
// Copy with its NUL; the two areas may overlap.
char* SzCopy(const char* kszSrc, char* szDest);
// Copy at most n characters, always terminated (szDest holds n + 1 bytes).
char* SzCopyMax(int n, const char* kszSrc, char* szDest);
char* SzAppend(const char* kszSrc, char* szDest);
// Insert kszSrc at the front of szDest; returns the position just past the
// new NUL.
char* SzPrepend(const char* kszSrc, char* szDest);
// Shift the string right by n and blank the first n positions; returns the
// position just past the new NUL.
char* SzInsertSpaces(int n, char* sz);
// Remove the first n characters; n at least the length empties the string.
char* SzDeleteLeft(int n, char* sz);
// Count, longest length and total length of the strings of an array ended by
// a null entry; returns the position of the null entry.
char** SzArrayStats(char** rgsz, int* pc, unsigned* pcchLongest, unsigned* pcchTotal);

// Searches. The T forms set the out position when found (TSzFindChar and
// TSzFindLastChar set it to null when not found). The terminating NUL is not
// a character of the string: searching for 0 finds nothing.
i16 TSzFindChar(int ch, const char* sz, char** ppch);
char* SzFindCharOrEnd(int ch, const char* sz);
i16 TSzFindLastChar(int ch, const char* sz, char** ppch);
char* SzFindLastCharOrEnd(int ch, const char* sz);
// The n-th occurrence counted from 1, else the NUL.
char* SzFindNthChar(int n, int ch, const char* sz);
int NCountChar(int ch, const char* sz);
char* SzFindSpace(const char* sz);
char* SzFindBlank(const char* sz);
char* SzFindLineEnd(const char* sz);
char* SzSkipSpace(const char* sz);
char* SzSkipAlnum(const char* sz);
char* SzFindAlnum(const char* sz);

char* SzTrimLeft(char* sz);
char* SzTrim(char* sz);
// Copy without leading white space, each run of white space as one blank.
// szDest may be kszSrc.
char* SzCollapseSpace(const char* kszSrc, char* szDest);

// First occurrence of the pattern in sz, else the NUL of sz; an empty pattern
// matches at sz.
char* SzFindSz(const char* kszPattern, const char* sz);
char* SzFindSzNoCase(const char* kszPattern, const char* sz);

i16 TSzEqual(const char* ksz1, const char* ksz2);
i16 TSzEqualNoCase(const char* ksz1, const char* ksz2);
// 1 when ksz1 is exactly n characters long and equals the first n of ksz2.
i16 TSzEqualLen(const char* ksz1, int n, const char* ksz2);
i16 TSzEqualLenNoCase(const char* ksz1, int n, const char* ksz2);
// 1 when the first n characters agree, or both strings end together before n.
i16 TSzEqualN(int n, const char* ksz1, const char* ksz2);
i16 TSzEqualNNoCase(int n, const char* ksz1, const char* ksz2);
i16 TSzPrefix(const char* ksz1, const char* ksz2);
i16 TSzPrefixNoCase(const char* ksz1, const char* ksz2);
// 1 when the leading run of letters and digits of sz equals kszWord, both
// compared in upper case.
i16 TSzWordEqual(const char* kszWord, const char* sz);
// 0 when equal; else the 1-based position of the first difference, positive
// when ksz1 is the greater there (unsigned bytes), negative when smaller.
int NSzCompare(const char* ksz1, const char* ksz2);
// Index of the first of c strings equal to ksz.
i16 TSzLookup(const char* ksz, int c, const char* const* rgksz, int* pi);

char* SzLower(char* sz);
char* SzUpper(char* sz);
char* SzReplaceChar(int chOld, int chNew, char* sz);

// Numbers: white space, an optional '-', then digits. The value wraps in 32
// (16) bits without an overflow check. No digit: sz is returned and nothing is
// stored.
char* SzToL(const char* sz, i32* pl);
char* SzToS(const char* sz, i16* ps);
i16 TSzToL(const char* sz, i32* pl);
i16 TSzToS(const char* sz, i16* ps);
i16 TSzToLEnd(const char* sz, char** ppchEnd, i32* pl);
i16 TSzToSEnd(const char* sz, char** ppchEnd, i16* ps);
i16 TSzToD(const char* sz, double* pd);
// Digits whose NDigitValueBase value is below the base (2..36).
char* SzToLBase(int nBase, const char* sz, i32* pl);
char* SzToSBase(int nBase, const char* sz, i16* ps);

// Number formatting in a field of cch positions (sz holds cch + 1 bytes). A
// fill of NUL writes the text left-aligned and returns its end; any other fill
// fills the positions before the text and returns sz + cch. A text wider than
// the field is the fatal report "LToSz : Field Width Overflow".
char* LToSz(i32 lValue, char chFill, int cch, char* sz);
char* SToSz(i16 sValue, char chFill, int cch, char* sz);
// The same in a base from 2 to 36 without a sign; a negative value is written
// as its unsigned 32-bit (16-bit) pattern; a base outside 2..36 is an
// assertion and writes the empty string.
char* LToSzBase(i32 lValue, char chFill, int cch, int nBase, char* sz);
char* SToSzBase(i16 sValue, char chFill, int cch, int nBase, char* sz);
// A character as readable text in the last two of cch (at least 2) positions:
// itself, ^X for control codes, two hex digits for NUL, 127 and 0x80..0xFF.
char* ChToSz(int ch, char chFill, int cch, char* sz);

// Justification in a field of cch characters (sz holds cch + 1 bytes). A text
// longer than the field stays as it is and its own end is returned
// (SzJustifyLeft cuts it to cch).
char* SzJustifyRight(int cch, char chFill, char* sz);
char* SzJustifyLeft(int cch, char chFill, char* sz);
char* SzCenter(int cch, char chFill, char* sz);

// Replaces every occurrence of kszFind (not empty) by kszReplace in sz, which
// lives in a buffer of cchMax characters, at most cMax times (0: 32767);
// returns the count. Growing the text to cchMax characters or more is the
// fatal report Ensure.
int NSzReplaceAll(const char* kszFind, const char* kszReplace, int cMax, int cchMax, char* sz);

// Reads one character from *ppch: a plain character as 0..255, or an escape
// after '~' (one to three octal digits, up to 0777; b f n r t; or the character
// itself) as its value + 256. A '~' at the end of the text is read as a
// plain '~'.
int NEscapeChar(const char** ppch);

// A heap copy (free() releases it); no memory: fatal report.
char* SzToHeap(const char* ksz);

// Word iWord (from 0) of sz, words separated by white space, a word that
// starts with a double quote running to the first white space after the
// closing quote (quotes dropped). Returns a static 256-byte buffer that the
// next call overwrites; empty when there is no such word.
char* SzWord(int iWord, const char* sz);
