// The database of volumes ("QXBVOL"): its class, index table and key generators.
#pragma once

#include "DBCAT.h"
#include "DBREC.h"

class CErrorMgr;

class CDbVol : public CDbCatalogue {
 public:
  CDbVol(CErrorMgr* pErrMgr, const char* kszDatabaseName, int iOpenMode);
  ~CDbVol() override;

  // Inserts a fixed-size record into every index.
  zN16 EInsert(void* pRec);

  // Makes the index table's generators callable from the record database;
  // 1 when one cannot be, else 0.
  static zN16 statEInitIndexInfo();
};

// Index table of the database, in index order, ended by an all-zero entry.
extern TIndexInfo aVolIndexInfo[];

// Key generators of the index table.
int GenVolKey(void* pvoid, int i, char* achBuf, int nBufLen);
int GenVolAliasKey(void* pvoid, int i, char* achBuf, int nBufLen);
int GenVolSlotKey(void* pvoid, int i, i32* pl);
int GenVolCartIdKey(void* pvoid, int i, i32* pl);
