// The script primitives tornadoInfo and tornadoCommand: argument checks and conversions around the object's
// info text and command dispatcher.
#pragma once

#if __has_include(<maxscript/maxscript.h>)
#include <maxscript/maxscript.h>
#define BWT_HAVE_SCRIPT_PRIMITIVES 1

// tornadoInfo node -> String
Value* tornadoInfo_cf(Value** arg_list, int count);
// tornadoCommand node command [argument] -> String
Value* tornadoCommand_cf(Value** arg_list, int count);
#endif
