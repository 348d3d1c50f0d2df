// The script primitives' argument handling: counts are checked and values converted (node, then command,
// then argument) before any work; the answers come from the object's info text and command dispatcher.
#include "shell/script_primitives.h"

#include <string>

#if __has_include("sim/info_commands.h")
#include "sim/info_commands.h"
#define BWT_HAVE_INFO_COMMANDS 1
#endif

namespace {

#ifndef BWT_HAVE_INFO_COMMANDS
// Until the info text and the commands are part of the module, both primitives say so.
std::wstring GetTornadoInfo(INode* /*node*/) { return L"tornado info is not available in this build"; }
std::wstring RunTornadoCommand(INode* /*node*/, const std::wstring& /*command*/, const std::wstring& /*argument*/) {
    return L"tornado commands are not available in this build";
}
#endif

}  // namespace

Value* tornadoInfo_cf(Value** arg_list, int count) {
    if (count != 1) throw ArgCountError(_M("tornadoInfo"), 1, count);
    INode* node = arg_list[0]->to_node();
    std::wstring text = GetTornadoInfo(node);
    return new String(text.c_str());
}

Value* tornadoCommand_cf(Value** arg_list, int count) {
    // Three arguments are accepted, but the error names two as the expected count.
    if (count < 2 || count > 3) throw ArgCountError(_M("tornadoCommand"), 2, count);
    INode* node = arg_list[0]->to_node();
    std::wstring command = arg_list[1]->to_string();
    std::wstring argument = count == 3 ? std::wstring(arg_list[2]->to_string()) : std::wstring();
    std::wstring answer = RunTornadoCommand(node, command, argument);
    return new String(answer.c_str());
}
