// Helpers shared by the catalogue's key generators and index tables.
#include "DBKEY.h"

#include <w95/assert.h>

#include "CDTIME.h"
#include "util.h"

char* SzCopyKeyField(char* achKey, int cbKey, const char* achField, size_t cbField) {
  if (cbKey <= 0)
    return achKey;
  // Clearing the whole buffer first keeps the bytes behind a short text from depending on what the
  // buffer held before.
  std::memset(achKey, 0, static_cast<size_t>(cbKey));
  size_t cch = strnlen(achField, cbField);
  // n counts the terminator: a 3-character text gives 4 in a 10-byte buffer but 3 in a 3-byte one,
  // which leaves room for 2 characters.
  int n = cch + 1 < static_cast<size_t>(cbKey) ? static_cast<int>(cch + 1) : cbKey;
  SzCopyN(achKey, achField, n);
  return achKey + strlen(achKey);
}

bool TStringKeyArgs(const void* pvoid, const char* achBuf, int nBufLen) {
  zAssert(pvoid);
  zAssert(achBuf);
  zAssert(nBufLen > 0);
  // The tests are repeated as the result so that a generator can return without touching its
  // arguments when an assertion lets the program go on.
  return pvoid != nullptr && achBuf != nullptr && nBufLen > 0;
}

bool TLongKeyArgs(const void* pvoid, const i32* pl) {
  zAssert(pvoid);
  zAssert(pl);
  return pvoid != nullptr && pl != nullptr;
}

zN16 EInsertFixedRec(CDatabase* pDb, void* pRec) {
  zAssertText(pDb->TIsFixedRecSize(), "tFixedSize");
  return pDb->EInsertRec(pRec, 0xFFFF);
}

namespace {

// The platform's procedure-instance conversion: a plain function already is
// one.
template <typename TPfn>
TPfn PfnMakeProcInstance(TPfn pfn, HINSTANCE) {
  return pfn;
}

}  // namespace

zN16 EInitIndexTable(TIndexInfo* aIndexInfo) {
  zAssert(aIndexInfo);
  if (aIndexInfo == nullptr)
    return 1;
  HINSTANCE hInstance = GetModuleInstance();
  for (TIndexInfo* p = aIndexInfo; !p->TIsEndMarker(); ++p) {
    if (p->pfnGenStringKey != nullptr)
      p->pfnGenStringKey = PfnMakeProcInstance(p->pfnGenStringKey, hInstance);
    if (p->pfnGenLongKey != nullptr)
      p->pfnGenLongKey = PfnMakeProcInstance(p->pfnGenLongKey, hInstance);
    // Tested after the conversion, so a conversion that gave null would count as well. The loop
    // ends at this entry, with the entries before it already stored back.
    if (p->pfnGenStringKey == nullptr && p->pfnGenLongKey == nullptr)
      return 1;
  }
  return 0;
}
