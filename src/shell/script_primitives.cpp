// The script primitives' argument handling: counts are checked and values converted (node, then command,
// then argument) before any work; the answers come from the object's info text and command dispatcher.
#include "shell/script_primitives.h"

#include "shell/failure_text.h"
#include "sim/info_commands.h"

#include <new>
#include <string>

namespace {

// The answer as a script string. The host's own errors (argument count, conversion) are raised before this
// point; a string that cannot even be allocated becomes the host's runtime error instead of a C++ exception.
Value* AnswerString(const std::wstring& text, const MCHAR* function) {
    try {
        return new String(text.c_str());
    } catch (const std::bad_alloc&) {
        throw RuntimeError((MSTR(function) + MSTR(_M(": out of memory"))).data());
    }
}

}  // namespace

Value* tornadoInfo_cf(Value** arg_list, int count) {
    if (count != 1) throw ArgCountError(_M("tornadoInfo"), 1, count);
    INode* node = arg_list[0]->to_node();
    return AnswerString(GetTornadoInfo(node), _M("tornadoInfo"));
}

Value* tornadoCommand_cf(Value** arg_list, int count) {
    // Three arguments are accepted, but the error names two as the expected count.
    if (count < 2 || count > 3) throw ArgCountError(_M("tornadoCommand"), 2, count);
    INode* node = arg_list[0]->to_node();
    const MCHAR* command = arg_list[1]->to_string();
    const MCHAR* argument = count == 3 ? arg_list[2]->to_string() : _M("");
    const std::wstring answer = AnswerWithoutThrowing(L"tornadoCommand", [&] {
        return RunTornadoCommand(node, std::wstring(command), std::wstring(argument));
    });
    return AnswerString(answer, _M("tornadoCommand"));
}
