// The module's exported entry points and data, as the host looks them up by name after loading it.
#include "shell/shell_statics.h"
#include "shell/tornado_class_desc.h"

#include <plugapi.h>

#if defined(_WIN32)
#define BWT_VISIBLE __declspec(dllexport)
#else
#define BWT_VISIBLE __attribute__((visibility("default")))
#endif
#define BWT_MODULE_EXPORT extern "C" BWT_VISIBLE
// Windows finds DllMain as the image's entry point; here the host looks it up by name after dlopen.
#if defined(_WIN32)
#define BWT_DLLMAIN extern "C"
#else
#define BWT_DLLMAIN BWT_MODULE_EXPORT
#endif

// The version word of the host the module is built for (one module per host version).
#ifdef BWT_HOST_VERSION
static_assert((BWT_HOST_VERSION == 2024 && VERSION_3DSMAX == 0x65904000) ||
                  (BWT_HOST_VERSION == 2025 && VERSION_3DSMAX == 0x69784200) ||
                  (BWT_HOST_VERSION == 2026 && VERSION_3DSMAX == 0x6d604400) ||
                  (BWT_HOST_VERSION == 2027 && VERSION_3DSMAX == 0x71484600),
              "the SDK headers do not match the host version the module is built for");
#endif

// Asks hybrid-graphics (Optimus) drivers to run the process's CUDA work on the discrete NVIDIA GPU.
extern "C" {
BWT_VISIBLE int NvOptimusEnablementCuda = 1;
}

BWT_DLLMAIN BOOL WINAPI DllMain(HINSTANCE module, ULONG reason, LPVOID /*reserved*/) {
    if (reason == DLL_PROCESS_ATTACH) {
        hInstance = module;
        DisableThreadLibraryCalls(module);
    }
    return TRUE;
}

BWT_MODULE_EXPORT const MCHAR* LibDescription() { return _M("BrimwellTornado - GPU tornado by BrimwellFX"); }

BWT_MODULE_EXPORT int LibNumberClasses() { return 1; }

BWT_MODULE_EXPORT ClassDesc* LibClassDesc(int i) { return i == 0 ? &tornadoObjClassDesc : nullptr; }

BWT_MODULE_EXPORT ULONG LibVersion() { return VERSION_3DSMAX; }

BWT_MODULE_EXPORT int LibInitialize() { return TRUE; }

BWT_MODULE_EXPORT int LibShutdown() { return TRUE; }
