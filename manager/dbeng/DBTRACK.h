// The database of audio tracks ("QXBTRACK"): its class, index table and key generators.
#pragma once

#include "DBCAT.h"
#include "DBREC.h"

class CErrorMgr;

class CDbTrack : public CDbCatalogue {
 public:
  CDbTrack(CErrorMgr* pErrMgr, const char* kszDatabaseName, int iOpenMode);
  ~CDbTrack() override;

  // Inserts a fixed-size record into every index.
  zN16 EInsert(void* pRec);

  // Makes the index table's generators callable from the record database;
  // 1 when one cannot be, else 0.
  static zN16 statEInitIndexInfo();
};

// Index table of the database, in index order, ended by an all-zero entry.
extern TIndexInfo aTrackIndexInfo[];

// Key generators of the index table.
int GenTrackKey(void* pvoid, int i, char* achBuf, int nBufLen);
