// Shared test scene for the driver and viewport tests: a tornado object in a node of the stand-in host's
// scene, on a clean CPU runtime, at 30 frames per second in metres, with a small particle load and the
// storm cloud and lightning switched off.
#pragma once

#include "shell/tornado_obj.h"
#include "shell/tornado_params.h"

#include <bwt/render_device.h>
#include <bwt/sdk_host.h>
#include <cpurt_control.h>
#include <inode.h>
#include <iparamb2.h>
#include <maxapi.h>
#include <units.h>

#include <gtest/gtest.h>

// Test scenes run rings of a few thousand slots and samples of a few hundred points, below the smallest
// counts an artist may set. The object holds every parameter it reads within the range the descriptor
// declares, so the test scenes lower those two minimums (per test process; the maximums stay).
inline void AllowTestSizedLoads(IParamBlock2* pb)
{
    ParamBlockDesc2* desc = pb->GetDesc();
    desc->GetParamDef(pb_particlesM).range_low.f = 0.0001f;
    desc->GetParamDef(pb_viewportPointsM).range_low.f = 0.0001f;
}

// Resets the host and the CPU runtime, creates the object and its node. `obj` is set even when the
// node cannot be made, so callers can check both.
inline INode* MakeTornadoScene(float particlesM, float viewportPointsM, TornadoObj*& obj)
{
    bwt::sdk::ResetHostState();
    cpurt::Reset();
    SetFrameRate(30);
    SetTicksPerFrame(160);
    SetSystemUnitInfo(UNITS_METERS, 1.0f);
    obj = new TornadoObj();
    IParamBlock2* pb = obj->pblock2;
    if (!pb) return nullptr;
    AllowTestSizedLoads(pb);
    pb->SetValue(pb_particlesM, 0, particlesM);
    pb->SetValue(pb_viewportPointsM, 0, viewportPointsM);
    pb->SetValue(pb_stormCloud, 0, 0);
    pb->SetValue(pb_lightning, 0, 0);
    return GetCOREInterface()->CreateObjectNode(obj);
}

// One viewport redraw of the object through node n (null allowed) at t: the items it submitted.
inline bwt::sdk::RenderItemList RedrawItems(TornadoObj* obj, TimeValue t, INode* n)
{
    bwt::sdk::RenderItemList items;
    MaxSDK::Graphics::UpdateDisplayContext dctx(t);
    MaxSDK::Graphics::UpdateNodeContext nctx(n);
    EXPECT_TRUE(obj->UpdatePerNodeItems(dctx, nctx, items));
    return items;
}
