// The parameter block descriptor against the product's table of 82 parameters and ten rollouts, and the
// accessor's flags for every parameter id.
#include "expected_params.h"

#include "shell/shell_statics.h"
#include "shell/tornado_accessor.h"
#include "shell/tornado_class_desc.h"
#include "shell/tornado_obj.h"
#include "shell/tornado_params.h"
#include "sim/presets.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

namespace {

// Widens by copying each byte into a wchar_t with no code-page conversion, which suits ASCII text
// such as the table's parameter names.
std::wstring Wide(const char* s) { return std::wstring(s, s + std::char_traits<char>::length(s)); }

// Turns the table's type tag into the descriptor's parameter type. The return after the switch
// only covers a value outside the enum and yields float.
ParamType2 TypeOf(expected::T t) {
    switch (t) {
        case expected::T::Float: return TYPE_FLOAT;
        case expected::T::Int: return TYPE_INT;
        case expected::T::Bool: return TYPE_BOOL;
        case expected::T::NodeTab: return TYPE_INODE_TAB;
    }
    return TYPE_FLOAT;
}

// Turns the table's control kind into the descriptor's control type. For example, Combo becomes
// the integer combo box type. A value outside the enum falls through to spinner.
ControlType2 ControlOf(expected::C c) {
    switch (c) {
        case expected::C::Spinner: return TYPE_SPINNER;
        case expected::C::Combo: return TYPE_INT_COMBOBOX;
        case expected::C::Check: return TYPE_SINGLECHEKBOX;
        case expected::C::NodeList: return TYPE_NODELISTBOX;
    }
    return TYPE_SPINNER;
}

// Checks the block as a whole: id 0, internal name, no localized name, owned by the tornado class
// descriptor, auto-constructed with an automatic UI spread over several maps, reference 0 and 82
// parameters.
TEST(ParamBlockDesc, BlockIdentityAndRollouts) {
    ParamBlockDesc2& d = tornadoParamBlockDesc;
    EXPECT_EQ(d.error, L"");
    EXPECT_EQ(d.ID, 0);
    EXPECT_EQ(d.int_name, L"BrimwellTornadoParams");
    EXPECT_EQ(d.local_name, 0);
    EXPECT_EQ(d.cd, &tornadoObjClassDesc);
    EXPECT_EQ(d.flags, P_AUTO_CONSTRUCT | P_AUTO_UI | P_MULTIMAP);
    EXPECT_EQ(d.ref_no, 0);
    EXPECT_EQ(d.Count(), 82);

    // It registered itself with the class descriptor, which knows no other block.
    ASSERT_EQ(tornadoObjClassDesc.NumParamBlockDescs(), 1);
    EXPECT_EQ(tornadoObjClassDesc.GetParamBlockDesc(0), &d);

    // Compares maps by position, so the descriptor's map order must match the table's rollout
    // order. No map carries a flag mask, rollup flags or a dialog procedure in the descriptor. The
    // scene tests show the button procedure being attached at run time instead.
    const auto& rollouts = expected::Rollouts();
    ASSERT_EQ(d.maps.size(), rollouts.size());
    for (size_t i = 0; i < rollouts.size(); ++i) {
        SCOPED_TRACE("panel position " + std::to_string(i + 1));
        EXPECT_EQ(d.maps[i].map_id, rollouts[i].map);
        EXPECT_EQ(d.maps[i].dlg_template, rollouts[i].dialog);
        EXPECT_EQ(d.maps[i].title, rollouts[i].title);
        EXPECT_EQ(d.maps[i].flag_mask, 0);
        EXPECT_EQ(d.maps[i].rollup_flags, 0);
        EXPECT_EQ(d.maps[i].dlgProc, nullptr);
    }
}

// Walks the table in order. Table row i must be descriptor index i, and ids must not repeat. A
// reordered or duplicated row therefore fails before its fields are compared.
TEST(ParamBlockDesc, EveryParameterMatchesTheTable) {
    ParamBlockDesc2& d = tornadoParamBlockDesc;
    const auto& params = expected::Params();
    ASSERT_EQ(params.size(), 82u);
    ASSERT_EQ(d.Count(), 82);
    std::set<int> seen;
    for (size_t i = 0; i < params.size(); ++i) {
        const expected::Param& e = params[i];
        SCOPED_TRACE(e.name);
        // set::insert reports false in .second when the id is already present.
        EXPECT_TRUE(seen.insert(e.id).second) << "duplicate id in the table";
        // This is an ASSERT because once the order is off, every later row would be compared
        // against the wrong index. Stopping at the first mismatch keeps the output readable.
        ASSERT_EQ(d.IndextoID(static_cast<int>(i)), e.id) << "descriptor order";
        const ParamDef& p = d.GetParamDef(static_cast<ParamID>(e.id));
        EXPECT_EQ(p.int_name, Wide(e.name));
        // NameToIndex looks a parameter up by its internal name. A renamed parameter fails here
        // because scripts would no longer find it.
        EXPECT_EQ(d.NameToIndex(Wide(e.name).c_str()), static_cast<int>(i)) << "scripts find it by its name";
        EXPECT_EQ(p.type, TypeOf(e.type));
        EXPECT_EQ((p.flags & P_ANIMATABLE) != 0, e.animatable);
        EXPECT_EQ(p.local_name, 0);
        // Every parameter routes its edits through the one shared accessor. This is why the effect
        // test below can cover every id through a single object.
        EXPECT_EQ(p.accessor, static_cast<PBAccessor*>(&tornadoAccessor));
        ASSERT_TRUE(p.has_ui);
        EXPECT_EQ(p.ui_map, e.map);
        EXPECT_EQ(p.ctrl_type, ControlOf(e.control));
        EXPECT_EQ(p.ctrl_IDs, e.controlIds);
        EXPECT_EQ(p.combo_items, e.items);
        // Floats and ints must carry a default and a range. Ints get an edit type and spinner
        // scale only when shown as spinners; combos have neither. Booleans default to on, and node
        // tables are variable-size and start empty.
        switch (e.type) {
            case expected::T::Float:
                EXPECT_EQ(p.def.f, static_cast<float>(e.def));
                ASSERT_TRUE(p.has_range);
                EXPECT_EQ(p.range_low.f, static_cast<float>(e.lo));
                EXPECT_EQ(p.range_high.f, static_cast<float>(e.hi));
                EXPECT_EQ(p.edit_type, EDITTYPE_FLOAT);
                EXPECT_EQ(p.spin_scale, static_cast<float>(e.step));
                break;
            case expected::T::Int:
                EXPECT_EQ(p.def.i, static_cast<int>(e.def));
                ASSERT_TRUE(p.has_range);
                EXPECT_EQ(p.range_low.i, static_cast<int>(e.lo));
                EXPECT_EQ(p.range_high.i, static_cast<int>(e.hi));
                if (e.control == expected::C::Spinner) {
                    EXPECT_EQ(p.edit_type, EDITTYPE_INT);
                    EXPECT_EQ(p.spin_scale, static_cast<float>(e.step));
                }
                break;
            case expected::T::Bool:
                EXPECT_EQ(p.def.i, TRUE);
                break;
            case expected::T::NodeTab:
                EXPECT_EQ(p.flags & P_VARIABLE_SIZE, P_VARIABLE_SIZE);
                EXPECT_EQ(p.tab_size, 0);
                break;
        }
    }
}

// The accessor's effect of every id, written from the product's rules rather than from the code.
ParamEditEffect ExpectedEffect(int id) {
    // Id 30 only marks a preset as pending, and id 102 alone makes the collider stale. Ids 100,
    // 101, 111–115, 120 and 130–147 have no effect, and every other id restarts. For example, id
    // 112 gives None, 116 gives Restart and 148 gives Restart.
    if (id == 30) return ParamEditEffect::PresetPending;
    if (id == 102) return ParamEditEffect::ColliderStale;
    if (id == 100 || id == 101 || (id >= 111 && id <= 115) || id == 120 || (id >= 130 && id <= 147))
        return ParamEditEffect::None;
    return ParamEditEffect::Restart;
}

// A snapshot of the four object flags an edit may change. Equality and printing let EXPECT_EQ
// compare snapshots and report them.
struct Flags {
    bool resetRequested, presetPending, colliderBuilt, colliderUploaded;
    bool operator==(const Flags& o) const {
        return resetRequested == o.resetRequested && presetPending == o.presetPending &&
               colliderBuilt == o.colliderBuilt && colliderUploaded == o.colliderUploaded;
    }
};
// Prints all four flags, so a failed comparison shows which flag differs.
std::ostream& operator<<(std::ostream& os, const Flags& f) {
    return os << "{reset " << f.resetRequested << ", preset " << f.presetPending << ", built " << f.colliderBuilt
              << ", uploaded " << f.colliderUploaded << "}";
}
// Copies the four flags out of the object in the same order as the struct.
Flags FlagsOf(const TornadoObj& o) { return {o.resetRequested, o.presetPending, o.colliderBuilt, o.colliderUploaded}; }
// Starts every check from one state: nothing pending, collider built and uploaded. From this state
// each of the four effects in AfterEffect leaves a different flag set, so a wrong effect cannot
// pass unnoticed.
void SetQuiet(TornadoObj& o) {
    o.resetRequested = false;
    o.presetPending = false;
    o.colliderBuilt = true;
    o.colliderUploaded = true;
}
// The flags expected after one edit from the quiet state. A collider-stale edit requests a reset
// and clears both collider flags, while a restart requests a reset but keeps the collider. None
// leaves the quiet state as it was.
Flags AfterEffect(ParamEditEffect e) {
    switch (e) {
        case ParamEditEffect::None: return {false, false, true, true};
        case ParamEditEffect::PresetPending: return {false, true, true, true};
        case ParamEditEffect::ColliderStale: return {true, false, false, false};
        case ParamEditEffect::Restart: return {true, false, true, true};
    }
    return {};
}

// Releases the object through DeleteThis instead of delete, so the unique_ptr frees it the way the
// host does.
struct ObjDeleter {
    void operator()(TornadoObj* o) const { o->DeleteThis(); }
};
using ObjPtr = std::unique_ptr<TornadoObj, ObjDeleter>;

// For every id this checks the id-to-effect mapping itself. It then checks the accessor's
// resulting flags twice: once calling Set directly, and once through a real SetValue on the block,
// which must reach the same accessor.
TEST(TornadoAccessor, EveryIdRaisesExactlyItsFlags) {
    ObjPtr obj(NewTornadoObj());
    ASSERT_TRUE(obj);
    ASSERT_NE(obj->pblock2, nullptr);
    for (const expected::Param& e : expected::Params()) {
        SCOPED_TRACE(e.name);
        ParamEditEffect want = ExpectedEffect(e.id);
        EXPECT_EQ(EffectOfParamEdit(static_cast<ParamID>(e.id)), want);

        // Called by the host directly...
        SetQuiet(*obj);
        // The value passed is 0. The expected flags depend only on the id.
        PB2Value v;
        v.i = 0;
        tornadoAccessor.Set(v, obj.get(), static_cast<ParamID>(e.id), 0, 0);
        EXPECT_EQ(FlagsOf(*obj), AfterEffect(want)) << "direct Set";

        // ...and through a real set of the value, as a spinner, a script or a preset would do it.
        if (e.type == expected::T::NodeTab) continue;
        SetQuiet(*obj);
        IParamBlock2* pb = obj->pblock2;
        // Floats and ints are set to the top of their range and booleans to 0, which differs from
        // their default of on. Each call therefore stores a real, in-range change.
        BOOL ok = e.type == expected::T::Float ? pb->SetValue(static_cast<ParamID>(e.id), 0, static_cast<float>(e.hi))
                                               : pb->SetValue(static_cast<ParamID>(e.id), 0, e.type == expected::T::Bool ? 0 : static_cast<int>(e.hi));
        EXPECT_TRUE(ok);
        EXPECT_EQ(FlagsOf(*obj), AfterEffect(want)) << "SetValue";
    }
}

// Every kind of table change raises the collider-stale flags. This holds for the targets table and
// equally for an id that is not a table, with any index and count.
TEST(TornadoAccessor, TableChangesRebuildTheColliderWhateverTheChange) {
    ObjPtr obj(NewTornadoObj());
    ASSERT_TRUE(obj);
    for (tab_changes change : {tab_insert, tab_append, tab_delete, tab_ref_deleted, tab_setcount, tab_sort}) {
        SetQuiet(*obj);
        tornadoAccessor.TabChanged(change, nullptr, obj.get(), pb_targets, 0, 1);
        EXPECT_EQ(FlagsOf(*obj), AfterEffect(ParamEditEffect::ColliderStale)) << change;
        // Neither the change code nor the id is looked at.
        SetQuiet(*obj);
        tornadoAccessor.TabChanged(change, nullptr, obj.get(), pb_seed, 3, 0);
        EXPECT_EQ(FlagsOf(*obj), AfterEffect(ParamEditEffect::ColliderStale)) << change;
    }
    // An owner that is not a tornado is left alone.
    PB2Value v;
    // Both calls get a null owner and have no expectations after them. The test passes as long as
    // neither call touches an object.
    tornadoAccessor.Set(v, nullptr, pb_seed, 0, 0);
    tornadoAccessor.TabChanged(tab_append, nullptr, nullptr, pb_targets, 0, 1);
}

}  // namespace

namespace {

// A new object must look exactly like the preset its combo box shows ("EF3 classic wedge").
TEST(ParamBlockDesc, DefaultsAreTheValuesOfTheDefaultPreset) {
    // The preset parameter defaults to the classic-wedge preset. Each value that preset sets must
    // equal the matching parameter's default. The one integer parameter is compared as an int and
    // all others as floats.
    EXPECT_EQ(tornadoParamBlockDesc.GetParamDef(pb_preset).def.i, kPresetClassicWedge);
    const std::vector<PresetValue> values = PresetValues(kPresetClassicWedge);
    // The count check makes a preset that gains or loses a value fail, instead of quietly
    // comparing fewer ids.
    EXPECT_EQ(values.size(), static_cast<size_t>(kPresetValueCount));
    for (const PresetValue& v : values) {
        const ParamDef& p = tornadoParamBlockDesc.GetParamDef(static_cast<ParamID>(v.id));
        if (v.id == kPresetIntParamId) {
            EXPECT_EQ(p.def.i, static_cast<int>(v.value)) << v.id;
        } else {
            EXPECT_EQ(p.def.f, v.value) << v.id;
        }
    }
}

}  // namespace
