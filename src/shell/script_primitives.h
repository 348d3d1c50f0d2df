// The script primitives tornadoInfo and tornadoCommand: argument checks and conversions around the object's
// info text and command dispatcher.
#pragma once

#include <maxscript/maxscript.h>

// tornadoInfo node -> String
Value* tornadoInfo_cf(Value** arg_list, int count);
// tornadoCommand node command [argument] -> String
Value* tornadoCommand_cf(Value** arg_list, int count);
