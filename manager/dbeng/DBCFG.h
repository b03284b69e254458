// The database of settings and application templates ("QXBCFG"): its class, index table and key generators.
#pragma once

#include "DBCAT.h"
#include "DBREC.h"

class CErrorMgr;

class CDbCfg : public CDbCatalogue {
 public:
  CDbCfg(CErrorMgr* pErrMgr, const char* kszDatabaseName, int iOpenMode);
  ~CDbCfg() override;

  // Inserts a fixed-size record into every index.
  zN16 EInsert(void* pRec);

  // Makes the index table's generators callable from the record database;
  // 1 when one cannot be, else 0.
  static zN16 statEInitIndexInfo();
};

// Index table of the database, in index order, ended by an all-zero entry.
extern TIndexInfo aCfgIndexInfo[];

// Key generators of the index table.
int GenCfgKey(void* pvoid, int i, char* achBuf, int nBufLen);
