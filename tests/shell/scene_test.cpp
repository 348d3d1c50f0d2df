// The object in a scene of the host stand-in: the ten rollouts built from the resource script with every
// control showing its default, every parameter set through its control, the About rollout, the button
// procedure's attachment, status texts, the node lookup and the targets table.
#include "expected_params.h"

#include "common/throwing_mesh_object.h"
#include "export/export_test_util.h"

#include "resource.h"
#include "shell/shell_statics.h"
#include "shell/tornado_class_desc.h"
#include "shell/tornado_dlgproc.h"
#include "shell/tornado_obj.h"
#include "shell/tornado_params.h"

#include <bwt/sdk_host.h>
#include <bwt/win32_host.h>

#include <cpurt_control.h>
#include <gtest/gtest.h>

#include <commdlg.h>

#include <functional>
#include <map>
#include <string>

namespace {

using bwt::sdk::GetCore;

// Byte-by-byte widening into wchar_t, used for the table's names in trace and failure output.
std::wstring Wide(const char* s) { return std::wstring(s, s + std::char_traits<char>::length(s)); }

// Each test starts from cleared host and window state. The resource script is registered under a
// fixed module handle, and that handle is also stored in the global hInstance so rollouts are
// built from these dialogs.
class ShellScene : public ::testing::Test {
protected:
    void SetUp() override {
        bwt::sdk::ResetHostState();
        bwt::win32::ResetWin32State();
        bwt::win32::ResourceScript script;
        std::string error;
        ASSERT_TRUE(bwt::win32::LoadResourceScript(BWT_RESOURCE_SCRIPT, script, error)) << error;
        // The parsed script is moved into the registry, so the local is not used afterwards.
        bwt::win32::RegisterModuleResources(kInstance, std::move(script));
        hInstance = kInstance;
    }
    // Clears host state and the registration so the next test cannot see this test's windows,
    // nodes or resources.
    void TearDown() override {
        bwt::sdk::ResetHostState();
        bwt::win32::UnregisterModuleResources(kInstance);
        hInstance = nullptr;
    }
    // A tornado created as the host creates it, in a node of the scene.
    TornadoObj* NewTornadoInScene(const wchar_t* name, bwt::sdk::SceneNode** node = nullptr) {
        // Create(FALSE) makes the object the way the host does when it is not loading a file. A
        // new scene node then holds it. The node is returned only when the caller asks for it.
        auto* obj = static_cast<TornadoObj*>(tornadoObjClassDesc.Create(FALSE));
        bwt::sdk::SceneNode* n = GetCore().GetScene().CreateNode(obj, name);
        if (node) *node = n;
        return obj;
    }
    // Returns the window of the first open rollup page with exactly this title, or null when none
    // is open.
    static HWND PageOf(const std::wstring& title) {
        for (const bwt::sdk::RollupPage& p : GetCore().RollupPages())
            if (p.title == title) return p.hwnd;
        return nullptr;
    }
    // The one message box shown since the last take, owned by the host's main window.
    static void ExpectOneMessageBox(const wchar_t* caption, const std::wstring& text, UINT icon) {
        // Taking the recorded boxes also clears the record. Exactly one box must be present, with
        // the given caption, text and icon, owned by the main window.
        auto boxes = bwt::win32::TakeMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, caption);
        EXPECT_EQ(boxes[0].text, text);
        EXPECT_EQ(boxes[0].type, icon);
        EXPECT_EQ(boxes[0].owner, GetCore().GetMAXHWnd());
    }
    // This handle is the key the script is registered under and the module handle rollouts are
    // created from.
    static inline HINSTANCE const kInstance = reinterpret_cast<HINSTANCE>(0x5e2c1c01);
};

// Opening the panel during creation adds one page per table rollout, in table order, then the
// About rollout. Each page is its map's dialog, titled from the string table. The block's map for
// that id owns the same window.
TEST_F(ShellScene, TenRolloutsShowEveryControlWithItsDefaultAndTheAboutRolloutLast) {
    TornadoObj* obj = NewTornadoInScene(L"Tornado001");
    obj->BeginEditParams(&GetCore(), BEGIN_EDIT_CREATE, nullptr);

    const auto& pages = GetCore().RollupPages();
    const auto& rollouts = expected::Rollouts();
    ASSERT_EQ(pages.size(), rollouts.size() + 1);
    std::map<int, HWND> windowOfMap;
    std::map<int, std::wstring> strings;
    for (const expected::String& s : expected::Strings()) strings[s.id] = s.text;
    for (size_t i = 0; i < rollouts.size(); ++i) {
        EXPECT_EQ(bwt::win32::DialogTemplateId(pages[i].hwnd), rollouts[i].dialog) << i;
        EXPECT_EQ(pages[i].title, strings[rollouts[i].title]) << i;
        windowOfMap[rollouts[i].map] = pages[i].hwnd;
        ASSERT_NE(obj->pblock2->GetMap(static_cast<MapID>(rollouts[i].map)), nullptr);
        EXPECT_EQ(obj->pblock2->GetMap(static_cast<MapID>(rollouts[i].map))->GetHWnd(), pages[i].hwnd);
    }
    const bwt::sdk::RollupPage& about = pages.back();
    EXPECT_EQ(about.title, L"About / Help");
    // The About rollout is added closed, in the standard category, and the global aboutRollup
    // holds its window.
    EXPECT_EQ(about.flags & APPENDROLL_CLOSED, static_cast<DWORD>(APPENDROLL_CLOSED));
    EXPECT_EQ(about.category, ROLLUP_CAT_STANDARD);
    EXPECT_EQ(aboutRollup, about.hwnd);
    auto version = bwt::win32::GetControl(about.hwnd, IDC_ABOUT_VERSION);
    ASSERT_TRUE(version);
    EXPECT_EQ(version->text, L"Version 1.0.5  -  build 2026-10-07");

    // Each nonzero entry in controlIds must exist as a control, while 0 marks an unused slot. The
    // main control must show the default: spinners use the host's float format or plain decimal,
    // combos show their string-table items with the default selected, check boxes start checked
    // and the node list starts empty.
    for (const expected::Param& e : expected::Params()) {
        SCOPED_TRACE(e.name);
        HWND window = windowOfMap[e.map];
        for (int id : e.controlIds) {
            if (id) {
                EXPECT_TRUE(bwt::win32::GetControl(window, id)) << "control " << id;
            }
        }
        auto main = bwt::win32::GetControl(window, e.controlIds[0]);
        ASSERT_TRUE(main);
        switch (e.control) {
            case expected::C::Spinner:
                if (e.type == expected::T::Float) {
                    EXPECT_EQ(main->text, bwt::sdk::FormatSpinnerFloat(static_cast<float>(e.def)));
                } else {
                    EXPECT_EQ(main->text, std::to_wstring(static_cast<int>(e.def)));
                }
                break;
            case expected::C::Combo: {
                std::vector<std::wstring> items;
                for (int sid : e.items) items.push_back(strings[sid]);
                EXPECT_EQ(main->items, items);
                EXPECT_EQ(main->selection, static_cast<int>(e.def));
                break;
            }
            case expected::C::Check:
                EXPECT_EQ(main->checked, 1);
                break;
            case expected::C::NodeList:
                EXPECT_TRUE(main->items.empty());
                break;
        }
    }
    // The preset combo shows "EF3 classic wedge"; the simulation status shows the object's text.
    auto preset = bwt::win32::GetControl(windowOfMap[map_shape], IDC_PRESET_COMBO);
    ASSERT_TRUE(preset);
    EXPECT_EQ(preset->items.at(preset->selection), L"EF3 classic wedge");
    EXPECT_EQ(bwt::win32::GetControl(windowOfMap[map_simulation], IDC_SIM_STATUS)->text, L"Ready.");

    // Closing with UI removal takes every page down, the About rollout included, and clears
    // aboutRollup.
    obj->EndEditParams(&GetCore(), END_EDIT_REMOVEUI, nullptr);
    EXPECT_TRUE(GetCore().RollupPages().empty());
    EXPECT_EQ(aboutRollup, nullptr);
}

// Sets each parameter only through its control and reads it back from the block. Spinner entries
// of 1e9 and -1e9 clamp to the top and bottom of the range. A combo's item index is the stored
// value. One press of a check box turns its default on into off.
TEST_F(ShellScene, EveryParameterIsSetAndReadThroughItsControl) {
    TornadoObj* obj = NewTornadoInScene(L"Tornado001");
    obj->BeginEditParams(&GetCore(), BEGIN_EDIT_CREATE, nullptr);
    std::map<int, HWND> windowOfMap;
    for (const expected::Rollout& r : expected::Rollouts())
        windowOfMap[r.map] = obj->pblock2->GetMap(static_cast<MapID>(r.map))->GetHWnd();
    IParamBlock2* pb = obj->pblock2;
    for (const expected::Param& e : expected::Params()) {
        SCOPED_TRACE(e.name);
        HWND window = windowOfMap[e.map];
        std::wstring error;
        ParamID id = static_cast<ParamID>(e.id);
        switch (e.control) {
            case expected::C::Spinner: {
                // Above the range: the field clamps to the top of the range.
                ASSERT_TRUE(bwt::sdk::EnterEditValue(window, e.controlIds[0], L"1e9", error)) << Wide(e.name);
                if (e.type == expected::T::Float) {
                    EXPECT_EQ(pb->GetFloat(id), static_cast<float>(e.hi));
                } else {
                    EXPECT_EQ(pb->GetInt(id), static_cast<int>(e.hi));
                }
                ASSERT_TRUE(bwt::sdk::EnterEditValue(window, e.controlIds[0], L"-1e9", error));
                if (e.type == expected::T::Float) {
                    EXPECT_EQ(pb->GetFloat(id), static_cast<float>(e.lo));
                } else {
                    EXPECT_EQ(pb->GetInt(id), static_cast<int>(e.lo));
                }
                break;
            }
            case expected::C::Combo:
                ASSERT_TRUE(bwt::sdk::SelectComboItem(window, e.controlIds[0], static_cast<int>(e.hi), error));
                EXPECT_EQ(pb->GetInt(id), static_cast<int>(e.hi));
                break;
            case expected::C::Check:
                ASSERT_TRUE(bwt::sdk::PressControl(window, e.controlIds[0], error));
                EXPECT_EQ(pb->GetInt(id), FALSE);
                break;
            case expected::C::NodeList:
                break;
        }
    }
    obj->EndEditParams(&GetCore(), END_EDIT_REMOVEUI, nullptr);
}

// A single shared button procedure serves whichever object's rollouts are open. It is attached
// only to the simulation, city and export maps; the other maps have no user procedure.
TEST_F(ShellScene, ButtonsFollowTheObjectWhoseRolloutsAreOpen) {
    TornadoObj* a = NewTornadoInScene(L"Tornado001");
    TornadoObj* b = NewTornadoInScene(L"Tornado002");
    a->BeginEditParams(&GetCore(), BEGIN_EDIT_CREATE, nullptr);
    EXPECT_EQ(tornadoDlgProc.object, a);
    for (MapID m : {map_simulation, map_city, map_export})
        EXPECT_EQ(a->pblock2->GetMap(m)->GetUserDlgProc(), &tornadoDlgProc) << m;
    for (MapID m : {map_targets, map_shape, map_wind, map_particles, map_hybrid, map_display, map_storm})
        EXPECT_EQ(a->pblock2->GetMap(m)->GetUserDlgProc(), nullptr) << m;

    // The second object's rollouts open before the first one's close.
    b->BeginEditParams(&GetCore(), BEGIN_EDIT_CREATE, a);
    // Opening the second object's rollouts hands the procedure over immediately. Only one About
    // page exists even while both objects' pages are briefly open.
    EXPECT_EQ(tornadoDlgProc.object, b);
    int aboutPages = 0;
    for (const bwt::sdk::RollupPage& p : GetCore().RollupPages()) aboutPages += p.title == L"About / Help";
    EXPECT_EQ(aboutPages, 1) << "only one About rollout at a time";
    // Closing the first object, with the second as the next one edited, leaves the procedure and
    // the About rollout with the second.
    a->EndEditParams(&GetCore(), END_EDIT_REMOVEUI, b);
    EXPECT_EQ(tornadoDlgProc.object, b);
    // The second object keeps the About rollout and the buttons.
    EXPECT_NE(PageOf(L"About / Help"), nullptr) << "the first object's closing left the About rollout alone";
    EXPECT_EQ(aboutRollup, PageOf(L"About / Help"));
    std::wstring error;
    // Clears earlier boxes first. A press on the second object's city rollout must build its
    // collider and status, leave the first object's status empty, and show one box.
    bwt::win32::TakeMessageBoxes();
    ASSERT_TRUE(bwt::sdk::PressControl(b->pblock2->GetMap(map_city)->GetHWnd(), IDC_BUILD_COLLIDER, error));
    EXPECT_TRUE(b->colliderBuilt);
    EXPECT_FALSE(b->colliderStatus.empty());
    EXPECT_TRUE(a->colliderStatus.empty());
    EXPECT_EQ(bwt::win32::TakeMessageBoxes().size(), 1u);

    // Once the last object closes, nothing is left to point at, so the procedure's object becomes
    // null and the About rollout is deleted.
    b->EndEditParams(&GetCore(), END_EDIT_REMOVEUI, nullptr);
    EXPECT_EQ(tornadoDlgProc.object, nullptr);
    EXPECT_EQ(PageOf(L"About / Help"), nullptr) << "the last object's closing deletes it";
    EXPECT_EQ(aboutRollup, nullptr);

    // Opening again brings one About rollout back.
    a->BeginEditParams(&GetCore(), BEGIN_EDIT_CREATE, nullptr);
    EXPECT_NE(PageOf(L"About / Help"), nullptr);
    a->EndEditParams(&GetCore(), END_EDIT_REMOVEUI, nullptr);
    EXPECT_EQ(PageOf(L"About / Help"), nullptr);
}

// Covers three scenes: no targets, one box target, and a target whose mesh plug-in throws. In
// every case the press marks the collider built, requests a reset, shows the status text in its
// control, redraws once and shows one information box with the same text.
TEST_F(ShellScene, ColliderButtonShowsItsMessageWithTheInformationIconWhateverTheOutcome) {
    struct Row {
        const char* name;
        std::function<Object*()> target;  // null: no targets
        std::function<void(const std::wstring& message)> check;
    };
    const Row rows[] = {
        {"no targets", nullptr,
         [](const std::wstring& m) {
             EXPECT_EQ(m, L"No targets and no BrimwellCity in the scene: nothing collides but the ground.");
         }},
        {"a box", [] { return bwt::sdk::CreateBoxObject(20, 20, 5); },
         [](const std::wstring& m) { EXPECT_EQ(m.rfind(L"Collider: ", 0), 0u); }},
        {"a throwing target", [] { return new ThrowingMeshObject(); },
         [](const std::wstring& m) { EXPECT_EQ(m, L"Collider failed: mesh plug-in crashed"); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        bwt::sdk::ResetHostState();
        TornadoObj* obj = NewTornadoInScene(L"Tornado001");
        if (r.target) {
            // The target node is appended to the targets table before the rollouts open.
            INode* target = GetCore().GetScene().CreateNode(r.target(), L"Target001");
            obj->pblock2->Append(pb_targets, 1, &target);
        }
        obj->BeginEditParams(&GetCore(), BEGIN_EDIT_CREATE, nullptr);
        HWND city = obj->pblock2->GetMap(map_city)->GetHWnd();
        // Both flags are cleared after opening, so only the press itself can set them again.
        obj->resetRequested = false;
        obj->colliderBuilt = false;
        bwt::win32::TakeMessageBoxes();
        const int redraws = GetCore().RedrawRequests();
        std::wstring error;
        ASSERT_TRUE(bwt::sdk::PressControl(city, IDC_BUILD_COLLIDER, error));
        r.check(obj->colliderStatus);
        EXPECT_TRUE(obj->colliderBuilt);
        EXPECT_TRUE(obj->resetRequested);
        EXPECT_EQ(bwt::win32::GetControl(city, IDC_COLLIDER_STATUS)->text, obj->colliderStatus);
        EXPECT_EQ(GetCore().RedrawRequests(), redraws + 1);
        ExpectOneMessageBox(L"BrimwellTornado - collider", obj->colliderStatus, MB_ICONINFORMATION);
        obj->EndEditParams(&GetCore(), END_EDIT_REMOVEUI, nullptr);
    }
}

TEST_F(ShellScene, ButtonsRunTheirActionsAndShowTheirMessages) {
    TornadoObj* obj = NewTornadoInScene(L"Tornado001");
    ASSERT_TRUE(obj->pblock2->SetValue(pb_particlesM, 0, 0.1f));
    obj->BeginEditParams(&GetCore(), BEGIN_EDIT_CREATE, nullptr);
    HWND sim = obj->pblock2->GetMap(map_simulation)->GetHWnd();
    std::wstring error;

    // Reset on a machine without a GPU: the simulation's own failure text reaches the status control.
    cpurt::Reset();
    cpurt::SetDevicePresent(false);
    obj->colliderBuilt = obj->colliderUploaded = true;
    int redraws = GetCore().RedrawRequests();
    ASSERT_TRUE(bwt::sdk::PressControl(sim, IDC_RESET_SIMULATION, error));
    cpurt::Reset();
    EXPECT_EQ(obj->simStatus.rfind(L"GPU: ", 0), 0u) << bwt::win32::WideToUtf8(obj->simStatus);
    EXPECT_EQ(bwt::win32::GetControl(sim, IDC_SIM_STATUS)->text, obj->simStatus);
    EXPECT_EQ(GetCore().RedrawRequests(), redraws + 1);

    // The collider button's cases have a test of their own; once the rollouts are closed it does nothing.
    bwt::win32::TakeMessageBoxes();
    // Once the rollouts are closed the buttons do nothing.
    obj->EndEditParams(&GetCore(), END_EDIT_REMOVEUI, nullptr);
    // With no rollouts open, a WM_COMMAND carrying the collider button's id returns FALSE (not
    // handled) and shows no box.
    EXPECT_EQ(tornadoDlgProc.DlgProc(0, nullptr, nullptr, WM_COMMAND, IDC_BUILD_COLLIDER, 0), FALSE);
    EXPECT_TRUE(bwt::win32::TakeMessageBoxes().empty());
}

// Each export button opens one save dialog with its filter pair, preset file name, default
// extension, overwrite prompt and the main window as owner. With no answer queued the dialog
// counts as cancelled: the status keeps "before" and nothing is redrawn.
TEST_F(ShellScene, ExportButtonsAskForAFileAndACancelChangesNothingWhileAChosenFileIsExported) {
    TornadoObj* obj = NewTornadoInScene(L"Tornado001");
    obj->BeginEditParams(&GetCore(), BEGIN_EDIT_CREATE, nullptr);
    HWND exportWindow = obj->pblock2->GetMap(map_export)->GetHWnd();
    struct Row {
        int button;
        std::vector<std::wstring> filter;
        const wchar_t* preset;
        const wchar_t* extension;
    };
    const Row rows[] = {
        {IDC_EXPORT_PRT, {L"Krakatoa PRT (*.prt)", L"*.prt"}, L"tornado_particles.prt", L"prt"},
        {IDC_EXPORT_VDB, {L"OpenVDB (*.vdb)", L"*.vdb"}, L"tornado_density.vdb", L"vdb"},
    };
    for (const Row& r : rows) {
        obj->exportStatus = L"before";
        bwt::win32::TakeSaveDialogs();
        int redraws = GetCore().RedrawRequests();
        std::wstring error;
        ASSERT_TRUE(bwt::sdk::PressControl(exportWindow, r.button, error));  // no answer queued: cancel
        auto dialogs = bwt::win32::TakeSaveDialogs();
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_EQ(dialogs[0].filter, r.filter);
        EXPECT_EQ(dialogs[0].presetFile, r.preset);
        EXPECT_EQ(dialogs[0].defaultExtension, r.extension);
        EXPECT_EQ(dialogs[0].flags, static_cast<DWORD>(OFN_OVERWRITEPROMPT));
        EXPECT_EQ(dialogs[0].owner, GetCore().GetMAXHWnd());
        EXPECT_EQ(obj->exportStatus, L"before");
        EXPECT_EQ(GetCore().RedrawRequests(), redraws) << "a cancelled export redraws nothing";
    }

    // A chosen file: the export's summary reaches the status control, with no message box, and the views are
    // redrawn. One light frame keeps it quick.
    export_test::TempDir dir;
    obj->pblock2->SetValue(pb_particlesM, 0, 0.1f);
    obj->pblock2->SetValue(pb_stormCloud, 0, 0);
    obj->pblock2->SetValue(pb_volumeRes, 0, 16);
    // An animation range of the single frame 0 gives one file per export, which matches the "1
    // .prt files" and "1 .vdb files" summaries.
    GetCore().SetAnimRange(Interval(0, 0));
    struct Chosen {
        int button;
        const char* file;
        const wchar_t* summary;
    };
    for (const Chosen& c : {Chosen{IDC_EXPORT_PRT, "t.prt", L"1 .prt files, "}, Chosen{IDC_EXPORT_VDB, "t.vdb", L"1 .vdb files, "}}) {
        bwt::win32::TakeMessageBoxes();
        // The next save dialog returns this path as the user's choice.
        bwt::win32::QueueSaveDialogAnswer(export_test::Wide(dir.Path(c.file)));
        const int redraws = GetCore().RedrawRequests();
        std::wstring error;
        ASSERT_TRUE(bwt::sdk::PressControl(exportWindow, c.button, error));
        EXPECT_EQ(obj->exportStatus.rfind(c.summary, 0), 0u) << bwt::win32::WideToUtf8(obj->exportStatus);
        EXPECT_EQ(bwt::win32::GetControl(exportWindow, IDC_EXPORT_STATUS)->text, obj->exportStatus);
        EXPECT_EQ(GetCore().RedrawRequests(), redraws + 1);
        EXPECT_TRUE(bwt::win32::TakeMessageBoxes().empty());
    }
    obj->EndEditParams(&GetCore(), END_EDIT_REMOVEUI, nullptr);
}

// Runs the city button in three scenes. Failures show a warning box and success an information
// box. In each case the message becomes the collider status and its control text, with one redraw.
TEST_F(ShellScene, CityButtonWarnsOnFailureAndInformsOnSuccess) {
    struct Row {
        const char* name;
        std::function<void()> scene;  // what the scene holds besides the tornado
        UINT icon;
        std::function<void(const std::wstring& message)> check;
    };
    export_test::TempDir dir;
    const Row rows[] = {
        {"no city", [] {}, MB_ICONWARNING,
         [](const std::wstring& m) { EXPECT_EQ(m.rfind(L"There is no BrimwellCity in this scene.", 0), 0u); }},
        {"a building whose plug-in throws",
         [] {
             INode* b = GetCore().GetScene().CreateNode(new ThrowingMeshObject(), L"Bldg000");
             // The user property makes this node count as building 0. Its throwing mesh then makes
             // the action fail with the plug-in's text.
             b->SetUserPropString(MSTR(_M("BrimwellCityBuildingIndex")), MSTR(_M("0")));
         },
         MB_ICONWARNING, [](const std::wstring& m) { EXPECT_EQ(m, L"City destruction failed: mesh plug-in crashed"); }},
        {"a city in a saved scene",
         [&] {
             GetCore().GetScene().CreateNode(bwt::sdk::CreateCityObject(2, 1, 40, 20, 30), L"Town");
             // A saved file path puts the impact file beside the scene: town.max gives
             // town_impact.txt in the same folder, and the success message names it.
             GetCore().SetCurFilePath(export_test::Wide(dir.Path("town.max")));
         },
         MB_ICONINFORMATION,
         [&](const std::wstring& m) {
             EXPECT_EQ(m.rfind(L"2 of 2 buildings break (frames 0-", 0), 0u) << bwt::win32::WideToUtf8(m);
             EXPECT_NE(m.find(export_test::Wide(dir.Path("town_impact.txt"))), std::wstring::npos);
         }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Each row starts from a clear host, so one row's nodes and file path never reach the
        // next.
        bwt::sdk::ResetHostState();
        bwt::sdk::SceneNode* node = nullptr;
        TornadoObj* obj = NewTornadoInScene(L"Tornado001", &node);
        obj->pblock2->SetValue(pb_damageWind, 0, 1.0f);  // every building within reach breaks
        r.scene();
        obj->BeginEditParams(&GetCore(), BEGIN_EDIT_CREATE, nullptr);
        HWND city = obj->pblock2->GetMap(map_city)->GetHWnd();
        bwt::win32::TakeMessageBoxes();
        const int redraws = GetCore().RedrawRequests();
        std::wstring error;
        ASSERT_TRUE(bwt::sdk::PressControl(city, IDC_WRITE_CITY, error));
        r.check(obj->colliderStatus);
        EXPECT_EQ(bwt::win32::GetControl(city, IDC_COLLIDER_STATUS)->text, obj->colliderStatus);
        EXPECT_EQ(GetCore().RedrawRequests(), redraws + 1);
        ExpectOneMessageBox(L"BrimwellTornado - City destruction", obj->colliderStatus, r.icon);
        obj->EndEditParams(&GetCore(), END_EDIT_REMOVEUI, nullptr);
        // Clears the file path so the next row starts in an unsaved scene.
        GetCore().SetCurFilePath(L"");
    }
}

// With no rollouts open, UpdateStatusTexts returns without effect. With them open, it copies each
// of the three status strings into its control on the simulation, city and export rollouts.
TEST_F(ShellScene, StatusTextsReachTheOpenRollouts) {
    TornadoObj* obj = NewTornadoInScene(L"Tornado001");
    obj->UpdateStatusTexts();  // no rollouts open: nothing to do
    obj->BeginEditParams(&GetCore(), BEGIN_EDIT_CREATE, nullptr);
    obj->simStatus = L"Frame 12";
    obj->colliderStatus = L"Collider: 1 x 1 cells";
    obj->exportStatus = L"3 .prt files";
    obj->UpdateStatusTexts();
    struct Row {
        MapID map;
        int control;
        const wchar_t* text;
    };
    for (const Row& r : {Row{map_simulation, IDC_SIM_STATUS, L"Frame 12"},
                         Row{map_city, IDC_COLLIDER_STATUS, L"Collider: 1 x 1 cells"},
                         Row{map_export, IDC_EXPORT_STATUS, L"3 .prt files"}}) {
        auto c = bwt::win32::GetControl(obj->pblock2->GetMap(r.map)->GetHWnd(), r.control);
        ASSERT_TRUE(c);
        EXPECT_EQ(c->text, r.text);
    }
    obj->EndEditParams(&GetCore(), END_EDIT_REMOVEUI, nullptr);
}

// The four About buttons each run one shell open, shown normally, in the order pressed, with the
// targets checked below.
TEST_F(ShellScene, AboutButtonsOpenTheMakersPages) {
    TornadoObj* obj = NewTornadoInScene(L"Tornado001");
    obj->BeginEditParams(&GetCore(), BEGIN_EDIT_CREATE, nullptr);
    HWND about = PageOf(L"About / Help");
    ASSERT_NE(about, nullptr);
    bwt::win32::TakeShellExecutes();
    std::wstring error;
    for (int id : {IDC_ABOUT_PRODUCT, IDC_ABOUT_HOME, IDC_ABOUT_MAIL, IDC_ABOUT_SOCIAL})
        ASSERT_TRUE(bwt::sdk::PressControl(about, id, error)) << id;
    auto runs = bwt::win32::TakeShellExecutes();
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[0].file, L"https://www.brimwellfx.com/tornado");
    EXPECT_EQ(runs[1].file, L"https://www.brimwellfx.com");
    EXPECT_EQ(runs[2].file, L"mailto:support@brimwellfx.com?subject=BrimwellTornado");
    EXPECT_EQ(runs[3].file, L"https://www.instagram.com/brimwellfx");
    for (const auto& r : runs) {
        EXPECT_EQ(r.operation, L"open");
        EXPECT_EQ(r.show, SW_SHOWNORMAL);
    }
    obj->EndEditParams(&GetCore(), END_EDIT_REMOVEUI, nullptr);
}

// FindNodeForObject looks at the root first, then searches depth first in creation order. A node
// whose object sits under a modifier is still found, although its reference is the pipeline. When
// one object is in two nodes, the first node found wins.
TEST_F(ShellScene, NodeLookupRootFirstThenDepthFirstThroughModifiers) {
    bwt::sdk::Scene& scene = GetCore().GetScene();
    auto* obj = static_cast<TornadoObj*>(tornadoObjClassDesc.Create(FALSE));
    EXPECT_EQ(FindNodeForObject(obj), nullptr) << "not in the scene";

    // root ─ A ─ A1 ─ (tornado under a modifier)
    //      └ B (tornado)
    bwt::sdk::SceneNode* a = scene.CreateNode(bwt::sdk::CreateBoxObject(1, 1, 1), L"A");
    bwt::sdk::SceneNode* a1 = scene.CreateNode(bwt::sdk::CreateBoxObject(1, 1, 1), L"A1", a);
    bwt::sdk::SceneNode* deep = scene.CreateNode(obj, L"Deep", a1);
    bwt::sdk::SceneNode* b = scene.CreateNode(obj, L"B");
    ASSERT_TRUE(bwt::sdk::AddIdentityModifier(deep));
    EXPECT_NE(deep->GetObjectRef(), obj) << "the node's reference is the modifier pipeline";
    EXPECT_EQ(FindNodeForObject(obj), deep) << "depth first: A's subtree before B";
    // FindNodeInSubtree includes its starting node, and a null start gives null.
    EXPECT_EQ(FindNodeInSubtree(b, obj), b);
    EXPECT_EQ(FindNodeInSubtree(a1, obj), deep);
    EXPECT_EQ(FindNodeInSubtree(nullptr, obj), nullptr);

    // The root now holds the object, and it is found before the deep node. The reference is
    // cleared again afterwards.
    scene.Root()->SetObjectRef(obj);
    EXPECT_EQ(FindNodeForObject(obj), scene.Root()) << "the root is looked at first";
    scene.Root()->SetObjectRef(nullptr);

    // An object that was never placed in the scene has no node. It is deleted directly because no
    // node holds it.
    auto* other = static_cast<TornadoObj*>(tornadoObjClassDesc.Create(FALSE));
    EXPECT_EQ(FindNodeForObject(other), nullptr);
    other->DeleteThis();
}

// Each table edit made through the block, whether append, insert, delete or set count, marks the
// collider stale. A reset is requested and both collider flags are cleared, while the count goes
// 1, 2, 1, 0.
TEST_F(ShellScene, AddingAndRemovingTargetsRebuildsTheCollider) {
    bwt::sdk::SceneNode* node = nullptr;
    TornadoObj* obj = NewTornadoInScene(L"Tornado001", &node);
    INode* box = GetCore().GetScene().CreateNode(bwt::sdk::CreateBoxObject(10, 10, 10), L"Box001");
    IParamBlock2* pb = obj->pblock2;
    struct Step {
        const char* what;
        std::function<void()> edit;
        int count;
    };
    const Step steps[] = {
        {"append", [&] { pb->Append(pb_targets, 1, &box); }, 1},
        {"insert", [&] { pb->Insert(pb_targets, 0, 1, &box); }, 2},
        {"delete", [&] { pb->Delete(pb_targets, 0, 1); }, 1},
        {"set count", [&] { pb->SetCount(pb_targets, 0); }, 0},
    };
    for (const Step& s : steps) {
        obj->resetRequested = false;
        obj->colliderBuilt = obj->colliderUploaded = true;
        s.edit();
        EXPECT_EQ(pb->Count(pb_targets), s.count) << s.what;
        EXPECT_TRUE(obj->resetRequested) << s.what;
        EXPECT_FALSE(obj->colliderBuilt) << s.what;
        EXPECT_FALSE(obj->colliderUploaded) << s.what;
    }
}

}  // namespace
