// The script primitives: registration by name, argument counts and conversions before any work.
#include "shell/script_primitives.h"

#include <bwt/sdk_host.h>

#include <gtest/gtest.h>

namespace {

struct CountCase {
    const wchar_t* name;
    int count;
    int wanted;  // 0: accepted
};

TEST(ScriptPrimitives, RegisteredByNameWithArgumentCountErrors) {
    bwt::sdk::SceneNode* node = bwt::sdk::GetCore().GetScene().CreateNode(bwt::sdk::CreateBoxObject(1, 1, 1), L"Box");
    const CountCase cases[] = {
        {L"tornadoInfo", 0, 1},    {L"tornadoInfo", 2, 1},    {L"tornadoInfo", 1, 0},
        {L"tornadoCommand", 1, 2}, {L"tornadoCommand", 4, 2}, {L"tornadoCommand", 2, 0}, {L"tornadoCommand", 3, 0},
    };
    for (const CountCase& c : cases) {
        Primitive* p = FindPrimitive(c.name);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->flags, 0);
        Value* args[4] = {MAXNode::intern(node), new String(L"status"), new String(L""), new String(L"x")};
        if (c.wanted) {
            try {
                p->apply(args, c.count);
                ADD_FAILURE() << "no error for " << c.count << " arguments";
            } catch (const ArgCountError& e) {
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
    Value* notArgument[3] = {MAXNode::intern(node), new String(L"prt"), new Integer(3)};
    EXPECT_THROW(FindPrimitive(L"tornadoCommand")->apply(notArgument, 3), ConversionError);
    bwt::sdk::CollectScriptValues();
    bwt::sdk::ResetHostState();
}

}  // namespace
