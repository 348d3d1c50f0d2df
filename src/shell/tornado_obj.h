// TornadoObj: the procedural tornado object, the one class of the plug-in, with every member the subsystems share.
#pragma once

#include <max.h>
#include <iparamb2.h>
#include <simpobj.h>
#include <Graphics/IObjectDisplay2.h>

#include "shell/burst_entry.h"
#include "shell/tornado_params.h"
#include "sim/frame_cache.h"
#include "sim/sim_records.h"
#include "storm/storm_cloud.h"

#include <climits>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

struct GpuSim;     // the GPU simulation context, reached only through the GPU host functions
class PointItem;   // a coloured point or line list render item

// The class identity shown in the Create panel and stored in scenes.
#define TORNADO_CLASS_ID Class_ID(0x5e2c1c01, 0x2b8e41d7)
#define TORNADO_CLASS_NAME _M("BrimwellTornado")
#define TORNADO_CATEGORY _M("BrimwellFX")

class TornadoObj : public SimpleObject2, public MaxSDK::Graphics::IObjectDisplay2 {
public:
    // Builds the object with its initial values and lets the class descriptor make its parameter block.
    TornadoObj();
    // Releases the render items, destroys the GPU context, then the caches.
    ~TornadoObj() override;

    // ---- State shared by the subsystems (declaration order is the destruction order's reverse) ----------
    GpuSim* gpuSim = nullptr;                 // owned; created by the driver, destroyed here
    int32_t gpuSimParticleCount = 0;          // particle count gpuSim was created with
    bool resetRequested = true;               // restart from the start frame at the next simulation request
    int32_t lastSimFrame = INT_MIN;           // last frame stepped on the GPU; INT_MIN = nothing simulated
    std::map<int32_t, CachedFrame> frameCache;  // viewport samples by frame
    std::deque<int32_t> cacheOrder;           // frames in the order they were cached (eviction order)
    uint64_t cacheBytes = 0;                  // bytes held by frameCache
    std::vector<BurstEntry> burstSchedule;    // debris bursts due at given frames; saved with the scene
    std::vector<float> colliderHeights;       // terrain heights in metres, row-major; -1e30 = no terrain
    int32_t colliderNx = 0;                   // collider cells along x
    int32_t colliderNy = 0;                   // collider cells along y
    float colliderOriginX = 0.0f;             // world x of the first cell corner, metres
    float colliderOriginY = 0.0f;             // world y of the first cell corner, metres
    float colliderCellSize = 1.0f;            // collider cell size, metres
    bool colliderBuilt = false;               // the grid reflects the current targets and cell size
    bool colliderUploaded = false;            // the grid has been handed to gpuSim
    bool presetPending = false;               // the preset changed and must be applied
    std::wstring simStatus = L"Ready.";       // Simulation rollout status text
    std::wstring colliderStatus;              // City and Collision rollout status text
    std::wstring exportStatus;                // Export rollout status text
    bool busy = false;                        // a simulation request is running
    // Held (tried, never waited for) by every operation on the simulation state: simulation requests,
    // viewport updates, exports and bridge frames. One arriving from another thread while it is held is
    // refused; nested calls on the holding thread get through and are refused by busy or framesBusy.
    std::recursive_mutex operationLock;
    bool framesBusy = false;                  // an export or a bridge frame request is running
    StormCloudCache stormCloudCache;          // generated storm-cloud points
    INode* lastDisplayNode = nullptr;         // node of the last per-node display update (not owned)
    PointItem* iconItem = nullptr;            // render items, one reference held each
    PointItem* outlineItem = nullptr;
    PointItem* particleItem = nullptr;
    PointItem* stormItem = nullptr;
    PointItem* lightningItem = nullptr;
    uint64_t displayHash = 0;                 // key of the last particle-item rebuild
    int32_t displayedFrame = INT_MIN;         // frame shown by particleItem

    // ---- The object frame -------------------------------------------------------------------------------
    BaseInterface* GetInterface(Interface_ID id) override;
    void* GetInterface(ULONG id) override { return SimpleObject2::GetInterface(id); }
    void DeleteThis() override;
    void GetClassName(MSTR& s, bool localized = true) const override;
    Class_ID ClassID() override { return TORNADO_CLASS_ID; }
    void BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev = nullptr) override;
    void EndEditParams(IObjParam* ip, ULONG flags, Animatable* next = nullptr) override;
    IOResult Save(ISave* isave) override;
    IOResult Load(ILoad* iload) override;
    RefTargetHandle Clone(RemapDir& remap) override;
    CreateMouseCallBack* GetCreateMouseCallBack() override;
    const MCHAR* GetObjectName(bool localized = true) const override;
    void InvalidateUI() override;

    // ---- Viewport and render (the display code defines these) -------------------------------------------
    unsigned long GetObjectDisplayRequirement() const override;
    bool PrepareDisplay(const MaxSDK::Graphics::UpdateDisplayContext& prepareDisplayContext) override;
    bool UpdatePerNodeItems(const MaxSDK::Graphics::UpdateDisplayContext& updateDisplayContext,
                            MaxSDK::Graphics::UpdateNodeContext& nodeContext,
                            MaxSDK::Graphics::IRenderItemContainer& targetRenderItemContainer) override;
    int HitTest(TimeValue t, INode* inode, int type, int crossing, int flags, IPoint2* p, ViewExp* vpt) override;
    void GetWorldBoundBox(TimeValue t, INode* inode, ViewExp* vp, Box3& box) override;
    void GetLocalBoundBox(TimeValue t, INode* inode, ViewExp* vp, Box3& box) override;
    void BuildMesh(TimeValue t) override;
    // The logoSize parameter at t (1 without a parameter block); callers clamp it themselves.
    float GetLogoSize(TimeValue t);

    // Copies the three status texts into the status controls of the open rollouts.
    void UpdateStatusTexts();

    // ---- Operations of the simulation, collider, city and export code (defined there) -------------------
    bool Simulate(TimeValue t, INode* node, bool interactive);
    void CacheFrame(int32_t frame, CachedFrame&& data, bool keep);
    void ApplyPreset(TimeValue t);
    float GetUnitsPerMetre(TimeValue t);
    void FillSimRecords(TimeValue t, INode* node, gale::VortexParams& vp, SimSettings& sim, GridSettings& grid,
                        ViewSettings& view);
    void ReadStormSettings(TimeValue t, StormSettings& storm);
    bool BuildCollider(TimeValue t, std::wstring& message);
    bool WriteCityImpacts(TimeValue t, INode* node, std::wstring& message);
    bool ExportFrames(bool volume, const std::wstring& path, std::wstring& message);
    std::wstring GetInfoText();
};

// The scene node that holds the object (root first, then depth first in child order; base objects under
// modifiers count), or null. With the object instanced in several nodes the first one met is used everywhere.
INode* FindNodeForObject(TornadoObj* object);
// True when a walk of the scene meets node and it holds the object; node is compared, never read, until
// the walk has found it, so a pointer to a node deleted since is safe to ask about.
bool SceneNodeHoldsObject(INode* node, TornadoObj* object);
// The first node at or below node that holds the object, or null.
INode* FindNodeInSubtree(INode* node, TornadoObj* object);
