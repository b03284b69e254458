// CDBData, the abstract data file.
#include "DB_DAT.h"

#include <w95/assert.h>

#include <cstring>

#include "PCH.h"

// Owns the name of a data file from constructor to destructor and asserts at both ends that it is
// not empty; a null name becomes empty.
CDBData::CDBData(const char* kszFilename) : m_pchFilename(new CPch(kszFilename ? kszFilename : "")), m_tValid(1) {
  CDBData::AssertValid();
}

CDBData::~CDBData() {
  CDBData::AssertValid();
  delete m_pchFilename;
}

const char* CDBData::GetkszFilename() const { return m_pchFilename->Getpch(); }

void CDBData::AssertValid() { zAssertText(strlen(m_pchFilename->Getpch()), "strlen(m_pchFilename)"); }
