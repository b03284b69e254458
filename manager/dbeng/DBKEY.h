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

// Turns every generator of an index table into a procedure of this module and
// stores it back. On this platform a function is already callable from the
// record database, so the conversion gives the generator unchanged. Returns 1
// when an entry is left with no generator, else 0.
zN16 EInitIndexTable(TIndexInfo* aIndexInfo);
