// Test scene for the export driver and the bridge: the driver's scene with a small tornado (8 m core,
// 60 m cloud base, volumeRes 16), frames 0 to 3, and a scratch folder for its files.
#pragma once

#include "export_test_util.h"
#include "sim/sim_scene.h"

#include <bwt/win32_host.h>
#include <windows.h>

#include <string>

class ExportScene : public SimScene {
protected:
    void SetUp() override
    {
        SimScene::SetUp();
        SetFloat(pb_coreRadius, 8.0f);
        SetFloat(pb_cloudBase, 60.0f);
        SetInt(pb_volumeRes, 16);
        SetRange(0, 3);
    }
    void TearDown() override
    {
        bwt::win32::SetKeyDown(VK_ESCAPE, false);
        SimScene::TearDown();
    }

    static void SetRange(int first, int last)
    {
        bwt::sdk::GetCore().SetAnimRange(Interval(first * GetTicksPerFrame(), last * GetTicksPerFrame()));
    }

    // A light storm cloud (few points, a small radius, a thin layer) so frames with the cloud stay quick.
    void LightStormCloud()
    {
        SetInt(pb_stormCloud, 1);
        SetFloat(pb_stormPointsM, 0.01f);
        SetFloat(pb_stormRadius, 300.0f);
        SetFloat(pb_stormDepth, 100.0f);
    }

    std::wstring Path(const std::string& name) const { return export_test::Wide(dir.Path(name)); }

    export_test::TempDir dir;
};
