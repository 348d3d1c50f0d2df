// The script primitives: registration by name, argument counts and conversions before any work.
#include "shell/script_primitives.h"

#include "shell/tornado_obj.h"

#include <bwt/sdk_host.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// One row per call: the primitive's registered name, how many arguments are passed, and the count
// the argument-count error must report.
struct CountCase {
    const wchar_t* name;
    int count;
    int wanted;  // 0: accepted
};

// tornadoInfo accepts exactly one argument and tornadoCommand two or three; per the table, any
// wrong count on tornadoCommand reports 2 as wanted, whether too few (1) or too many (4).
TEST(ScriptPrimitives, RegisteredByNameWithArgumentCountErrors) {
    // A plain box node is used, so the accepted calls show that a well-formed call on a
    // non-tornado node still returns a string.
    bwt::sdk::SceneNode* node = bwt::sdk::GetCore().GetScene().CreateNode(bwt::sdk::CreateBoxObject(1, 1, 1), L"Box");
    const CountCase cases[] = {
        {L"tornadoInfo", 0, 1},    {L"tornadoInfo", 2, 1},    {L"tornadoInfo", 1, 0},
        {L"tornadoCommand", 1, 2}, {L"tornadoCommand", 4, 2}, {L"tornadoCommand", 2, 0}, {L"tornadoCommand", 3, 0},
    };
    for (const CountCase& c : cases) {
        Primitive* p = FindPrimitive(c.name);
        ASSERT_NE(p, nullptr);
        // Each registered primitive must carry no flags.
        EXPECT_EQ(p->flags, 0);
        // All four values are built every time, but apply is told c.count, so only the first
        // c.count are read; "status" makes the two-argument tornadoCommand call a valid command.
        Value* args[4] = {MAXNode::intern(node), new String(L"status"), new String(L""), new String(L"x")};
        if (c.wanted) {
            try {
                // The count check must throw before any work; reaching the next line means nothing
                // was thrown.
                p->apply(args, c.count);
                ADD_FAILURE() << "no error for " << c.count << " arguments";
            } catch (const ArgCountError& e) {
                // The error names the function by its registered name and carries both the wanted
                // and the given count.
                EXPECT_EQ(e.fn_name.str(), c.name);
                EXPECT_EQ(e.wanted, c.wanted);
                EXPECT_EQ(e.got, c.count);
            }
        } else {
            Value* result = p->apply(args, c.count);
            ASSERT_NE(result, nullptr);
            EXPECT_TRUE(result->is_string());
        }
    }
    // Runs once after all cases, so the values made with new above and the box node don't reach
    // the next test.
    bwt::sdk::CollectScriptValues();
    bwt::sdk::ResetHostState();
}

TEST(ScriptPrimitives, ValuesAreConvertedBeforeAnyWork) {
    // A number where the node belongs, or where the command belongs: the host's conversion error.
    bwt::sdk::SceneNode* node = bwt::sdk::GetCore().GetScene().CreateNode(bwt::sdk::CreateBoxObject(1, 1, 1), L"Box");
    Value* notNode[1] = {new Integer(3)};
    EXPECT_THROW(FindPrimitive(L"tornadoInfo")->apply(notNode, 1), ConversionError);
    Value* notCommand[2] = {MAXNode::intern(node), new Integer(3)};
    EXPECT_THROW(FindPrimitive(L"tornadoCommand")->apply(notCommand, 2), ConversionError);
    // The third slot must also be a string; with the "prt" command this shows the conversion fails
    // before any export is attempted.
    Value* notArgument[3] = {MAXNode::intern(node), new String(L"prt"), new Integer(3)};
    EXPECT_THROW(FindPrimitive(L"tornadoCommand")->apply(notArgument, 3), ConversionError);
    bwt::sdk::CollectScriptValues();
    bwt::sdk::ResetHostState();
}

// What the primitives answer, through the registered functions as a script calls them.
struct AnswerCase {
    const wchar_t* primitive;
    bool onTornado;  // the tornado's node, else a box's
    std::vector<const wchar_t*> strings;  // the arguments after the node
    // Gets the answer text and the tornado object, so a case can also check side effects such as
    // resetRequested.
    std::function<void(const std::wstring& answer, TornadoObj& obj)> check;
};

TEST(ScriptPrimitives, AnswerThroughTheInfoTextAndTheCommands) {
    // The capitalised "Status" is not recognised and answers with the command list, so command
    // names are matched case-sensitively; an explicit empty path to vdb is refused like a missing
    // one.
    const AnswerCase cases[] = {
        {L"tornadoInfo", false, {}, [](const std::wstring& a, TornadoObj&) { EXPECT_EQ(a, L"not a BrimwellTornado"); }},
        {L"tornadoCommand", false, {L"status"},
         [](const std::wstring& a, TornadoObj&) { EXPECT_EQ(a, L"not a BrimwellTornado"); }},
        {L"tornadoCommand", false, {L"prt", L"/tmp/x.prt"},
         [](const std::wstring& a, TornadoObj&) { EXPECT_EQ(a, L"not a BrimwellTornado"); }},
        {L"tornadoInfo", true, {},
         [](const std::wstring& a, TornadoObj& o) {
             // Only the prefix is fixed: a fresh object reports frame -2147483648 (the smallest
             // 32-bit int) and no dust, and the whole answer must equal GetInfoText.
             EXPECT_EQ(a.rfind(L"version=1.0.5 frame=-2147483648 dust=0 ", 0), 0u);
             EXPECT_EQ(a, o.GetInfoText());
         }},
        {L"tornadoCommand", true, {L"status"}, [](const std::wstring& a, TornadoObj&) { EXPECT_EQ(a, L"Ready."); }},
        {L"tornadoCommand", true, {L"reset"},
         [](const std::wstring& a, TornadoObj& o) {
             // resetRequested was cleared before the call, so only the reset command can have set
             // it.
             EXPECT_EQ(a, L"ok");
             EXPECT_TRUE(o.resetRequested);
         }},
        {L"tornadoCommand", true, {L"Status"},
         [](const std::wstring& a, TornadoObj&) { EXPECT_EQ(a, L"commands: reset simulate collider city prt vdb status"); }},
        // Without a path the export command is handed an empty one, which the export refuses.
        {L"tornadoCommand", true, {L"prt"},
         [](const std::wstring& a, TornadoObj&) { EXPECT_EQ(a, L"Export needs a file name: nothing was written."); }},
        {L"tornadoCommand", true, {L"vdb", L""},
         [](const std::wstring& a, TornadoObj&) { EXPECT_EQ(a, L"Export needs a file name: nothing was written."); }},
    };
    for (const AnswerCase& c : cases) {
        // Each case starts from an empty host, so the tornado and the box are the only nodes.
        bwt::sdk::ResetHostState();
        bwt::sdk::Scene& scene = bwt::sdk::GetCore().GetScene();
        auto* tornado = new TornadoObj();
        INode* tornadoNode = scene.CreateNode(tornado, L"Tornado001");
        INode* box = scene.CreateNode(bwt::sdk::CreateBoxObject(1, 1, 1), L"Box001");
        // Cleared here so that the reset case proves the command itself set it.
        tornado->resetRequested = false;
        // The node always comes first and the case's strings follow, giving one, two or three
        // arguments.
        std::vector<Value*> args = {MAXNode::intern(c.onTornado ? tornadoNode : box)};
        for (const wchar_t* s : c.strings) args.push_back(new String(s));
        Value* result = FindPrimitive(c.primitive)->apply(args.data(), static_cast<int>(args.size()));
        ASSERT_NE(result, nullptr);
        ASSERT_TRUE(result->is_string());
        c.check(result->to_string(), *tornado);
        bwt::sdk::CollectScriptValues();
    }
    bwt::sdk::ResetHostState();
}

}  // namespace
