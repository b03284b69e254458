// Record database: the abstract data file.
#pragma once

#include "DB_.h"

class CDBData {
 public:
  explicit CDBData(const char* kszFilename);
  virtual ~CDBData();
  CDBData(const CDBData&) = delete;
  CDBData& operator=(const CDBData&) = delete;

  virtual zN16 ECreate(CDBIndex* pDBIndex) = 0;
  virtual zN16 EOpen(unsigned uOpenFlags) = 0;
  virtual zN16 EClose() = 0;
  virtual void AssertValid();

  int GettValid() const { return m_tValid; }
  const char* GetkszFilename() const;

 protected:
  CPch* m_pchFilename;  // owned copy of the file name
  int m_tValid;
};
