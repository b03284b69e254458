// The machine's C runtime file calls as the record database uses them, and
// the host side of its lock.
#pragma once

#include <w95/crt.h>
