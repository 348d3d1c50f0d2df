// Test scene for the export driver and the bridge: a small tornado (8 m core, 60 m cloud base, a few
// thousand particles) in a node of the stand-in host's scene, on a clean CPU runtime, with a scratch
// folder for its files.
#pragma once

#include "common/tornado_scene.h"
#include "export_test_util.h"
#include "shell/tornado_obj.h"
#include "shell/tornado_params.h"

#include <bwt/sdk_host.h>
#include <bwt/win32_host.h>
#include <cpurt_control.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

class ExportScene : public ::testing::Test {
protected:
    void SetUp() override
    {
        node = MakeTornadoScene(0.004f, 0.001f, obj);
        ASSERT_NE(obj->pblock2, nullptr);
        ASSERT_NE(node, nullptr);
        pb = obj->pblock2;
        pb->SetValue(pb_coreRadius, 0, 8.0f);
        pb->SetValue(pb_cloudBase, 0, 60.0f);
        pb->SetValue(pb_volumeRes, 0, 16);
        SetRange(0, 3);
    }

    // The scene owns the node and the object: resetting the host deletes both, and with the object its
    // GPU context, so no device allocation may stay behind.
    void TearDown() override
    {
        bwt::win32::SetKeyDown(VK_ESCAPE, false);
        bwt::sdk::ResetHostState();
        EXPECT_TRUE(cpurt::Live().empty()) << "device memory left after the object was deleted";
        cpurt::Reset();
    }

    static void SetRange(int first, int last)
    {
        bwt::sdk::GetCore().SetAnimRange(Interval(first * GetTicksPerFrame(), last * GetTicksPerFrame()));
    }
    static TimeValue Frame(int f) { return static_cast<TimeValue>(f) * GetTicksPerFrame(); }

    // A light storm cloud (few points, a small radius, a thin layer) so frames with the cloud stay quick.
    void LightStormCloud()
    {
        pb->SetValue(pb_stormCloud, 0, 1);
        pb->SetValue(pb_stormPointsM, 0, 0.01f);
        pb->SetValue(pb_stormRadius, 0, 300.0f);
        pb->SetValue(pb_stormDepth, 0, 100.0f);
    }

    std::wstring Path(const std::string& name) const { return export_test::Wide(dir.Path(name)); }

    TornadoObj* obj = nullptr;
    IParamBlock2* pb = nullptr;
    INode* node = nullptr;
    export_test::TempDir dir;
};
