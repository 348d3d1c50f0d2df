/* The BrimwellTornado renderer bridge: the table a renderer plug-in takes from the tornado module through
 * its exported function BWT_GetBridge, and the records it hands out. Plain C, usable from C and C++.
 *
 * A renderer running in the host process finds the loaded tornado module, looks up BWT_GetBridge (an
 * undecorated export), and through the table asks whether a scene node holds a tornado and fetches one
 * frame of it: up to three density volumes (funnel, dust, storm cloud), lightning bolt segments and flash
 * lights, all in real-world metres. Every pointer in a filled BridgeFrame stays valid until the caller
 * hands its `storage` to FreeTornadoFrame. Calls for one tornado must not overlap; one that arrives while
 * the tornado is busy is refused (it returns 0 with the frame zeroed).
 *
 * The byte layouts below are fixed: the module and every renderer built against any version of this
 * header agree on them, which the assertions at the end check in both languages. 64-bit platforms only. */
#ifndef BRIMWELL_TORNADO_BRIDGE_H
#define BRIMWELL_TORNADO_BRIDGE_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define BWT_BRIDGE_CALL __cdecl
#else
#define BWT_BRIDGE_CALL
#endif

#ifdef __cplusplus
class INode; /* the host's scene node */
extern "C" {
#else
typedef struct INode INode;
#endif

/* The version of the table and records described here. */
#define BWT_BRIDGE_VERSION 1

/* The host's time in ticks (the host's TimeValue). */
typedef int BwtTime;

/* Owns every array of one fetched frame; opaque to the renderer. */
typedef struct BridgeFrameStorage BridgeFrameStorage;

/* One density volume, 104 bytes. */
typedef struct BridgeVolume {
  int32_t nx, ny, nz;               /* cells along x, y, z */
  int32_t firstX, firstY, firstZ;   /* the cell (i, j, k) starts at (first + (i, j, k)) * voxelSize metres */
  float voxelSize;                  /* edge of a cubic cell, metres */
  int32_t padding0;                 /* zero */
  const float* data;                /* nx * ny * nz densities, z fastest: cell (i, j, k) at k + nz * (j + ny * i) */
  uint64_t key;                     /* changes whenever the content may change: frame, object, volume kind */
  float colour[3];                  /* base colour, red, green, blue */
  float density;                    /* density scale */
  float shading[5];                 /* shading constants for the renderer */
  uint8_t reserved[16];             /* zero */
  int32_t isStormCloud;             /* 1 for the storm-cloud volume, 0 otherwise */
} BridgeVolume;

/* One frame of one tornado, 472 bytes, allocated by the caller and filled by GetTornadoFrame. */
typedef struct BridgeFrame {
  int32_t volumeCount;              /* 0..3, in the order funnel, dust, storm cloud; absent ones take no slot */
  int32_t padding0;
  BridgeVolume volumes[4];          /* slots 0 .. volumeCount - 1 are filled, the rest stay zero */
  const float* bolts;               /* 8 floats per bolt: start x y z, width, end x y z, intensity; or null */
  int32_t boltCount;
  int32_t padding1;
  const float* lights;              /* 4 floats per light: x y z, intensity; or null */
  int32_t lightCount;
  float flashColour[3];             /* colour of the flash lights */
  BridgeFrameStorage* storage;      /* owns every array above; hand it to FreeTornadoFrame */
} BridgeFrame;

/* The entry points, 40 bytes, static in the module. */
typedef struct BridgeTable {
  uint64_t version;                                                           /* BWT_BRIDGE_VERSION */
  int32_t(BWT_BRIDGE_CALL* IsTornadoNode)(INode* node);                     /* 1 when the node holds a tornado */
  int32_t(BWT_BRIDGE_CALL* GetTornadoFrame)(INode* node, BwtTime t, BridgeFrame* out); /* 1 when something was produced */
  void(BWT_BRIDGE_CALL* FreeTornadoFrame)(BridgeFrameStorage* storage);     /* null does nothing */
  void* reserved;                                                             /* null */
} BridgeTable;

/* The module's export: the same static table on every call. */
typedef const BridgeTable*(BWT_BRIDGE_CALL* BWT_GetBridgeFn)(void);

#ifdef __cplusplus
}  /* extern "C" */
#define BWT_BRIDGE_ASSERT(condition, text) static_assert(condition, text)
#else
#define BWT_BRIDGE_ASSERT(condition, text) _Static_assert(condition, text)
#endif

BWT_BRIDGE_ASSERT(sizeof(void*) == 8, "the bridge records are laid out for 64-bit pointers");
BWT_BRIDGE_ASSERT(sizeof(BridgeVolume) == 104, "BridgeVolume is 104 bytes");
BWT_BRIDGE_ASSERT(offsetof(BridgeVolume, nx) == 0, "BridgeVolume layout");
BWT_BRIDGE_ASSERT(offsetof(BridgeVolume, firstX) == 12, "BridgeVolume layout");
BWT_BRIDGE_ASSERT(offsetof(BridgeVolume, voxelSize) == 24, "BridgeVolume layout");
BWT_BRIDGE_ASSERT(offsetof(BridgeVolume, data) == 32, "BridgeVolume layout");
BWT_BRIDGE_ASSERT(offsetof(BridgeVolume, key) == 40, "BridgeVolume layout");
BWT_BRIDGE_ASSERT(offsetof(BridgeVolume, colour) == 48, "BridgeVolume layout");
BWT_BRIDGE_ASSERT(offsetof(BridgeVolume, density) == 60, "BridgeVolume layout");
BWT_BRIDGE_ASSERT(offsetof(BridgeVolume, shading) == 64, "BridgeVolume layout");
BWT_BRIDGE_ASSERT(offsetof(BridgeVolume, reserved) == 84, "BridgeVolume layout");
BWT_BRIDGE_ASSERT(offsetof(BridgeVolume, isStormCloud) == 100, "BridgeVolume layout");
BWT_BRIDGE_ASSERT(sizeof(BridgeFrame) == 472, "BridgeFrame is 472 bytes");
BWT_BRIDGE_ASSERT(offsetof(BridgeFrame, volumeCount) == 0, "BridgeFrame layout");
BWT_BRIDGE_ASSERT(offsetof(BridgeFrame, volumes) == 8, "BridgeFrame layout");
BWT_BRIDGE_ASSERT(offsetof(BridgeFrame, bolts) == 424, "BridgeFrame layout");
BWT_BRIDGE_ASSERT(offsetof(BridgeFrame, boltCount) == 432, "BridgeFrame layout");
BWT_BRIDGE_ASSERT(offsetof(BridgeFrame, lights) == 440, "BridgeFrame layout");
BWT_BRIDGE_ASSERT(offsetof(BridgeFrame, lightCount) == 448, "BridgeFrame layout");
BWT_BRIDGE_ASSERT(offsetof(BridgeFrame, flashColour) == 452, "BridgeFrame layout");
BWT_BRIDGE_ASSERT(offsetof(BridgeFrame, storage) == 464, "BridgeFrame layout");
BWT_BRIDGE_ASSERT(sizeof(BridgeTable) == 40, "BridgeTable is 40 bytes");
BWT_BRIDGE_ASSERT(offsetof(BridgeTable, version) == 0, "BridgeTable layout");
BWT_BRIDGE_ASSERT(offsetof(BridgeTable, IsTornadoNode) == 8, "BridgeTable layout");
BWT_BRIDGE_ASSERT(offsetof(BridgeTable, GetTornadoFrame) == 16, "BridgeTable layout");
BWT_BRIDGE_ASSERT(offsetof(BridgeTable, FreeTornadoFrame) == 24, "BridgeTable layout");
BWT_BRIDGE_ASSERT(offsetof(BridgeTable, reserved) == 32, "BridgeTable layout");

#endif /* BRIMWELL_TORNADO_BRIDGE_H */
