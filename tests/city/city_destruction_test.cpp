// The city button's operation in a stand-in scene: a small city whose buildings the city stand-in makes, a
// tornado keyed across it, the impact file beside the scene, the burst schedule, every failure message, the
// foreign file's backup, the per-user folder, and the schedule's way through a saved scene into the debris.
#include "city/impact_path.h"

#include "common/text_file.h"
#include "common/tornado_scene.h"
#include "export/export_test_util.h"
#include "gpu/gpu_sim.h"
#include "shell/tornado_obj.h"
#include "shell/tornado_params.h"

#include <bwt/sdk_host.h>
#include <bwt/win32_host.h>
#include <cpurt_control.h>
#include <inode.h>
#include <maxapi.h>
#include <triobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

using export_test::FileSizeLimit;
using export_test::TempDir;
using export_test::Wide;
using export_test::WriteText;

// The failure cases compare the whole message to these arrays with EXPECT_EQ, so each must stay
// word for word what WriteCityImpacts puts into the message.
const wchar_t kNoCity[] =
    L"There is no BrimwellCity in this scene. Create one (Create > Geometry > BrimwellFX > BrimwellCity), then "
    L"press this again.";
// Expected both for one city and for two cities that make no buildings; those cases expect one and
// two city commands, so every city in the scene is asked before this message is chosen.
const wchar_t kNoBuildings[] =
    L"BrimwellCity made no building nodes. In the BrimwellCity panel press \"FLOOD THE CITY - step 1\" and answer "
    L"Yes to \"Arm the WHOLE city?\", then press this again.";
// Follows the "Wrote <path>" line of every successful run; the golden test expects the message to
// end here for a saved scene.
const wchar_t kPlay[] = L"\n\nPlay the timeline: BrimwellCity breaks them and the tornado throws their debris.";
// Appended after kPlay only when the scene has no file path and the file went to the per-user
// folder.
const wchar_t kUnsaved[] =
    L"\n\nTHE SCENE IS NOT SAVED YET. City looks for <scene name>_impact.txt beside the .max file: save the scene, "
    L"then press this button once more.";

// Sets or removes LOCALAPPDATA for one test and restores it afterwards.
class LocalAppData {
public:
    // Starts every test with LOCALAPPDATA unset, whatever the machine has, so the path cases see
    // only what the test itself sets.
    LocalAppData()
    {
        // getenv also returns non-null for a variable set to an empty string, so old_ then holds
        // "" and the destructor restores it as empty rather than removing it.
        if (const char* v = std::getenv("LOCALAPPDATA")) old_ = v;
        unsetenv("LOCALAPPDATA");
    }
    ~LocalAppData()
    {
        // Restoring here keeps one test's Set or unsetenv from reaching the next test.
        if (old_) setenv("LOCALAPPDATA", old_->c_str(), 1);
        else unsetenv("LOCALAPPDATA");
    }
    // An empty v leaves the variable present but empty; the failure cases expect that to behave
    // like a missing one.
    void Set(const std::string& v) { setenv("LOCALAPPDATA", v.c_str(), 1); }

private:
    std::optional<std::string> old_;
};

class CityScene : public ::testing::Test {
protected:
    // Keys the tornado from (-500, 0) at frame 0 to (300, 20) at frame 60 over a 0–60 range and
    // saves the scene as city.max, so the impact file is city_impact.txt in the scratch folder.
    void SetUp() override
    {
        node = MakeTornadoScene(0.004f, 0.001f, obj);
        ASSERT_NE(node, nullptr);
        pb = obj->pblock2;
        // The range is in the same units Key uses, 160 per frame.
        bwt::sdk::GetCore().SetAnimRange(Interval(0, 60 * 160));
        Key(0, -500.0f, 0.0f);
        Key(60, 300.0f, 20.0f);
        SaveAs("city.max");
        // Drains the script log so a test's counts include only the runs its own Press makes.
        bwt::sdk::TakeScriptRuns();
    }
    void TearDown() override
    {
        // Clearing the file path and resetting the host and cpurt state keeps one test's scene,
        // path and script log out of the next.
        bwt::sdk::GetCore().SetCurFilePath(L"");
        bwt::sdk::ResetHostState();
        cpurt::Reset();
    }

public:
    void Key(int frame, float x, float y)
    {
        // Frames become time by multiplying by 160; z stays 0 for every key.
        static_cast<bwt::sdk::SceneNode*>(node)->SetPositionKey(frame * 160, Point3(x, y, 0.0f));
    }
    // The scene's file is `name` in the scratch folder (empty: never saved).
    void SaveAs(const std::string& name)
    {
        // The path is joined under the scratch folder without creating anything, so
        // "gone/city.max" names a folder that does not exist.
        bwt::sdk::GetCore().SetCurFilePath(name.empty() ? L"" : Wide(dir.Path(name)));
    }
    // A BrimwellCity of nx x ny buildings of 20 x 20 m, 30 m high at most, `spacing` apart around the origin.
    INode* AddCity(int nx, int ny, float spacing)
    {
        // The node is named Town, which gives the Town_Bldg000 ... names in the golden file; the
        // 20 m footprint is why each burst's x and y half extent is 10.
        return bwt::sdk::GetCore().GetScene().CreateNode(bwt::sdk::CreateCityObject(nx, ny, spacing, 20.0f, 30.0f),
                                                         L"Town");
    }
    bool Press()
    {
        // Clearing first keeps a message from an earlier Press from passing a check.
        message.clear();
        return obj->WriteCityImpacts(0, node, message);
    }
    // A schedule and flag that only a successful run may change.
    void MarkSchedule()
    {
        // A success replaces this one-entry schedule (frame 999) and sets resetRequested, so any
        // failure that touched either shows up in ExpectScheduleUntouched.
        BurstEntry e{};
        e.frame = 999;
        obj->burstSchedule.assign(1, e);
        obj->resetRequested = false;
    }
    void ExpectScheduleUntouched()
    {
        // ASSERT rather than EXPECT, so an emptied schedule stops the check before [0] is read.
        ASSERT_EQ(obj->burstSchedule.size(), 1u);
        EXPECT_EQ(obj->burstSchedule[0].frame, 999);
        EXPECT_FALSE(obj->resetRequested);
    }

    TempDir dir;
    LocalAppData localAppData;
    TornadoObj* obj = nullptr;
    IParamBlock2* pb = nullptr;
    INode* node = nullptr;
    std::wstring message;
};

// The height of a building the city stand-in made.
float BoxHeightOf(INode* building)
{
    Box3 box;
    // The z extent at time 0; the golden test expects each burst's z centre and z half extent to
    // be half of it.
    building->EvalWorldState(0).obj->GetDeformBBox(0, box, nullptr, FALSE);
    return box.pmax.z - box.pmin.z;
}

// Every written file starts with these three lines; rfind(kHeader, 0) == 0 is the starts-with test
// used below, and a file's newline count is 3 plus its rows.
const char kHeader[] =
    "# BRWIMPACT 1\n"
    "# written by BrimwellTornado 1.0.5: the first frame the tornado's wind passed 45.0 m/s at each building\n"
    "# frame\thandle\tmag\tix\tiy\tiz\tcontacts\tname\n";

TEST_F(CityScene, GoldenFileForATornadoCrossingASmallCity)
{
    // Twelve buildings 120 m apart; the track runs near y = 0, so the two nearer rows break and
    // the message reports 8 of 12.
    INode* city = AddCity(4, 3, 120.0f);
    MarkSchedule();
    ASSERT_TRUE(Press()) << bwt::win32::WideToUtf8(message);

    // The city was asked once for its buildings, by its handle alone.
    const std::vector<bwt::sdk::ScriptRun> runs = bwt::sdk::TakeScriptRuns();
    // One run for one city: the buildings are fetched by a single command that names the city by
    // its handle.
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].script, L"BrimwellCityTool.cityCommand (maxOps.getNodeByHandle " +
                                  std::to_wstring(city->GetHandle()) + L") 46");
    EXPECT_EQ(runs[0].source, 2);
    EXPECT_TRUE(runs[0].quiet);
    EXPECT_TRUE(runs[0].ok);

    // The two rows nearer the track break, west first; the far row (y = 120 m) stands.
    const std::string expected = std::string(kHeader) +
                                 "13\t3\t896.0886\t0.8530\t0.5218\t0.0000\t47\tTown_Bldg000\n"
                                 "21\t4\t817.0362\t0.8711\t0.4911\t0.0000\t45\tTown_Bldg001\n"
                                 "31\t5\t896.9274\t0.8677\t0.4971\t0.0000\t47\tTown_Bldg002\n"
                                 "40\t6\t876.0280\t0.8684\t0.4959\t0.0000\t46\tTown_Bldg003\n"
                                 "13\t7\t821.1702\t0.5926\t0.8055\t0.0021\t45\tTown_Bldg004\n"
                                 "22\t8\t817.9760\t0.5939\t0.8045\t0.0016\t45\tTown_Bldg005\n"
                                 "31\t9\t817.3695\t0.5968\t0.8024\t0.0012\t45\tTown_Bldg006\n"
                                 "40\t10\t880.2734\t0.6276\t0.7785\t0.0019\t46\tTown_Bldg007\n";
    // Rows follow building order, not frame order: frames run 13, 21, 31, 40 along the first row,
    // then 13, 22, 31, 40 along the second; handles 3 to 10 follow the buildings' creation.
    EXPECT_EQ(ReadText(dir.Path("city_impact.txt")), expected);
    // The frame range in the summary runs from the start frame to the end of the animation range.
    EXPECT_EQ(message, L"8 of 12 buildings break (frames 0-60).\nWrote " + Wide(dir.Path("city_impact.txt")) + kPlay);
    // The only entry is the impact file itself, so a write that goes through a temporary file must
    // rename or remove it.
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"city_impact.txt"}) << "no temporary file stays behind";

    // One burst per broken building, in building order, from its box at the break frame.
    const int frames[] = {13, 21, 31, 40, 13, 22, 31, 40};
    ASSERT_EQ(obj->burstSchedule.size(), 8u);
    for (size_t i = 0; i < 8; ++i) {
        const BurstEntry& e = obj->burstSchedule[i];
        INode* building = city->GetChildNode(static_cast<int>(i));
        // Burst i must come from child i at frame 0: x and y centre at its translation, z centre
        // and half extent at half its box height.
        const Point3 at = building->GetNodeTM(0).GetTrans();
        const float height = BoxHeightOf(building);
        EXPECT_EQ(e.frame, frames[i]) << i;
        EXPECT_FLOAT_EQ(e.burst.centre[0], at.x) << i;
        EXPECT_FLOAT_EQ(e.burst.centre[1], at.y) << i;
        EXPECT_FLOAT_EQ(e.burst.centre[2], height / 2) << i;
        EXPECT_FLOAT_EQ(e.burst.halfExtent[0], 10.0f) << i;
        EXPECT_FLOAT_EQ(e.burst.halfExtent[1], 10.0f) << i;
        EXPECT_FLOAT_EQ(e.burst.halfExtent[2], height / 2) << i;
        EXPECT_EQ(e.burst.count, 4000.0f) << i;
        EXPECT_EQ(e.burst.colour, 0xFF7A8590u) << i;
    }
    // Set only by a successful run; MarkSchedule cleared it beforehand.
    EXPECT_TRUE(obj->resetRequested);
}

// A failed run writes nothing, keeps the schedule and the restart request, and says why.
struct FailureCase {
    const char* what;
    void (*setup)(CityScene& scene);
    const wchar_t* message;
    // Appended to message as a wide path under the scratch folder, for the messages that end with
    // the file they could not write.
    const char* pathAfterMessage;  // a file in the scratch folder named after the message, or null
    // The number of script runs Press makes in the case, counted after the setup's runs are
    // drained.
    size_t cityCommands;
};

class CityFailure : public CityScene, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(CityFailure, LeavesEverythingAsItWas)
{
    const FailureCase& c = GetParam();
    c.setup(*this);
    // Setup may run scripts itself; draining here leaves only Press's runs for the count at the
    // end.
    bwt::sdk::TakeScriptRuns();
    MarkSchedule();
    // Taken after setup, so folders and files the setup made count as already there and must
    // survive unchanged.
    const std::vector<std::string> before = dir.Entries();
    EXPECT_FALSE(Press());
    std::wstring expected = c.message;
    if (c.pathAfterMessage) expected += Wide(dir.Path(c.pathAfterMessage));
    EXPECT_EQ(message, expected);
    ExpectScheduleUntouched();
    EXPECT_EQ(dir.Entries(), before) << "nothing was written";
    EXPECT_EQ(bwt::sdk::TakeScriptRuns().size(), c.cityCommands);
}

// The unsaved-scene cases fail on the path yet expect one city command, so the buildings are
// fetched before the file's place is chosen.
INSTANTIATE_TEST_SUITE_P(
    CityScene, CityFailure,
    ::testing::Values(
        FailureCase{"no city", [](CityScene&) {}, kNoCity, nullptr, 0},
        FailureCase{"a city that makes no buildings", [](CityScene& s) { s.AddCity(0, 0, 40.0f); }, kNoBuildings,
                    nullptr, 1},
        FailureCase{"two cities, neither makes buildings",
                    [](CityScene& s) {
                        s.AddCity(0, 3, 40.0f);
                        s.AddCity(2, 0, 40.0f);
                    },
                    kNoBuildings, nullptr, 2},
        FailureCase{"an unsaved scene without LOCALAPPDATA",
                    [](CityScene& s) {
                        s.AddCity(2, 2, 40.0f);
                        s.SaveAs("");
                    },
                    L"No place to write the impact file.", nullptr, 1},
        FailureCase{"an unsaved scene with an empty LOCALAPPDATA",
                    [](CityScene& s) {
                        s.AddCity(2, 2, 40.0f);
                        s.SaveAs("");
                        s.localAppData.Set("");
                    },
                    L"No place to write the impact file.", nullptr, 1},
        FailureCase{"a scene in a folder that is gone",
                    [](CityScene& s) {
                        s.AddCity(2, 2, 40.0f);
                        // The gone folder is never created, so the write fails and the message
                        // names gone/city_impact.txt.
                        s.SaveAs("gone/city.max");
                    },
                    L"Could not write ", "gone/city_impact.txt", 1},
        FailureCase{"a folder where the file should be",
                    [](CityScene& s) {
                        s.AddCity(2, 2, 40.0f);
                        // A folder with a child where the file should go cannot be replaced by a
                        // file.
                        std::filesystem::create_directories(s.dir.Path("city_impact.txt/inside"));
                    },
                    L"Could not write ", "city_impact.txt", 1},
        FailureCase{"a foreign file whose backup name is taken by a folder",
                    [](CityScene& s) {
                        s.AddCity(2, 2, 40.0f);
                        WriteText(s.dir.Path("city_impact.txt"), "the city's own notes\n");
                        // The foreign file must be moved aside before writing; a non-empty folder
                        // holding the backup name blocks that, and the run must fail instead of
                        // overwriting the file.
                        std::filesystem::create_directories(s.dir.Path("city_impact.before_tornado.txt/inside"));
                    },
                    L"Could not write ", "city_impact.txt", 1}),
    [](const ::testing::TestParamInfo<FailureCase>& info) {
        // The case's words run together: "no city" becomes NoCity.
        std::string name;
        // The first letter is uppercased because upper starts true: "a folder where the file
        // should be" becomes AFolderWhereTheFileShouldBe.
        bool upper = true;
        for (const char* p = info.param.what; *p; ++p) {
            // Casting to unsigned char keeps negative char values out of isalnum and toupper,
            // where they are undefined; spaces and punctuation are dropped and uppercase the next
            // letter.
            if (!std::isalnum(static_cast<unsigned char>(*p))) {
                upper = true;
                continue;
            }
            name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*p))) : *p;
            upper = false;
        }
        return name;
    });

TEST_F(CityScene, FailuresKeepTheFilesThatWereThere)
{
    AddCity(4, 3, 120.0f);
    // The foreign file that could not be moved aside is still there, whole.
    WriteText(dir.Path("city_impact.txt"), "the city's own notes\n");
    // Same blocked backup as the failure case; here the check is that the foreign file's contents
    // survive the failure byte for byte.
    std::filesystem::create_directories(dir.Path("city_impact.before_tornado.txt/inside"));
    EXPECT_FALSE(Press());
    EXPECT_EQ(ReadText(dir.Path("city_impact.txt")), "the city's own notes\n");
    std::filesystem::remove_all(dir.Path("city_impact.before_tornado.txt"));
    std::filesystem::remove(dir.Path("city_impact.txt"));

    // A write that fails part-way (a full disk) leaves the file of the last run whole.
    ASSERT_TRUE(Press());
    // The last good file, which the failed run below must leave as it was.
    const std::string good = ReadText(dir.Path("city_impact.txt"));
    MarkSchedule();
    {
        // The limit lasts only to the end of this block, so the reads after it are not limited;
        // 100 bytes is less than kHeader alone, so the write fails part-way.
        FileSizeLimit full(100);
        ASSERT_TRUE(full.ok());
        EXPECT_FALSE(Press());
    }
    EXPECT_EQ(message, L"Could not write " + Wide(dir.Path("city_impact.txt")));
    EXPECT_EQ(ReadText(dir.Path("city_impact.txt")), good);
    // No partial or temporary file remains beside the old one after the failed write.
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"city_impact.txt"});
    ExpectScheduleUntouched();
}

TEST_F(CityScene, AForeignFileIsBackedUpAndOneOfOursIsReplacedInPlace)
{
    AddCity(4, 3, 120.0f);
    const std::string ours(kHeader);
    struct Case {
        const char* what;
        std::string before;
        bool backedUp;
    };
    // The mark must end within the first 511 bytes: 496 '#' plus the 15-byte mark is 511 bytes and
    // counts as ours, 497 plus 15 is 512 and does not; a zero byte before the mark also makes the
    // file foreign, and an empty file is foreign too.
    const Case cases[] = {
        {"a file of another program", "ID\tSTATE\n1\tarmed\n", true},
        {"a file of ours", ours + "3\t7\t1.0000\t1.0000\t0.0000\t0.0000\t50\tOld\n", false},
        {"our mark ending at byte 511", std::string(496, '#') + "BrimwellTornado", false},
        {"our mark past byte 511", std::string(497, '#') + "BrimwellTornado", true},
        {"our mark after a zero byte", std::string("#\0", 2) + "BrimwellTornado", true},
        {"an empty file", "", true},
    };
    for (const Case& c : cases) {
        WriteText(dir.Path("city_impact.txt"), c.before);
        // Rewritten each round so a case that must not back up shows this older backup untouched
        // and one that must shows it replaced by the foreign file.
        WriteText(dir.Path("city_impact.before_tornado.txt"), "an older backup\n");
        ASSERT_TRUE(Press()) << c.what;
        // Whichever way the old file is treated, the new file always starts with the header.
        EXPECT_EQ(ReadText(dir.Path("city_impact.txt")).rfind(kHeader, 0), 0u) << c.what;
        EXPECT_EQ(ReadText(dir.Path("city_impact.before_tornado.txt")), c.backedUp ? c.before : "an older backup\n")
            << c.what;
        EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"city_impact.before_tornado.txt", "city_impact.txt"}))
            << c.what;
    }
}

TEST_F(CityScene, AnUnsavedSceneWritesIntoThePerUserFolder)
{
    AddCity(4, 3, 120.0f);
    SaveAs("");
    // Only Local is created; the BrimwellFX folder inside it is left for Press to make.
    std::filesystem::create_directories(dir.Path("Local"));
    localAppData.Set(dir.Path("Local"));
    // Backslashes are expected even though the test builds the folder with forward slashes.
    const std::wstring path = Wide(dir.Path("Local")) + L"\\BrimwellFX\\untitled_impact.txt";
    EXPECT_EQ(GetImpactFilePath(), path);
    ASSERT_TRUE(Press()) << bwt::win32::WideToUtf8(message);
    EXPECT_EQ(message, L"8 of 12 buildings break (frames 0-60).\nWrote " + path + kPlay + kUnsaved);
    EXPECT_EQ(ReadText(dir.Path("Local/BrimwellFX/untitled_impact.txt")).rfind(kHeader, 0), 0u);
    // A second run succeeds with the folder already present.
    ASSERT_TRUE(Press()) << "the folder is there now";

    // Only the last folder is made: a LOCALAPPDATA that does not exist stays missing.
    localAppData.Set(dir.Path("Gone"));
    // Gone itself does not exist, and Press creates only the last folder, so the write fails and
    // Gone stays missing.
    EXPECT_FALSE(Press());
    EXPECT_EQ(message, L"Could not write " + Wide(dir.Path("Gone")) + L"\\BrimwellFX\\untitled_impact.txt");
    EXPECT_FALSE(std::filesystem::exists(dir.Path("Gone")));
}

TEST_F(CityScene, ImpactPathOfTheCurrentScene)
{
    struct Case {
        const wchar_t* scene;
        std::optional<std::string> localAppData;
        const wchar_t* path;
    };
    // A saved scene wins over LOCALAPPDATA; a scene path without an extension still gives
    // city_impact.txt, so the dot in the folder name is not taken as one; an unsaved scene with
    // LOCALAPPDATA empty or unset gives an empty path.
    const Case cases[] = {
        {L"D:\\work.old\\city.max", std::nullopt, L"D:\\work.old\\city_impact.txt"},
        {L"D:\\work.old\\city", "C:\\Users\\ann\\AppData\\Local", L"D:\\work.old\\city_impact.txt"},
        {L"", "C:\\Users\\ann\\AppData\\Local", L"C:\\Users\\ann\\AppData\\Local\\BrimwellFX\\untitled_impact.txt"},
        {L"", "", L""},
        {L"", std::nullopt, L""},
    };
    for (const Case& c : cases) {
        bwt::sdk::GetCore().SetCurFilePath(c.scene);
        if (c.localAppData) localAppData.Set(*c.localAppData);
        else unsetenv("LOCALAPPDATA");
        EXPECT_EQ(GetImpactFilePath(), c.path) << bwt::win32::WideToUtf8(c.scene);
    }
}

TEST_F(CityScene, SettingsThatShapeTheFileAndTheSchedule)
{
    AddCity(4, 3, 120.0f);
    struct Case {
        const char* what;
        float debris;
        int startFrame;
        int lastFrame;
        const wchar_t* summary;
        size_t rows;
        size_t bursts;
    };
    // No debris still writes all 8 rows but schedules no bursts; a range ending before the start
    // frame succeeds with the header only and no bursts, and still sets resetRequested.
    const Case cases[] = {
        {"no debris per building", 0.0f, 0, 60, L"8 of 12 buildings break (frames 0-60).", 8, 0},
        {"starting at frame 20, when the first ones would have broken already", 4000.0f, 20, 60,
         L"8 of 12 buildings break (frames 20-60).", 8, 8},
        {"a range that ends before the start frame", 4000.0f, 50, 30, L"0 of 12 buildings break (frames 50-30).", 0,
         0},
    };
    for (const Case& c : cases) {
        pb->SetValue(pb_debrisPerBuilding, 0, c.debris);
        pb->SetValue(pb_startFrame, 0, c.startFrame);
        // The start frame comes from pb_startFrame, while the end of the reported range comes from
        // the animation range: with the range starting at 0 the summary still reads 20-60.
        bwt::sdk::GetCore().SetAnimRange(Interval(0, c.lastFrame * 160));
        MarkSchedule();
        ASSERT_TRUE(Press()) << c.what;
        EXPECT_EQ(message.substr(0, message.find(L'\n')), c.summary) << c.what;
        const std::string text = ReadText(dir.Path("city_impact.txt"));
        EXPECT_EQ(text.rfind(kHeader, 0), 0u) << c.what;
        // Three header lines plus one line per row.
        EXPECT_EQ(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')), 3 + c.rows) << c.what;
        EXPECT_EQ(obj->burstSchedule.size(), c.bursts) << c.what;
        EXPECT_TRUE(obj->resetRequested) << c.what;
    }
}

// One 10 m shed and a range from frame -10: the tornado stands over the shed at the frame it breaks and
// comes back over it at frame 25, and is far away at every other frame. A break before frame 0 is final (the
// shed is not sampled again) and gets neither a row nor a burst; a break at 0 or later gets both.
TEST_F(CityScene, EveryBreakIsFinalAndOnlyThoseFromFrameZeroOnAreWritten)
{
    bwt::sdk::SceneNode* shed = bwt::sdk::GetCore().GetScene().CreateNode(bwt::sdk::CreateBoxObject(10.0f, 10.0f, 10.0f),
                                                                          L"Shed");
    // The property alone makes the box count as building 0, with no city object in the scene.
    shed->SetUserPropString(MSTR(L"BrimwellCityBuildingIndex"), MSTR(L"0"));
    pb->SetValue(pb_startFrame, 0, -10);
    const std::string handle = std::to_string(shed->GetHandle());
    struct Case {
        int breakAt;
        bool written;
    };
    for (const Case& c : {Case{-10, false}, Case{-1, false}, Case{0, true}, Case{12, true}}) {
        // Every frame from -10 to 30 is keyed again, so no key from the previous case remains; the
        // tornado stands at x = -40 only on the break frame and on frame 25, and 5000 m away
        // otherwise.
        for (int f = -10; f <= 30; ++f) Key(f, f == c.breakAt || f == 25 ? -40.0f : 5000.0f, 0.0f);
        // The row a run that stops at the break writes: nothing after the break may change it.
        bwt::sdk::GetCore().SetAnimRange(Interval(-10 * 160, c.breakAt * 160));
        ASSERT_TRUE(Press()) << c.breakAt;
        const std::string upToTheBreak = ReadText(dir.Path("city_impact.txt"));
        ASSERT_EQ(upToTheBreak.rfind(kHeader, 0), 0u) << c.breakAt;

        bwt::sdk::GetCore().SetAnimRange(Interval(-10 * 160, 30 * 160));
        MarkSchedule();
        ASSERT_TRUE(Press()) << c.breakAt;
        const std::string text = ReadText(dir.Path("city_impact.txt"));
        EXPECT_EQ(message.substr(0, message.find(L'\n')),
                  c.written ? L"1 of 1 buildings break (frames -10-30)." : L"0 of 1 buildings break (frames -10-30).")
            << c.breakAt;
        if (c.written) {
            EXPECT_EQ(text, upToTheBreak) << c.breakAt;
            EXPECT_EQ(text.rfind(std::string(kHeader) + std::to_string(c.breakAt) + "\t" + handle + "\t", 0), 0u)
                << text;
            ASSERT_EQ(obj->burstSchedule.size(), 1u) << c.breakAt;
            EXPECT_EQ(obj->burstSchedule[0].frame, c.breakAt);
        } else {
            // A break before frame 0 leaves only the header and no burst, and the shed is not
            // counted again at frame 25.
            EXPECT_EQ(text, kHeader) << c.breakAt;
            EXPECT_TRUE(obj->burstSchedule.empty()) << c.breakAt;
        }
        EXPECT_TRUE(obj->resetRequested) << c.breakAt;
    }
}

// Building nodes whose objects have no geometry are not counted; a node without an object neither.
TEST_F(CityScene, BuildingsWithoutABoxAreDropped)
{
    bwt::sdk::Scene& scene = bwt::sdk::GetCore().GetScene();
    auto mark = [](bwt::sdk::SceneNode* n, const wchar_t* index) {
        n->SetUserPropString(MSTR(L"BrimwellCityBuildingIndex"), MSTR(index));
        return n;
    };
    bwt::sdk::SceneNode* hall = scene.CreateNode(bwt::sdk::CreateBoxObject(20.0f, 20.0f, 30.0f), L"Hall");
    // Hall stands at x = -200, on the track between -500 and 300, and is the only building that
    // counts: the empty city, the node without an object and the mesh with an infinite vertex are
    // all dropped.
    mark(hall, L"0")->SetPosition(Point3(-200.0f, 0.0f, 0.0f));
    mark(scene.CreateNode(bwt::sdk::CreateCityObject(0, 0, 1.0f, 1.0f, 1.0f), L"Empty"), L"1");
    mark(scene.CreateNode(nullptr, L"Nothing"), L"2");
    TriObject* far = CreateNewTriObject();
    far->GetMesh().setNumVerts(2);
    far->GetMesh().setVert(0, 0.0f, 0.0f, 0.0f);
    far->GetMesh().setVert(1, std::numeric_limits<float>::infinity(), 0.0f, 0.0f);
    mark(scene.CreateNode(far, L"Infinite"), L"3");
    ASSERT_TRUE(Press()) << bwt::win32::WideToUtf8(message);
    EXPECT_EQ(message.substr(0, message.find(L'\n')), L"1 of 1 buildings break (frames 0-60).");
    const std::string text = ReadText(dir.Path("city_impact.txt"));
    EXPECT_NE(text.find("\tHall\n"), std::string::npos) << text;
    // An infinite bound must not reach the file as inf.
    EXPECT_EQ(text.find("inf"), std::string::npos) << text;
}

// The schedule the button wrote is saved with the scene, loaded back, and the next simulation throws each
// building's debris at its break frame (no other debris is born here).
TEST_F(CityScene, TheScheduleTravelsWithTheSceneIntoTheSimulation)
{
    AddCity(4, 3, 120.0f);
    // With the dust, debris and cloud rates at 0, every live debris particle comes from a
    // building's burst of 500.
    pb->SetValue(pb_debrisPerBuilding, 0, 500.0f);
    pb->SetValue(pb_dustRate, 0, 0.0f);
    pb->SetValue(pb_debrisRate, 0, 0.0f);
    pb->SetValue(pb_cloudRate, 0, 0.0f);
    ASSERT_TRUE(Press());
    const std::vector<BurstEntry> written = obj->burstSchedule;
    ASSERT_EQ(written.size(), 8u);

    bwt::sdk::MemorySave save;
    ASSERT_EQ(obj->Save(&save), IO_OK);
    // Clearing before Load makes the schedule's return come from the saved bytes alone.
    obj->burstSchedule.clear();
    bwt::sdk::MemoryLoad load(save.Bytes());
    ASSERT_EQ(obj->Load(&load), IO_OK);
    ASSERT_EQ(obj->burstSchedule.size(), written.size());
    // The loaded entries must match the written ones byte for byte, padding included.
    EXPECT_EQ(std::memcmp(obj->burstSchedule.data(), written.data(), written.size() * sizeof(BurstEntry)), 0);

    // Breaks at frames 13 (two buildings), 21 and 22.
    struct Step {
        int frame;
        int debris;
    };
    // Frame 12 has none; at 13 two buildings give 2 × 500 = 1000; 20 adds nothing; 21 adds one
    // (1500) and 22 another (2000), so no debris dies in this span.
    for (const Step& s : {Step{12, 0}, Step{13, 1000}, Step{20, 1000}, Step{21, 1500}, Step{22, 2000}}) {
        // The frame is passed as time, 160 per frame as in Key.
        ASSERT_TRUE(obj->Simulate(s.frame * 160, node, false)) << s.frame;
        EXPECT_EQ(GetGpuSimStats(obj->gpuSim).liveDebris, s.debris) << "frame " << s.frame;
    }
}

}  // namespace
