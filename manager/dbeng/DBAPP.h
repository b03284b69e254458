// The database of applications ("QXBAPP"): its class, index table and key generators.
#pragma once

#include "DBCAT.h"
#include "DBREC.h"

class CErrorMgr;

class CDbApp : public CDbCatalogue {
 public:
  CDbApp(CErrorMgr* pErrMgr, const char* kszDatabaseName, int iOpenMode);
  ~CDbApp() override;

  // Inserts a fixed-size record into every index.
  zN16 EInsert(void* pRec);

  // The first application id from u32From upwards that no record of the open
  // database has (ids are creation times in seconds, so two applications
  // made within one second would otherwise share one). Moves the cursor of
  // index keAppIdxId.
  u32 U32FreeAppId(u32 u32From);

  // Makes the index table's generators callable from the record database;
  // 1 when one cannot be, else 0.
  static zN16 statEInitIndexInfo();
};

// Index table of the database, in index order, ended by an all-zero entry.
extern TIndexInfo aAppIndexInfo[];

// Key generators of the index table.
int GenAppIdKey(void* pvoid, int i, i32* pl);
int GenAppVolNameKey(void* pvoid, int i, char* achBuf, int nBufLen);
int GenAppNameKey(void* pvoid, int i, char* achBuf, int nBufLen);
