// The Win32 interface of the simulated machine, as the system's code sees it.
// Each area has a header of its own; this one pulls in every area that exists.
#pragma once

#include <w95/types.h>

#if __has_include(<w95/kernel.h>)
#include <w95/kernel.h>
#endif
#if __has_include(<w95/registry.h>)
#include <w95/registry.h>
#endif
#if __has_include(<w95/user.h>)
#include <w95/user.h>
#endif
#if __has_include(<w95/gdi.h>)
#include <w95/gdi.h>
#endif
#if __has_include(<w95/dialogs.h>)
#include <w95/dialogs.h>
#endif
#if __has_include(<w95/version.h>)
#include <w95/version.h>
#endif
