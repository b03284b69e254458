// Helpers shared by the catalogue's key generators and index tables.
#pragma once

#include <cstring>

#include "DB_.h"
#include "ztypes.h"

// Every catalogue index: no unique keys, the B-tree parameters 1024 and 5.
#define DBENG_KEY_DESC(type, len) {type, 1024, len, 5, 0, 0}

// Copies a record's text field into a key buffer of cbKey bytes: the field's
// text up to its terminator, never past the field's width, and at most
// cbKey - 1 characters; the rest of the buffer is cleared. Returns the end of
// the text written.
char* SzCopyKeyField(char* achKey, int cbKey, const char* achField, size_t cbField);

// Whether the record database handed a string key generator a record and a
// key buffer of nBufLen + 1 bytes (nBufLen above 0); each missing argument is
// an assertion.
bool TStringKeyArgs(const void* pvoid, const char* achBuf, int nBufLen);
// The same for a long key generator: a record and the key's place.
bool TLongKeyArgs(const void* pvoid, const i32* pl);

// String key generator over one text field of a record: the field's text
// (SzCopyKeyField) in the buffer of nBufLen + 1 bytes. Returns 0.
template <class TRec, size_t N>
int GenTextFieldKey(void* pvoid, char* achBuf, int nBufLen, char (TRec::*pmField)[N]) {
  if (!TStringKeyArgs(pvoid, achBuf, nBufLen))
    return 0;
  SzCopyKeyField(achBuf, nBufLen + 1, static_cast<const TRec*>(pvoid)->*pmField, N);
  return 0;
}

// Long key generator over one 32-bit field of a record: the field as a signed
// value, stored and returned.
template <class TRec>
int GenU32FieldKey(void* pvoid, i32* pl, u32 TRec::*pmField) {
  if (!TLongKeyArgs(pvoid, pl))
    return 0;
  *pl = static_cast<i32>(static_cast<const TRec*>(pvoid)->*pmField);
  return *pl;
}

// Inserts a fixed-size record into every index of the database (a database
// of variable-size records is an assertion).
zN16 EInsertFixedRec(CDatabase* pDb, void* pRec);

// Turns every generator of an index table into a procedure of this module and
// stores it back. On this platform a function is already callable from the
// record database, so the conversion gives the generator unchanged. Returns 1
// when an entry is left with no generator, else 0.
zN16 EInitIndexTable(TIndexInfo* aIndexInfo);
