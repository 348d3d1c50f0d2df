// TornadoObj::WriteCityImpacts: finds the sibling city's buildings, scans the animation range for the
// first frame the wind breaks each one, writes the impact file and refills the burst schedule.
#include "city/city_building.h"
#include "city/city_scan.h"
#include "city/collider.h"
#include "city/impact_file.h"
#include "city/impact_path.h"

#include "gpu/wind.h"
#include "shell/tornado_obj.h"
#include "shell/tornado_params.h"
#include "shell/wide_format.h"
#include "sim/param_translation.h"
#include "sim/sim_records.h"
#include "storm/worker_threads.h"

#include <inode.h>
#include <maxapi.h>
#include <maxscript/maxscript.h>

#include <algorithm>
#include <math.h>
#include <new>
#include <string>
#include <vector>

namespace {

const wchar_t kNoCity[] =
    L"There is no BrimwellCity in this scene. Create one (Create > Geometry > BrimwellFX > BrimwellCity), then "
    L"press this again.";
const wchar_t kNoBuildings[] =
    L"BrimwellCity made no building nodes. In the BrimwellCity panel press \"FLOOD THE CITY - step 1\" and answer "
    L"Yes to \"Arm the WHOLE city?\", then press this again.";
const wchar_t kUnsavedAddendum[] =
    L"\n\nTHE SCENE IS NOT SAVED YET. City looks for <scene name>_impact.txt beside the .max file: save the scene, "
    L"then press this button once more.";

// Debris colour of a broken building: red 0x90 in the low byte, green 0x85, blue 0x7A.
constexpr unsigned int kDebrisColour = 0xFF7A8590u;
// Frames whose vortex is filled before the workers sample them, so a long range needs little memory.
constexpr int32_t kFramesPerScan = 256;

// Asks each city to make its building nodes: one command per city node carrying only its numeric handle.
void AskCitiesForBuildings(const std::vector<INode*>& cities)
{
    for (INode* city : cities) {
        const std::wstring command = L"BrimwellCityTool.cityCommand (maxOps.getNodeByHandle " +
                                     std::to_wstring(static_cast<unsigned long long>(city->GetHandle())) + L") 46";
        ExecuteMAXScriptScript(command.c_str(), MAXScript::ScriptSource::NonEmbedded, TRUE, nullptr, TRUE);
    }
}

// The building nodes of the scene, asking the cities for them when there are none; false with the message
// when there still are none.
bool FindBuildings(std::vector<INode*>& nodes, std::wstring& message)
{
    INode* root = GetCOREInterface() ? GetCOREInterface()->GetRootNode() : nullptr;
    FindCityBuildingNodes(root, nodes);
    if (!nodes.empty()) return true;
    std::vector<INode*> cities;
    FindCityNodes(root, cities);
    AskCitiesForBuildings(cities);
    FindCityBuildingNodes(root, nodes);
    if (!nodes.empty()) return true;
    message = cities.empty() ? kNoCity : kNoBuildings;
    return false;
}

bool IsFiniteBox(const Box3& b)
{
    return isfinite(b.pmin.x) && isfinite(b.pmin.y) && isfinite(b.pmin.z) && isfinite(b.pmax.x) &&
           isfinite(b.pmax.y) && isfinite(b.pmax.z);
}

// World boxes in metres at t0. Nodes without an object, or whose object has no finite, non-empty box (no
// geometry), are dropped: sampling them would write nonsense.
std::vector<CityBuilding> TakeBoxes(const std::vector<INode*>& nodes, TimeValue t0, float unitsPerMetre)
{
    std::vector<CityBuilding> buildings;
    buildings.reserve(nodes.size());
    const float inv = 1.0f / unitsPerMetre;
    for (INode* node : nodes) {
        const ObjectState& os = node->EvalWorldState(t0, TRUE);
        if (!os.obj) continue;
        Box3 local;
        os.obj->GetDeformBBox(t0, local, nullptr, FALSE);
        if (local.IsEmpty() || !IsFiniteBox(local)) continue;
        const Matrix3 tm = node->GetObjectTM(t0);
        CityBuilding b;
        b.node = node;
        for (int i = 0; i < 8; ++i) b.worldBox += (local[i] * tm) * inv;
        if (b.worldBox.IsEmpty() || !IsFiniteBox(b.worldBox)) continue;
        buildings.push_back(b);
    }
    return buildings;
}

// Samples frames first ... last, a batch at a time: the vortex of each frame is filled here, on the host's
// thread, and the batch is sampled on the workers. Every frame's vortex starts from the defaults; the other
// records are filled only because the fill writes them, so one set serves every frame.
void ScanRange(TornadoObj& obj, INode* tornadoNode, int32_t first, int32_t last, int tpf, float threshold,
               std::vector<CityBuilding>& buildings)
{
    const gale::VortexParams defaultVortex = DefaultVortexParams();
    SimSettings sim = DefaultSimSettings();
    GridSettings grid = DefaultGridSettings();
    ViewSettings view = DefaultViewSettings();
    std::vector<CityScanFrame> batch;
    for (int64_t start = first; start <= last; start += kFramesPerScan) {
        const bool standing = std::any_of(buildings.begin(), buildings.end(),
                                          [](const CityBuilding& b) { return !b.broken; });
        if (!standing) return;
        const int64_t end = std::min<int64_t>(last, start + kFramesPerScan - 1);
        batch.clear();
        for (int64_t f = start; f <= end; ++f) {
            CityScanFrame frame{static_cast<int32_t>(f), defaultVortex};
            obj.FillSimRecords(static_cast<TimeValue>(f * tpf), tornadoNode, frame.vortex, sim, grid, view);
            batch.push_back(frame);
        }
        ScanCityFrames(buildings, batch.data(), batch.size(), threshold, gale::VortexWindAt, StormWorkerCount());
    }
}

// The file's text and the schedule it implies, one row and (with debris) one burst per building broken at
// frame 0 or later.
int BuildImpacts(const std::vector<CityBuilding>& buildings, float threshold, float debris, std::string& text,
                 std::vector<BurstEntry>& schedule)
{
    text = ImpactFileHeader(threshold);
    int rows = 0;
    for (const CityBuilding& b : buildings) {
        if (!b.broken || b.breakFrame < 0) continue;  // standing, or broken before frame 0: no row, no burst
        AppendImpactRow(text, b, static_cast<uint64_t>(b.node->GetHandle()), b.node->GetName());
        ++rows;
        if (!(debris > 0.0f)) continue;
        BurstEntry entry{};
        entry.frame = b.breakFrame;
        const Point3 centre = b.worldBox.Center();
        const Point3 half = b.worldBox.Width() * 0.5f;
        for (int k = 0; k < 3; ++k) {
            entry.burst.centre[k] = centre[k];
            entry.burst.halfExtent[k] = half[k];
        }
        entry.burst.count = debris;
        entry.burst.colour = kDebrisColour;
        schedule.push_back(entry);
    }
    return rows;
}

}  // namespace

bool TornadoObj::WriteCityImpacts(TimeValue t, INode* node, std::wstring& message)
{
    try {
        std::vector<INode*> nodes;
        if (!FindBuildings(nodes, message)) return false;

        Interface* ip = GetCOREInterface();
        const float unitsPerMetre = GetUnitsPerMetre(t);
        const float threshold = ParamAt(pblock2, pb_damageWind, t, 45.0f);
        const float debris = ParamAt(pblock2, pb_debrisPerBuilding, t, 4000.0f);
        const int tpf = GetTicksPerFrame();
        const Interval range = ip->GetAnimRange();
        const int32_t first = std::max(range.Start() / tpf, ParamAt(pblock2, pb_startFrame, t, 0));
        const int32_t last = range.End() / tpf;

        std::vector<CityBuilding> buildings = TakeBoxes(nodes, static_cast<TimeValue>(first * tpf), unitsPerMetre);
        ScanRange(*this, node, first, last, tpf, threshold, buildings);

        const std::wstring path = GetImpactFilePath();
        if (path.empty()) {
            message = L"No place to write the impact file.";
            return false;
        }
        const bool unsaved = ip->GetCurFilePath().Length() == 0;
        if (unsaved) CreateImpactFolder(path);

        std::string text;
        std::vector<BurstEntry> schedule;
        const int rows = BuildImpacts(buildings, threshold, debris, text, schedule);
        if (!WriteImpactFile(path, text)) {
            message = L"Could not write " + path;
            return false;
        }
        burstSchedule.swap(schedule);
        resetRequested = true;

        wchar_t summary[900];
        FormatWide(summary, 900,
                   L"%d of %d buildings break (frames %d-%d).\nWrote %s\n\nPlay the timeline: BrimwellCity breaks them "
                   L"and the tornado throws their debris.%s",
                   rows, static_cast<int>(buildings.size()), first, last, path.c_str(),
                   unsaved ? kUnsavedAddendum : L"");
        message = summary;
        return true;
    } catch (const std::bad_alloc&) {
        message = L"City destruction: out of memory; nothing was written.";
        return false;
    }
}
