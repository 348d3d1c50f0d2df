// Test scene for the driver: a tornado object in a node of the stand-in host's scene, with small
// particle counts, position keys and a clean CPU runtime.
#pragma once

#include "common/tornado_scene.h"
#include "shell/tornado_obj.h"

#include <maxapi.h>
#include <inode.h>
#include <units.h>

#include <cuda_runtime.h>
#include <cpurt_control.h>
#include <bwt/sdk_host.h>

#include <gtest/gtest.h>

class SimScene : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A ring of 4,000 slots and samples of at most 1,000 points.
        node = MakeTornadoScene(0.004f, 0.001f, obj);
        ASSERT_NE(obj->pblock2, nullptr);
        pb = obj->pblock2;
        ASSERT_NE(node, nullptr);
    }

    // The scene owns the node and, through it, the object: resetting the host deletes both, and with the
    // object its GPU context, so no device allocation may stay behind.
    void TearDown() override
    {
        bwt::sdk::ResetHostState();
        EXPECT_TRUE(cpurt::Live().empty()) << "device memory left after the object was deleted";
        cpurt::Reset();
    }

    void SetFloat(ParamID id, float v) { pb->SetValue(id, 0, v); }
    void SetInt(ParamID id, int v) { pb->SetValue(id, 0, v); }

    static TimeValue Frame(int f) { return static_cast<TimeValue>(f) * GetTicksPerFrame(); }

    // Places the node at p (scene units) at time t; with keys, the node is animated between them.
    void PlaceNode(TimeValue t, const Point3& p, bool key = true)
    {
        Matrix3 tm;
        tm.SetTrans(p);
        if (key) AnimateOn();
        node->SetNodeTM(t, tm);
        if (key) AnimateOff();
    }

    TornadoObj* obj = nullptr;
    IParamBlock2* pb = nullptr;
    INode* node = nullptr;
};
