// What the script primitives answer: the tornado's one-line info text and its command words.
#pragma once

#include <string>

class INode;
class TornadoObj;

// The answer to a node that does not hold a tornado.
constexpr const wchar_t* kNotATornado = L"not a BrimwellTornado";
// The answer to a command word that is none of the seven.
constexpr const wchar_t* kCommandList = L"commands: reset simulate collider city prt vdb status";

// The tornado whose base object (under any modifiers) the node holds, or null for a null node, a node
// without an object or a node holding another class.
TornadoObj* TornadoOnNode(INode* node);

// The node's tornado's info text, or kNotATornado.
std::wstring GetTornadoInfo(INode* node);

// Runs one command word on the node's tornado at the time slider's time: "reset", "simulate", "collider",
// "city", "prt", "vdb" or "status", compared exactly (case and blanks count); path is the export commands'
// output file, empty when the script gave none. Answers kNotATornado for another node and kCommandList for
// any other word. Nothing is thrown: a failure inside a command becomes its answer.
std::wstring RunTornadoCommand(INode* node, const std::wstring& command, const std::wstring& path);
