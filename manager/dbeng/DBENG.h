// The catalogue: records, the five catalogue databases and their key
// generators.
#pragma once

#include "DBAPP.h"
#include "DBCFG.h"
#include "DBPLAY.h"
#include "DBREC.h"
#include "DBTRACK.h"
#include "DBVOL.h"
