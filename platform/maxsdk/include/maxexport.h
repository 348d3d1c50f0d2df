// Export decorations of the SDK's libraries. On Windows they are dllimport; here the stand-in SDK is one
// shared library (bwt_maxsdk) used by host and module, so they mean default ELF visibility.
#pragma once
#include <windows.h>  // the SDK headers build on the Windows base types
#define BWT_SDK_EXPORT __attribute__((visibility("default")))
#define CoreExport BWT_SDK_EXPORT
#define UtilExport BWT_SDK_EXPORT
#define GEOMEXPORT BWT_SDK_EXPORT
#define DllExport BWT_SDK_EXPORT
#define PB2Export BWT_SDK_EXPORT
#define ScripterExport BWT_SDK_EXPORT
#define MAXScriptExport BWT_SDK_EXPORT
#define GraphicsDriverAPI BWT_SDK_EXPORT
#define GraphicsUtilityAPI BWT_SDK_EXPORT
#define MAX_NODISCARD [[nodiscard]]
