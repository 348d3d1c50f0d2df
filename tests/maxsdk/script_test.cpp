// Script values: primitives registered by name, the argument-count and conversion errors with their
// messages, and the collector that frees values made during a call.
#include <gtest/gtest.h>

#include <maxscript/maxscript.h>
#include <maxscript/macros/define_instantiation_functions.h>

#include "bwt/sdk_host.h"

namespace {

// def_visible_primitive registers testEcho under the name that FindPrimitive looks up. The call
// runs testEcho_cf, which receives the argument array and its length.
def_visible_primitive(testEcho, "testEcho");
Value* testEcho_cf(Value** arg_list, int count) {
  // check_arg_count throws ArgCountError before any argument is read, so the one-argument call in
  // the second test fails here with "wanted 2, got 1".
  check_arg_count(testEcho, 2, count);
  // to_node throws a conversion error for a value that is not a node. A String or an Integer in
  // the first slot both fail at this point.
  INode* node = arg_list[0]->to_node();
  std::wstring text = arg_list[1]->to_string();
  // Joins the node's name, a colon and the text. For example, node "Thing" and text "hi" give
  // "Thing:hi".
  return new String((std::wstring(node->GetName()) + L":" + text).c_str());
}

TEST(Script, PrimitiveIsRegisteredAndCalledWithArguments) {
  bwt::sdk::ResetHostState();
  Primitive* p = FindPrimitive(L"testEcho");
  ASSERT_NE(p, nullptr);
  INode* n = bwt::sdk::GetCore().GetScene().CreateNode(nullptr, L"Thing");
  Value* args[2] = {MAXNode::intern(n), new String(L"hi")};
  Value* r = p->apply(args, 2);
  ASSERT_TRUE(r->is_string());
  EXPECT_EQ(std::wstring(r->to_string()), L"Thing:hi");
  // Three values are live: the interned node, the "hi" argument and the returned string.
  // Collecting frees all three.
  EXPECT_EQ(bwt::sdk::LiveScriptValues(), 3u);
  bwt::sdk::CollectScriptValues();
  EXPECT_EQ(bwt::sdk::LiveScriptValues(), 0u);
  bwt::sdk::ResetHostState();
}

TEST(Script, CountAndConversionErrorsCarryTheirMessages) {
  Primitive* p = FindPrimitive(L"testEcho");
  Value* one[1] = {new String(L"x")};
  try {
    p->apply(one, 1);
    FAIL() << "no argument-count error";
  } catch (const ArgCountError& e) {
    EXPECT_EQ(e.Message().str(), L"-- Argument count error: testEcho wanted 2, got 1");
  }
  Value* two[2] = {new String(L"notanode"), new String(L"x")};
  try {
    p->apply(two, 2);
    FAIL() << "no conversion error";
  } catch (const MAXScriptException& e) {
    EXPECT_EQ(e.Message().str(), L"-- Unable to convert: \"notanode\" to type: MAXNode");
  }
  Value* num[2] = {Integer::intern(3), Float::intern(2.5f)};
  // Integer 3 fails the node conversion of the first argument, so the second argument is never
  // read.
  EXPECT_THROW(p->apply(num, 2), ConversionError);
  bwt::sdk::CollectScriptValues();
}

}  // namespace
