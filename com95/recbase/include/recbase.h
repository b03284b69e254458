// The record database: every public class.
#pragma once

#include "DBC.h"
#include "DBCDAT.h"
#include "DBCIDX.h"
#include "DB_.h"
#include "DB_DAT.h"
#include "DB_IDX.h"
