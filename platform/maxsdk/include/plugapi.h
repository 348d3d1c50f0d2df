// Plug-in identity: superclass ids, the version word a module reports from LibVersion, common class ids.
#pragma once
#include "maxtypes.h"

// Superclass ids.
#define GEN_DERIVOB_CLASS_ID 0x00000002
#define DERIVOB_CLASS_ID GEN_DERIVOB_CLASS_ID
#define GEOMOBJECT_CLASS_ID 0x00000010
#define CAMERA_CLASS_ID 0x00000020
#define LIGHT_CLASS_ID 0x00000030
#define SHAPE_CLASS_ID 0x00000040
#define HELPER_CLASS_ID 0x00000050
#define SYSTEM_CLASS_ID 0x00000060
#define OSM_CLASS_ID 0x00000810
#define WSM_CLASS_ID 0x00000820
#define PARAMETER_BLOCK2_CLASS_ID 0x00000082
#define BASENODE_CLASS_ID 0x00000001
#define UTILITY_CLASS_ID 0x00001020
#define REF_MAKER_CLASS_ID 0x00000100
#define REF_TARGET_CLASS_ID 0x00000101

// The version word: release, API number and SDK revision packed as the host checks them.
#define MAXVERSION(r, a, s) (((r) << 16) | ((a) << 8) | (s))
#define VERSION_3DSMAX_FOR(release, api) (((unsigned long)(release) << 16) + ((unsigned long)(api) << 8))
#if !defined(MAX_RELEASE)
#define MAX_RELEASE 29000
#define MAX_API_NUM 70
#endif
#define MAX_SDK_REV 0
#define VERSION_3DSMAX ((MAX_RELEASE << 16) + (MAX_API_NUM << 8) + MAX_SDK_REV)
#define GET_MAX_RELEASE(x) (((x) >> 16) & 0xffff)
#define GET_MAX_API_NUM(x) (((x) >> 8) & 0xff)
