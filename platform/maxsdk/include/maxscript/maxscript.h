// The script engine as the plug-in sees it: values, strings, numbers, nodes, primitives, errors and
// ExecuteMAXScriptScript, which runs a script through the handlers the host has registered.
#pragma once
#include "foundation/numbers.h"
#include "foundation/strings.h"
#include "kernel/exceptions.h"
#include "kernel/primitives.h"
#include "kernel/value.h"
#include "maxwrapper/mxsobjects.h"

class FPValue;

namespace MAXScript {
enum class ScriptSource : int { NotSpecified = 0, Embedded = 1, NonEmbedded = 2, Dynamic = 3, DynamicAlways = 4 };
}

// Runs a script now. TRUE when it ran; FALSE when it failed (with quietErrors the error is only logged).
ScripterExport BOOL ExecuteMAXScriptScript(const MCHAR* s, MAXScript::ScriptSource scriptSource,
                                           BOOL quietErrors = FALSE, FPValue* fpv = nullptr,
                                           BOOL logQuietErrors = TRUE);
