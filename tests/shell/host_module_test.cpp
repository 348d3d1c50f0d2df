// The built module in the headless host: loaded and registered, a tornado created with one click, its ten
// rollouts shown with every control, every parameter set and read, cloned, and a scene with a burst schedule
// saved and loaded again without the accessor being called.
#include "expected_params.h"

#include "shell/tornado_obj.h"  // member layout only: every call goes through the module's virtual functions

#include <bwt/module_loader.h>
#include <bwt/scene_file.h>
#include <bwt/sdk_host.h>
#include <bwt/win32_host.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

using bwt::sdk::GetCore;

// A viewport whose SnapPoint hands back the click's pixel coordinates unchanged as a world point
// with z 0. A click at (30, 40) must therefore leave the creation transform at (30, 40, 0), as
// checked after the two clicks.
class ClickView : public ViewExp {
public:
    bool IsAlive() const override { return true; }
    Point3 SnapPoint(const IPoint2& in, IPoint2& out, Matrix3*, DWORD) override {
        out = in;
        return Point3(static_cast<float>(in.x), static_cast<float>(in.y), 0.0f);
    }
    GraphicsWindow* getGW() override { return nullptr; }
    void GetAffineTM(Matrix3& tm) override { tm.IdentityMatrix(); }
    BOOL IsPerspView() override { return TRUE; }
    float GetFOV() override { return 1.0f; }
};

// Each test starts from a reset host and Win32 state and loads the built module fresh. A failed
// load stops the test in SetUp and shows the loader's error text.
class HostModule : public ::testing::Test {
protected:
    void SetUp() override {
        bwt::sdk::ResetHostState();
        bwt::win32::ResetWin32State();
        std::string error;
        ASSERT_TRUE(bwt::host::LoadModule(BWT_MODULE_PATH, "", module_, error)) << error;
    }
    void TearDown() override {
        bwt::sdk::ResetHostState();  // the module's objects go before the module
        // The module is unloaded only when the load produced a handle, because SetUp can fail
        // before it does.
        if (module_.handle) bwt::host::UnloadModule(module_);
    }
    bwt::host::LoadedModule module_;
};

// Builds one schedule entry with a fixed box and colour, where only frame and particle count vary.
// e{} starts every field at zero, so two calls with the same arguments give equal entries, which
// the memcmp checks after cloning and loading rely on.
BurstEntry Entry(int32_t frame, float count) {
    BurstEntry e{};
    e.frame = frame;
    e.burst.centre[0] = 10.5f;
    e.burst.centre[1] = -3.0f;
    e.burst.centre[2] = 2.0f;
    e.burst.halfExtent[0] = e.burst.halfExtent[1] = e.burst.halfExtent[2] = 4.0f;
    e.burst.count = count;
    e.burst.colour = 0xFF2040C0u;
    return e;
}

// The steps run in order on one object: create, place, open the UI and set parameters, close it,
// add a schedule, clone, save both nodes, reset, load.
TEST_F(HostModule, CreateShowEditCloneSaveAndLoadATornado) {
    // Listed as the host lists it.
    ASSERT_EQ(module_.classes.size(), 1u);
    ClassDesc* cd = module_.classes[0];
    EXPECT_EQ(module_.description, L"BrimwellTornado - GPU tornado by BrimwellFX");
    EXPECT_STREQ(cd->ClassName(), L"BrimwellTornado");
    EXPECT_STREQ(cd->Category(), L"BrimwellFX");
    EXPECT_EQ(bwt::sdk::FindClassByName(L"BrimwellTornado"), cd);

    // One click places it.
    auto* obj = static_cast<TornadoObj*>(cd->Create(FALSE));
    ASSERT_NE(obj, nullptr);
    ClickView view;
    Matrix3 tm;
    CreateMouseCallBack* cb = obj->GetCreateMouseCallBack();
    // The first MOUSE_POINT (point 0) places the object and continues. The second (point 1) ends
    // creation, so one click is all it takes.
    EXPECT_EQ(cb->proc(&view, MOUSE_POINT, 0, 0, IPoint2(30, 40), tm), CREATE_CONTINUE);
    EXPECT_EQ(cb->proc(&view, MOUSE_POINT, 1, 0, IPoint2(30, 40), tm), CREATE_STOP);
    EXPECT_EQ(tm.GetTrans(), Point3(30.0f, 40.0f, 0.0f));
    // The object needs a scene node for SaveScene to write it.
    bwt::sdk::SceneNode* node = GetCore().GetScene().CreateNode(obj, L"Tornado001");
    node->SetNodeTM(0, tm);

    // Ten rollouts with every control, and the About rollout.
    obj->BeginEditParams(&GetCore(), BEGIN_EDIT_CREATE, nullptr);
    const auto& pages = GetCore().RollupPages();
    // Eleven pages: ten parameter rollouts compared in order against the expected dialog ids, then
    // the About rollout last, which has no entry in that table.
    ASSERT_EQ(pages.size(), 11u);
    for (size_t i = 0; i < 10; ++i)
        EXPECT_EQ(bwt::win32::DialogTemplateId(pages[i].hwnd), expected::Rollouts()[i].dialog) << i;
    size_t controls = 0;
    for (const auto& page : pages) controls += bwt::win32::ListControls(page.hwnd).size();
    // A lower bound only: the total number of controls across all eleven pages must exceed 164, so
    // the exact count is not pinned.
    EXPECT_GT(controls, 82u * 2);

    // Every parameter set and read back.
    IParamBlock2* pb = obj->pblock2;
    ASSERT_NE(pb, nullptr);
    // Floats are set to their lower bound, ints to their upper bound and bools to FALSE, each read
    // back by the same ParamID. NodeTab entries are skipped. The load check at the end expects
    // exactly these values.
    for (const expected::Param& e : expected::Params()) {
        ParamID id = static_cast<ParamID>(e.id);
        if (e.type == expected::T::Float) {
            ASSERT_TRUE(pb->SetValue(id, 0, static_cast<float>(e.lo)));
            EXPECT_EQ(pb->GetFloat(id), static_cast<float>(e.lo)) << e.name;
        } else if (e.type == expected::T::Int) {
            ASSERT_TRUE(pb->SetValue(id, 0, static_cast<int>(e.hi)));
            EXPECT_EQ(pb->GetInt(id), static_cast<int>(e.hi)) << e.name;
        } else if (e.type == expected::T::Bool) {
            ASSERT_TRUE(pb->SetValue(id, 0, FALSE));
            EXPECT_EQ(pb->GetInt(id), FALSE) << e.name;
        }
    }
    obj->EndEditParams(&GetCore(), END_EDIT_REMOVEUI, nullptr);
    // Closing the UI leaves presetPending raised. The loaded objects must have it clear, which is
    // how the end of the test shows that loading did not call the accessor.
    EXPECT_TRUE(obj->presetPending);

    // The schedule the city destruction would have made.
    obj->burstSchedule = {Entry(12, 500.0f), Entry(30, 2.5f)};

    // Cloned: equal values and schedule, own block.
    RemapDir& remap = NewRemapDir();
    auto* copy = static_cast<TornadoObj*>(obj->Clone(remap));
    // The remap directory is released right after Clone, before the copy is checked.
    remap.DeleteThis();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->pblock2, pb);
    for (const expected::Param& e : expected::Params()) {
        ParamID id = static_cast<ParamID>(e.id);
        if (e.type == expected::T::Float) {
            EXPECT_EQ(copy->pblock2->GetFloat(id), pb->GetFloat(id)) << e.name;
        } else if (e.type != expected::T::NodeTab) {
            EXPECT_EQ(copy->pblock2->GetInt(id), pb->GetInt(id)) << e.name;
        }
    }
    ASSERT_EQ(copy->burstSchedule.size(), 2u);
    // The 72 bytes are two 36-byte entries, the same entry size the object tests use (4 + 108 for
    // three entries).
    EXPECT_EQ(std::memcmp(copy->burstSchedule.data(), obj->burstSchedule.data(), 72), 0);
    GetCore().GetScene().CreateNode(copy, L"Tornado002");

    // Saved and loaded again: values and schedule come back, and no accessor call raised a flag.
    std::string path = (std::filesystem::temp_directory_path() / "bwt_shell_host_scene.max").string();
    std::string error;
    ASSERT_TRUE(bwt::host::SaveScene(path, error)) << error;
    // Resetting empties the scene, so nodes found by name afterwards can only come from the file.
    GetCore().ResetScene();
    ASSERT_TRUE(bwt::host::LoadScene(path, error)) << error;
    std::remove(path.c_str());

    // The clone holds copies of the original's values, so both nodes are checked against the same
    // expected values.
    for (const wchar_t* name : {L"Tornado001", L"Tornado002"}) {
        SCOPED_TRACE(bwt::win32::WideToUtf8(name));
        bwt::sdk::SceneNode* loadedNode = GetCore().GetScene().FindByName(name);
        ASSERT_NE(loadedNode, nullptr);
        // The class-name check below confirms that the base object reached through the node is the
        // tornado class.
        auto* loaded = static_cast<TornadoObj*>(loadedNode->GetObjectRef()->FindBaseObject());
        ASSERT_NE(loaded, nullptr);
        MSTR cls;
        loaded->GetClassName(cls);
        EXPECT_EQ(cls.str(), L"BrimwellTornado");
        ASSERT_EQ(loaded->burstSchedule.size(), 2u);
        BurstEntry want[2] = {Entry(12, 500.0f), Entry(30, 2.5f)};
        EXPECT_EQ(std::memcmp(loaded->burstSchedule.data(), want, sizeof(want)), 0);
        EXPECT_FALSE(loaded->presetPending) << "loading called the accessor";
        // A loaded object comes back like a fresh one: reset requested and status "Ready.".
        EXPECT_TRUE(loaded->resetRequested);
        EXPECT_EQ(loaded->simStatus, L"Ready.");
        // The expected values come from the table, not from the original block: floats at lo, ints
        // at hi, bools FALSE, matching what was set before saving.
        for (const expected::Param& e : expected::Params()) {
            ParamID id = static_cast<ParamID>(e.id);
            if (e.type == expected::T::Float) {
                EXPECT_EQ(loaded->pblock2->GetFloat(id), static_cast<float>(e.lo)) << e.name;
            } else if (e.type == expected::T::Int) {
                EXPECT_EQ(loaded->pblock2->GetInt(id), static_cast<int>(e.hi)) << e.name;
            } else if (e.type == expected::T::Bool) {
                EXPECT_EQ(loaded->pblock2->GetInt(id), FALSE) << e.name;
            }
        }
    }
}

}  // namespace
