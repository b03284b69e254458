// Device-change broadcasts (WM_DEVICECHANGE).
#pragma once

#include <w95/types.h>

#include <cstddef>

// Gives the event codes and packed records of a device-change broadcast. Both records begin with
// the same three DWORDs, so a receiver can read any record as the header, test the device type,
// and only then treat it as a volume record.
#define DBT_DEVICEARRIVAL 0x8000
#define DBT_DEVICEQUERYREMOVE 0x8001
#define DBT_DEVICEQUERYREMOVEFAILED 0x8002
#define DBT_DEVICEREMOVEPENDING 0x8003
#define DBT_DEVICEREMOVECOMPLETE 0x8004
#define DBT_DEVICETYPESPECIFIC 0x8005

#define DBT_DEVTYP_OEM 0x00000000
#define DBT_DEVTYP_DEVNODE 0x00000001
#define DBT_DEVTYP_VOLUME 0x00000002
#define DBT_DEVTYP_PORT 0x00000003
#define DBT_DEVTYP_NET 0x00000004

#define DBTF_MEDIA 0x0001
#define DBTF_NET 0x0002

#pragma pack(push, 1)
typedef struct _DEV_BROADCAST_HDR {
  DWORD dbch_size;
  DWORD dbch_devicetype;
  DWORD dbch_reserved;
} DEV_BROADCAST_HDR, *PDEV_BROADCAST_HDR;

typedef struct _DEV_BROADCAST_VOLUME {
  DWORD dbcv_size;
  DWORD dbcv_devicetype;
  DWORD dbcv_reserved;
  // One bit per drive letter, counted from A in bit 0: D is 1 << 3 = 8, and a mask of 0x18 names D
  // and E together.
  DWORD dbcv_unitmask;
  WORD dbcv_flags;
  WORD dbcv_pad;  // two zero bytes: the record is 20 bytes
} DEV_BROADCAST_VOLUME, *PDEV_BROADCAST_VOLUME;
#pragma pack(pop)

static_assert(offsetof(DEV_BROADCAST_HDR, dbch_size) == 0);
static_assert(offsetof(DEV_BROADCAST_HDR, dbch_devicetype) == 4);
static_assert(offsetof(DEV_BROADCAST_HDR, dbch_reserved) == 8);
static_assert(sizeof(DEV_BROADCAST_HDR) == 12);
// These first three offsets must equal the header's, or reading a volume record through a header
// pointer would pick up the wrong fields.
static_assert(offsetof(DEV_BROADCAST_VOLUME, dbcv_size) == 0);
static_assert(offsetof(DEV_BROADCAST_VOLUME, dbcv_devicetype) == 4);
static_assert(offsetof(DEV_BROADCAST_VOLUME, dbcv_reserved) == 8);
static_assert(offsetof(DEV_BROADCAST_VOLUME, dbcv_unitmask) == 12);
static_assert(offsetof(DEV_BROADCAST_VOLUME, dbcv_flags) == 16);
static_assert(offsetof(DEV_BROADCAST_VOLUME, dbcv_pad) == 18);
// Packing to one byte adds no tail padding, so without dbcv_pad the size would be 18 and this
// check would stop the build.
static_assert(sizeof(DEV_BROADCAST_VOLUME) == 20);
