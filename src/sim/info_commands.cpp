// The bodies behind the script primitives: the node check, the info text of a node, and the dispatcher of
// the seven command words.
#include "sim/info_commands.h"

#include "shell/failure_text.h"
#include "shell/tornado_obj.h"

#include <maxapi.h>

namespace {

using CommandRun = std::wstring (*)(TornadoObj& obj, INode* node, TimeValue t, const std::wstring& path);

std::wstring Reset(TornadoObj& obj, INode*, TimeValue, const std::wstring&) {
    // The next simulation rebuilds and re-uploads the collider and restarts; nothing runs now.
    obj.resetRequested = true;
    obj.colliderBuilt = false;
    obj.colliderUploaded = false;
    return L"ok";
}

std::wstring Simulate(TornadoObj& obj, INode* node, TimeValue t, const std::wstring&) {
    const bool ok = obj.Simulate(t, node, false);
    return (ok ? L"ok " : L"failed ") + obj.simStatus;
}

std::wstring Collider(TornadoObj& obj, INode*, TimeValue t, const std::wstring&) {
    std::wstring message;
    obj.BuildCollider(t, message);
    obj.resetRequested = true;
    return message;
}

std::wstring City(TornadoObj& obj, INode* node, TimeValue t, const std::wstring&) {
    std::wstring message;
    obj.WriteCityImpacts(t, node, message);
    return message;
}

// Writes the animation range as PRT particle files, or as OpenVDB density files when volume is set.
template <bool volume>
std::wstring Export(TornadoObj& obj, INode*, TimeValue, const std::wstring& path) {
    std::wstring message;
    obj.ExportFrames(volume, path, message);
    return message;
}

std::wstring Status(TornadoObj& obj, INode*, TimeValue, const std::wstring&) { return obj.simStatus; }

struct Command {
    const wchar_t* word;
    CommandRun run;
};

// Matched in this order; the first equal word runs.
const Command kCommands[] = {
    {L"reset", Reset}, {L"simulate", Simulate}, {L"collider", Collider}, {L"city", City},
    {L"prt", Export<false>}, {L"vdb", Export<true>}, {L"status", Status},
};

}  // namespace

TornadoObj* TornadoOnNode(INode* node) {
    if (!node) return nullptr;
    Object* ref = node->GetObjectRef();
    Object* base = ref ? ref->FindBaseObject() : nullptr;
    if (!base || base->ClassID() != TORNADO_CLASS_ID) return nullptr;
    return static_cast<TornadoObj*>(base);
}

std::wstring GetTornadoInfo(INode* node) {
    return AnswerWithoutThrowing(L"tornadoInfo", [&] {
        TornadoObj* obj = TornadoOnNode(node);
        return obj ? obj->GetInfoText() : std::wstring(kNotATornado);
    });
}

std::wstring RunTornadoCommand(INode* node, const std::wstring& command, const std::wstring& path) {
    return AnswerWithoutThrowing(L"tornadoCommand", [&] {
        TornadoObj* obj = TornadoOnNode(node);
        if (!obj) return std::wstring(kNotATornado);
        Interface* ip = GetCOREInterface();
        const TimeValue t = ip ? ip->GetTime() : 0;
        for (const Command& c : kCommands) {
            if (command == c.word)
                return AnswerWithoutThrowing(c.word, [&] { return c.run(*obj, node, t, path); });
        }
        return std::wstring(kCommandList);
    });
}
