// The resource script read as the host reads it: every rollout dialog, every parameter's controls with their
// labels and group boxes laid out by the rollout rules, the buttons and status texts, the About rollout and
// the string table.
#include "expected_params.h"

#include <bwt/resource_script.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <map>
#include <string>

namespace {

using bwt::win32::ControlTemplate;
using bwt::win32::DialogTemplate;
using bwt::win32::ResourceScript;

// Upper-cases each wide character, so class names compare without regard to case; "ComboBox" and
// "COMBOBOX" then match.
std::wstring Upper(std::wstring s) {
    for (wchar_t& c : s) c = static_cast<wchar_t>(std::towupper(c));
    return s;
}
// Byte-by-byte widening, the same as in the parameter tests: each char becomes one wchar_t.
std::wstring Wide(const char* s) { return std::wstring(s, s + std::char_traits<char>::length(s)); }

// Loads the resource script once for the whole suite and shares it between tests. A load failure
// is kept rather than thrown, so that each test fails in SetUp with the parser's error text.
class ResourceScriptTest : public ::testing::Test {
protected:
    // The members are heap objects behind static pointers, so they live from the first test to the
    // last. The error text is copied out so SetUp can print it later.
    static void SetUpTestSuite() {
        script_ = new ResourceScript;
        std::string error;
        loaded_ = bwt::win32::LoadResourceScript(BWT_RESOURCE_SCRIPT, *script_, error);
        error_ = new std::string(error);
    }
    // Runs once after the suite's last test and frees both heap objects.
    static void TearDownTestSuite() {
        delete script_;
        delete error_;
    }
    // An ASSERT in SetUp stops the test before its body runs, so no test dereferences a dialog
    // from a script that failed to load.
    void SetUp() override { ASSERT_TRUE(loaded_) << *error_; }

    // Linear search that returns the first control with this id, or null when the dialog has none.
    static const ControlTemplate* Find(const DialogTemplate& d, int id) {
        for (const ControlTemplate& c : d.controls)
            if (c.id == id) return &c;
        return nullptr;
    }
    // Text must match exactly, but the class is compared after upper-casing only the control's
    // side. cls must therefore be passed in upper case, or nothing matches.
    static const ControlTemplate* FindText(const DialogTemplate& d, const std::wstring& text, const std::wstring& cls) {
        for (const ControlTemplate& c : d.controls)
            if (c.text == text && Upper(c.windowClass) == cls) return &c;
        return nullptr;
    }

    // The label of a row: labels repeat within a dialog ("Dust", "Seed"), so take the one nearest the row.
    static const ControlTemplate* FindLabel(const DialogTemplate& d, const std::wstring& text, int rowY) {
        // Keeps the STATIC with this text whose y is nearest the row. For example, labels at y 20
        // and 60 with a row at 58 give the one at 60. On a tie the strict comparison keeps the
        // earlier control.
        const ControlTemplate* best = nullptr;
        for (const ControlTemplate& c : d.controls)
            if (c.text == text && Upper(c.windowClass) == L"STATIC" &&
                (!best || std::abs(c.y - rowY) < std::abs(best->y - rowY)))
                best = &c;
        return best;
    }

    // Shared by every test of the suite. They are set in SetUpTestSuite and freed in
    // TearDownTestSuite.
    static ResourceScript* script_;
    static bool loaded_;
    static std::string* error_;
};
ResourceScript* ResourceScriptTest::script_ = nullptr;
bool ResourceScriptTest::loaded_ = false;
std::string* ResourceScriptTest::error_ = nullptr;

// Every rollout dialog is 108 units wide with the table's height, the same style and the same
// font. Every control must lie inside it, and no control id may appear twice.
TEST_F(ResourceScriptTest, RolloutDialogsHaveTheirSizesFontAndStyle) {
    for (const expected::Rollout& r : expected::Rollouts()) {
        SCOPED_TRACE(r.dialog);
        const DialogTemplate* d = script_->FindDialog(r.dialog);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->width, 108);
        EXPECT_EQ(d->height, r.height);
        EXPECT_EQ(d->style, 0x50000040u);
        EXPECT_EQ(d->fontSize, 8);
        EXPECT_EQ(d->fontName, L"MS Shell Dlg");
        // Counts each id, and a second occurrence raises the count to 2. Id -1 is skipped because
        // unnamed statics share it.
        std::map<int, int> ids;
        for (const ControlTemplate& c : d->controls) {
            if (c.id != -1) {
                EXPECT_EQ(++ids[c.id], 1) << "control id " << c.id << " twice";
            }
            EXPECT_GE(c.x, 0);
            EXPECT_GE(c.y, 0);
            // A control's right edge must stay inside the width. For example, a spinner at x 93
            // with width 8 ends at 101, within 108.
            EXPECT_LE(c.x + c.width, 108) << "control " << c.id << " line " << c.line;
            if (Upper(c.windowClass) != L"COMBOBOX") {  // a combo's height is its dropped list
                EXPECT_LE(c.y + c.height, r.height) << "control " << c.id << " line " << c.line;
            }
        }
    }
}

// Checks the layout rules row by row in table order. The main control's class and horizontal place
// depend on its kind. There must be a label beside it and a group box around it. Consecutive rows
// of one group must be 13 units apart, so table order is also top-to-bottom order within a group.
TEST_F(ResourceScriptTest, EveryParameterHasItsControlsLabelAndGroup) {
    // Maps each parameter map id to the dialog template of its rollout.
    std::map<int, int> dialogOfMap;
    for (const expected::Rollout& r : expected::Rollouts()) dialogOfMap[r.map] = r.dialog;
    const ControlTemplate* previous = nullptr;
    const char* previousGroup = nullptr;
    for (const expected::Param& e : expected::Params()) {
        SCOPED_TRACE(e.name);
        if (e.control == expected::C::NodeList) continue;  // the targets rollout has fixed positions, below
        const DialogTemplate* d = script_->FindDialog(dialogOfMap[e.map]);
        ASSERT_NE(d, nullptr);
        const ControlTemplate* main = Find(*d, e.controlIds[0]);
        ASSERT_NE(main, nullptr);
        // Spinner rows keep a 54-unit label. Combo rows narrow it to 36 because the combo starts
        // at x 44. Check boxes carry their own text, so 0 skips the label check.
        int labelWidth = 54;
        switch (e.control) {
            case expected::C::Spinner: {
                EXPECT_EQ(main->windowClass, L"CustEdit");
                // The edit field spans x 62 to 92 and the spinner spans 93 to 101, so they sit
                // side by side without overlap.
                EXPECT_EQ(main->x, 62);
                EXPECT_EQ(main->width, 30);
                EXPECT_EQ(main->height, 10);
                const ControlTemplate* spin = Find(*d, e.controlIds[1]);
                ASSERT_NE(spin, nullptr);
                EXPECT_EQ(spin->windowClass, L"SpinnerControl");
                EXPECT_EQ(spin->x, 93);
                EXPECT_EQ(spin->y, main->y);
                EXPECT_EQ(spin->width, 8);
                EXPECT_EQ(spin->height, 10);
                break;
            }
            case expected::C::Combo:
                labelWidth = 36;
                EXPECT_EQ(Upper(main->windowClass), L"COMBOBOX");
                EXPECT_EQ(main->style & 0x3u, 0x3u) << "drop-down list";
                EXPECT_EQ(main->x, 44);
                EXPECT_EQ(main->width, 56);
                break;
            case expected::C::Check:
                labelWidth = 0;
                EXPECT_EQ(Upper(main->windowClass), L"BUTTON");
                EXPECT_EQ(main->style & 0xfu, 0x3u) << "automatic check box";
                EXPECT_EQ(main->text, Wide(e.label));
                EXPECT_EQ(main->x, 8);
                EXPECT_EQ(main->width, 92);
                break;
            case expected::C::NodeList:
                break;
        }
        if (labelWidth) {
            const ControlTemplate* label = FindLabel(*d, Wide(e.label), main->y);
            ASSERT_NE(label, nullptr) << "label";
            EXPECT_EQ(label->x, 8);
            EXPECT_EQ(label->width, labelWidth);
            EXPECT_LE(std::abs(label->y - main->y), 2) << "label beside its control";
        }
        // A group box is accepted under either class name the parsed control may carry.
        const ControlTemplate* group = FindText(*d, Wide(e.group), L"BUTTON");
        if (!group) group = FindText(*d, Wide(e.group), L"GROUPBOX");
        ASSERT_NE(group, nullptr) << "group box " << e.group;
        EXPECT_EQ(group->x, 3);
        EXPECT_EQ(group->width, 102);
        // The row's top must be below the group's top. Its bottom, taken as y + 10, must be above
        // the group's bottom.
        EXPECT_GT(main->y, group->y);
        EXPECT_LT(main->y + 10, group->y + group->height);
        // Spacing is only checked between rows of the same group. For example, a row at y 20 puts
        // the next row of its group at 33; a new group may start anywhere.
        if (previous && previousGroup && std::string(previousGroup) == e.group) {
            EXPECT_EQ(main->y - previous->y, 13) << "rows are 13 units apart";
        }
        previous = main;
        previousGroup = e.group;
    }
}

TEST_F(ResourceScriptTest, ButtonsStatusTextsAndTheTargetsRollout) {
    struct Fixed {
        int dialog, id;
        const wchar_t* cls;
        const wchar_t* text;  // null: not checked (set at run time)
        int x, y, w, h;       // y -1: not fixed by the product
    };
    // Each row gives the dialog, control id, upper-cased class, text and box. Rows with y -1 check
    // only x, width and height.
    const Fixed fixed[] = {
        {101, 1001, L"LISTBOX", nullptr, 5, 13, 98, 38},
        {101, 1002, L"CUSTBUTTON", L"ADD", 5, 53, 48, 12},
        {101, 1003, L"CUSTBUTTON", L"REMOVE", 55, 53, 48, 12},
        {101, 1004, L"STATIC", L"Move the tornado object to steer it: it follows its node's animation.", 5, 70, 98, 24},
        {401, 2009, L"CUSTBUTTON", L"RESET SIMULATION", 8, -1, 92, 12},
        {401, 2010, L"STATIC", nullptr, 8, -1, 92, 58},
        {406, 2113, L"CUSTBUTTON", L"BUILD COLLIDER FROM TARGETS", 8, -1, 92, 12},
        {406, 2114, L"CUSTBUTTON", L"WRITE CITY DESTRUCTION", 8, -1, 92, 12},
        {406, 2115, L"STATIC", nullptr, 8, -1, 92, 58},
        {408, 2158, L"CUSTBUTTON", L"EXPORT PARTICLES (.prt)", 8, -1, 92, 12},
        {408, 2159, L"CUSTBUTTON", L"EXPORT VOLUME (.vdb)", 8, -1, 92, 12},
        {408, 2160, L"STATIC", nullptr, 8, -1, 92, 58},
    };
    for (const Fixed& f : fixed) {
        SCOPED_TRACE(f.id);
        const DialogTemplate* d = script_->FindDialog(f.dialog);
        ASSERT_NE(d, nullptr);
        const ControlTemplate* c = Find(*d, f.id);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(Upper(c->windowClass), f.cls);
        if (f.text) {
            EXPECT_EQ(c->text, f.text);
        }
        EXPECT_EQ(c->x, f.x);
        if (f.y >= 0) {
            EXPECT_EQ(c->y, f.y);
        }
        EXPECT_EQ(c->width, f.w);
        EXPECT_EQ(c->height, f.h);
    }
    // The targets rollout's heading sits at a fixed place, above the list box at y 13.
    const DialogTemplate* targets = script_->FindDialog(101);
    ASSERT_NE(targets, nullptr);
    const ControlTemplate* label = FindText(*targets, L"City / collision objects", L"STATIC");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->x, 5);
    EXPECT_EQ(label->y, 3);
    EXPECT_EQ(label->width, 100);
    EXPECT_EQ(label->height, 8);
}

// The About rollout has the same width and style as the rollouts, with its own height. Its links
// and the version line have exact text and boxes. The version line is empty in the script because
// its text is filled in when the rollout opens.
TEST_F(ResourceScriptTest, AboutRollout) {
    const DialogTemplate* d = script_->FindDialog(106);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->width, 108);
    EXPECT_EQ(d->height, 196);
    EXPECT_EQ(d->style, 0x50000040u);
    struct Item {
        int id;
        const wchar_t* text;
        int x, y, w, h;
    };
    const Item items[] = {
        {1501, L"", 5, 24, 98, 9},
        {1505, L"Product page and docs", 5, 148, 98, 13},
        {1503, L"Send an email", 55, 163, 48, 13},
        {1504, L"Instagram", 5, 178, 98, 13},
    };
    for (const Item& i : items) {
        const ControlTemplate* c = Find(*d, i.id);
        ASSERT_NE(c, nullptr) << i.id;
        EXPECT_EQ(c->text, i.text);
        EXPECT_EQ(c->x, i.x);
        EXPECT_EQ(c->y, i.y);
        EXPECT_EQ(c->width, i.w);
        EXPECT_EQ(c->height, i.h);
    }
    // Only this control's position is checked, not its text or size.
    const ControlTemplate* home = Find(*d, 1502);
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(home->x, 5);
    EXPECT_EQ(home->y, 163);
    for (const wchar_t* text : {L"BrimwellTornado", L"A GPU tornado for 3ds Max", L"BrimwellFX"})
        EXPECT_NE(FindText(*d, text, L"STATIC"), nullptr) << text;
    // The numbered steps must be one static whose lines are joined by \n, not four separate
    // controls.
    EXPECT_NE(FindText(*d,
                       L"1. Create > Geometry > BrimwellFX > BrimwellTornado and click in the viewport.\n"
                       L"2. Animate the object: the tornado follows it.\n"
                       L"3. City: Write City Destruction (answer Yes in City).\n"
                       L"4. Render: Export, or Brimwell Render.",
                       L"STATIC"),
              nullptr);
}

// Each expected string id must hold exactly its text. The four further ids only need to exist.
TEST_F(ResourceScriptTest, StringTableHoldsTitlesAndComboItems) {
    for (const expected::String& s : expected::Strings()) {
        const std::wstring* text = script_->FindString(s.id);
        ASSERT_NE(text, nullptr) << s.id;
        EXPECT_EQ(*text, s.text) << s.id;
    }
    for (int id : {5001, 5002, 5003, 5004}) EXPECT_NE(script_->FindString(id), nullptr) << id;
}

}  // namespace
