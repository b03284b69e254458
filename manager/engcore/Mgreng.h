// The manager engine library ENGCORE: the catalogue session and the manager
// engine.
#pragma once

#include "DbSession.h"
#if __has_include("ManagerEng.h")
#include "ManagerEng.h"
#endif
