/* BrimwellRender stand-in: a renderer plug-in written in C, as a renderer outside the tornado's own code
 * would be. It renders nothing; it does what a renderer must do to take a tornado from the bridge: find
 * the loaded tornado module by name, take its BWT_GetBridge export, ask whether a node holds a tornado,
 * fetch the frame, check every record it was handed, report what it found and free the frame. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <link.h>
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <BrimwellTornado/bridge.h>
#include <bwt/renderer_plugin.h>

#define TORNADO_MODULE_NAME "BrimwellTornado.so"

/* ---- Finding the tornado module among the loaded ones, as GetModuleHandle finds a DLL by name ---- */

struct ModuleSearch {
  char path[4096];
};

static int MatchModule(struct dl_phdr_info* info, size_t size, void* data) {
  struct ModuleSearch* search = (struct ModuleSearch*)data;
  const char* name = info->dlpi_name;
  const char* base = name ? strrchr(name, '/') : NULL;
  (void)size;
  base = base ? base + 1 : name;
  if (!base || strcmp(base, TORNADO_MODULE_NAME) != 0 || strlen(name) >= sizeof(search->path)) return 0;
  strcpy(search->path, name);
  return 1;
}

/* A reference to the loaded tornado module (never loads it), or NULL. Release with dlclose. */
static void* TakeTornadoModule(void) {
  struct ModuleSearch search;
  search.path[0] = 0;
  if (!dl_iterate_phdr(MatchModule, &search)) return NULL;
  return dlopen(search.path, RTLD_NOW | RTLD_NOLOAD);
}

/* ---- Checking what the bridge handed out ---- */

static int Report(char* report, int bytes, int result, const char* format, ...) {
  va_list args;
  va_start(args, format);
  if (report && bytes > 0) vsnprintf(report, (size_t)bytes, format, args);
  va_end(args);
  return result;
}

static int AllZero(const void* p, size_t bytes) {
  const unsigned char* c = (const unsigned char*)p;
  size_t i;
  for (i = 0; i < bytes; ++i)
    if (c[i]) return 0;
  return 1;
}

/* Sums a volume's densities; returns 0 when one is negative or not finite. */
static int SumDensities(const BridgeVolume* v, double* sum, double* peak) {
  size_t n = (size_t)v->nx * (size_t)v->ny * (size_t)v->nz, i;
  *sum = 0.0;
  *peak = 0.0;
  for (i = 0; i < n; ++i) {
    float d = v->data[i];
    if (!isfinite(d) || d < 0.0f) return 0;
    *sum += d;
    if (d > *peak) *peak = d;
  }
  return 1;
}

/* Every rule of the records; NULL when the frame is sound, else what is wrong. */
static const char* CheckFrame(const BridgeFrame* f) {
  int i;
  if (f->volumeCount < 0 || f->volumeCount > 3) return "volume count outside 0..3";
  if (f->padding0 || f->padding1) return "padding not zero";
  for (i = 0; i < 4; ++i) {
    const BridgeVolume* v = &f->volumes[i];
    if (i >= f->volumeCount) {
      if (!AllZero(v, sizeof *v)) return "an unused volume slot is not zero";
      continue;
    }
    if (v->nx < 1 || v->ny < 1 || v->nz < 1 || !v->data) return "a volume without cells";
    if (!(v->voxelSize > 0.0f) || !isfinite(v->voxelSize)) return "a volume without a voxel size";
    if (v->padding0 || !AllZero(v->reserved, sizeof v->reserved)) return "a volume's reserved bytes are not zero";
    if (v->isStormCloud != 0 && (v->isStormCloud != 1 || i != f->volumeCount - 1)) return "the storm cloud is not the last volume";
    if (!(v->density > 0.0f)) return "a volume without a density scale";
  }
  if ((f->bolts == NULL) != (f->boltCount == 0) || f->boltCount < 0) return "bolts and their count disagree";
  if ((f->lights == NULL) != (f->lightCount == 0) || f->lightCount < 0) return "lights and their count disagree";
  for (i = 0; i < f->boltCount; ++i)
    if (!(f->bolts[8 * i + 7] >= 0.01f) || !(f->bolts[8 * i + 3] > 0.0f)) return "a bolt below the intensity floor";
  if (f->flashColour[0] != 0.85f || f->flashColour[1] != 0.9f || f->flashColour[2] != 1.0f)
    return "an unexpected flash colour";
  if (!f->storage) return "a frame without storage";
  return NULL;
}

static const char* VolumeName(const BridgeVolume* v, int slot) {
  if (v->isStormCloud) return "cloud";
  return slot == 0 ? "funnel" : "dust";
}

/* ---- The renderer's entry point ---- */

int RenderSceneNode(INode* node, int t, char* report, int reportBytes) {
  void* module = TakeTornadoModule();
  const BridgeTable* table;
  BWT_GetBridgeFn getBridge;
  BridgeFrame frame;
  const char* problem;
  char text[400];
  size_t used = 0;
  int result, i;

  if (!module) return 0; /* no tornado module: nothing of this renderer's business */
  getBridge = (BWT_GetBridgeFn)dlsym(module, "BWT_GetBridge");
  if (!getBridge) {
    dlclose(module);
    return Report(report, reportBytes, -1, "the tornado module exports no BWT_GetBridge");
  }
  table = getBridge();
  if (!table || table != getBridge() || table->version != BWT_BRIDGE_VERSION || table->reserved != NULL ||
      !table->IsTornadoNode || !table->GetTornadoFrame || !table->FreeTornadoFrame) {
    dlclose(module);
    return Report(report, reportBytes, -1, "the bridge table is not version 1 as this renderer knows it");
  }
  if (!table->IsTornadoNode(node)) {
    dlclose(module);
    return 0;
  }

  memset(&frame, 0xCD, sizeof frame); /* the bridge must zero what it does not fill */
  result = table->GetTornadoFrame(node, t, &frame);
  if (!frame.storage) {
    dlclose(module);
    if (result != 0 || !AllZero(&frame, sizeof frame)) return Report(report, reportBytes, -1, "a frame without storage");
    return Report(report, reportBytes, -1, "the bridge gave no frame for this tornado at this time");
  }
  problem = CheckFrame(&frame);
  if (!problem && result != (frame.volumeCount > 0 || frame.boltCount > 0)) problem = "the result disagrees with the frame";
  used += (size_t)snprintf(text + used, sizeof text - used, "result %d, %d volumes", result, frame.volumeCount);
  for (i = 0; !problem && i < frame.volumeCount; ++i) {
    const BridgeVolume* v = &frame.volumes[i];
    double sum, peak;
    if (!SumDensities(v, &sum, &peak)) {
      problem = "a density is negative or not finite";
      break;
    }
    if (used < sizeof text)
      used += (size_t)snprintf(text + used, sizeof text - used, ", %s %dx%dx%d peak %.2f", VolumeName(v, i), v->nx,
                               v->ny, v->nz, peak);
  }
  if (used < sizeof text)
    snprintf(text + used, sizeof text - used, ", %d bolts, %d lights", frame.boltCount, frame.lightCount);
  table->FreeTornadoFrame(frame.storage);
  table->FreeTornadoFrame(NULL);
  dlclose(module);
  if (problem) return Report(report, reportBytes, -1, "%s (%s)", problem, text);
  return Report(report, reportBytes, 1, "%s", text);
}
