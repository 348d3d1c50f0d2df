// The module's single instances (class descriptor, accessor, parameter block descriptor, dialog procedure,
// creation callback, script primitives) and a record of the order in which they were built and torn down.
#pragma once

#include <max.h>
#include <iparamb2.h>

#include <string>
#include <vector>

class TornadoObjClassDesc;
class TornadoAccessor;
class TornadoDlgProc;
class TornadoCreateCB;

extern HINSTANCE hInstance;  // the module handle given to DllMain; null until then
extern HWND aboutRollup;     // the open About rollout, null when closed
extern TornadoObjClassDesc tornadoObjClassDesc;
extern TornadoAccessor tornadoAccessor;
extern ParamBlockDesc2 tornadoParamBlockDesc;
extern TornadoDlgProc tornadoDlgProc;
extern TornadoCreateCB tornadoCreateCB;

// "+name" when an instance has been built, "-name" just before it is torn down, in the order it happened.
// The record itself needs no construction, so it stays readable during the whole load and unload.
std::vector<std::string> ShellStaticEvents();
// Called with every later event (for example to watch the teardown at unload); null stops it.
void SetShellStaticEventSink(void (*sink)(const char* event));
