// Opening and closing the object's rollouts, the status texts they show, and the About rollout.
#include "shell/tornado_dlgproc.h"

#include "resource.h"
#include "shell/failure_text.h"
#include "shell/shell_statics.h"
#include "shell/tornado_class_desc.h"
#include "shell/tornado_obj.h"
#include "shell/wide_format.h"

#include <commdlg.h>
#include <shellapi.h>

#include <cwchar>
#include <string>

namespace {

// The rollouts with a status text: parameter map, status control, and the object's text.
struct StatusSlot {
    MapID map;
    int control;
    std::wstring TornadoObj::*text;
};
const StatusSlot kStatusSlots[] = {
    {map_simulation, IDC_SIM_STATUS, &TornadoObj::simStatus},
    {map_city, IDC_COLLIDER_STATUS, &TornadoObj::colliderStatus},
    {map_export, IDC_EXPORT_STATUS, &TornadoObj::exportStatus},
};

// The rollouts whose buttons the dialog procedure serves.
const MapID kButtonMaps[] = {map_simulation, map_city, map_export};

std::wstring ModuleString(UINT id) {
    wchar_t buffer[512] = {};
    int n = LoadStringW(hInstance, id, buffer, static_cast<int>(sizeof(buffer) / sizeof(buffer[0])));
    return n > 0 ? std::wstring(buffer, static_cast<size_t>(n)) : std::wstring();
}

// Where an About button leads, false for any other control; the addresses are string-table entries so
// they can be changed without code.
bool AboutTarget(int control, std::wstring& target) {
    switch (control) {
        case IDC_ABOUT_PRODUCT: target = ModuleString(IDS_ABOUT_PRODUCT_URL); return true;
        case IDC_ABOUT_HOME: target = ModuleString(IDS_ABOUT_HOME_URL); return true;
        case IDC_ABOUT_MAIL:
            target = L"mailto:" + ModuleString(IDS_ABOUT_SUPPORT_MAIL) + L"?subject=BrimwellTornado";
            return true;
        case IDC_ABOUT_SOCIAL: target = ModuleString(IDS_ABOUT_SOCIAL_URL); return true;
        default: return false;
    }
}

}  // namespace

void TornadoObj::UpdateStatusTexts() {
    if (!pblock2) return;
    for (const StatusSlot& slot : kStatusSlots) {
        IParamMap2* map = pblock2->GetMap(slot.map);
        if (!map) continue;
        HWND window = map->GetHWnd();
        if (window) SetDlgItemTextW(window, slot.control, (this->*slot.text).c_str());
    }
}

void TornadoObj::BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev) {
    SimpleObject2::BeginEditParams(ip, flags, prev);
    tornadoObjClassDesc.BeginEditParams(ip, this, flags, prev);
    tornadoDlgProc.object = this;
    if (pblock2) {
        for (MapID id : kButtonMaps) {
            if (IParamMap2* map = pblock2->GetMap(id)) map->SetUserDlgProc(&tornadoDlgProc);
        }
    }
    UpdateStatusTexts();
    if (ip && !aboutRollup) {
        // aboutRollup is filled by the dialog itself when it initialises.
        ip->AddRollupPage(hInstance, IDD_ABOUT, AboutDlgProc, L"About / Help", 0, APPENDROLL_CLOSED,
                          ROLLUP_CAT_STANDARD);
    }
}

void TornadoObj::EndEditParams(IObjParam* ip, ULONG flags, Animatable* next) {
    // The About rollout belongs to the attached object: when another tornado's rollouts opened before these
    // close, it has taken the About rollout over and deletes it when its own rollouts close.
    if (ip && aboutRollup && tornadoDlgProc.object == this) {
        ip->DeleteRollupPage(aboutRollup);
        aboutRollup = nullptr;
    }
    tornadoObjClassDesc.EndEditParams(ip, this, flags, next);
    SimpleObject2::EndEditParams(ip, flags, next);
    // Another object's rollouts may have taken the buttons over already.
    if (tornadoDlgProc.object == this) tornadoDlgProc.object = nullptr;
}

namespace {

// Asks for the export file; false when the user cancels. The preset name and filter follow the kind of file.
bool AskExportPath(bool volume, std::wstring& path) {
    static const wchar_t kPrtFilter[] = L"Krakatoa PRT (*.prt)\0*.prt\0";
    static const wchar_t kVdbFilter[] = L"OpenVDB (*.vdb)\0*.vdb\0";
    wchar_t file[260] = {};
    const wchar_t* preset = volume ? L"tornado_density.vdb" : L"tornado_particles.prt";
    std::wcsncpy(file, preset, 259);
    OPENFILENAMEW ofn = {};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = GetCOREInterface()->GetMAXHWnd();
    ofn.lpstrFilter = volume ? kVdbFilter : kPrtFilter;
    ofn.lpstrFile = file;
    ofn.nMaxFile = 260;
    ofn.lpstrDefExt = volume ? L"vdb" : L"prt";
    ofn.Flags = OFN_OVERWRITEPROMPT;
    if (!GetSaveFileNameW(&ofn)) return false;
    path = file;
    return true;
}

}  // namespace

INT_PTR TornadoDlgProc::DlgProc(TimeValue t, IParamMap2* /*map*/, HWND /*hWnd*/, UINT msg, WPARAM wParam,
                                LPARAM /*lParam*/) {
    if (msg == WM_INITDIALOG) {
        if (object) object->UpdateStatusTexts();
        return TRUE;
    }
    if (msg != WM_COMMAND || !object) return FALSE;
    TornadoObj* obj = object;
    INode* node = FindNodeForObject(obj);
    std::wstring message;
    // The notification code is not looked at: any command from a button runs its action.
    switch (LOWORD(wParam)) {
        case IDC_RESET_SIMULATION:
            obj->resetRequested = true;
            obj->colliderBuilt = false;
            obj->colliderUploaded = false;
            obj->Simulate(t, node, true);  // writes simStatus itself
            break;
        case IDC_BUILD_COLLIDER:
            message = AnswerWithoutThrowing(L"Collider", [&] {
                std::wstring report;
                obj->BuildCollider(t, report);
                return report;
            });
            obj->colliderStatus = message;
            obj->resetRequested = true;
            obj->colliderBuilt = true;
            MessageBoxW(GetCOREInterface()->GetMAXHWnd(), message.c_str(), L"BrimwellTornado - collider",
                        MB_ICONINFORMATION);
            break;
        case IDC_WRITE_CITY: {
            bool ok = false;
            message = AnswerWithoutThrowing(L"City destruction", [&] {
                std::wstring report;
                ok = obj->WriteCityImpacts(t, node, report);
                return report;
            });
            obj->colliderStatus = message;
            MessageBoxW(GetCOREInterface()->GetMAXHWnd(), message.c_str(), L"BrimwellTornado - City destruction",
                        ok ? MB_ICONINFORMATION : MB_ICONWARNING);
            break;
        }
        case IDC_EXPORT_PRT:
        case IDC_EXPORT_VDB: {
            bool volume = LOWORD(wParam) == IDC_EXPORT_VDB;
            std::wstring path;
            if (!AskExportPath(volume, path)) return TRUE;  // cancelled: nothing changes, no redraw
            obj->ExportFrames(volume, path, message);
            obj->exportStatus = message;
            break;
        }
        default:
            return FALSE;
    }
    obj->UpdateStatusTexts();
    GetCOREInterface()->RedrawViews(t, REDRAW_NORMAL, nullptr);
    return TRUE;
}

std::wstring AboutVersionLine() {
    wchar_t line[128];
    FormatWide(line, 128, L"Version %S  -  build %04d-%02d-%02d", kTornadoVersion, 2026, 10, 7);
    return line;
}

INT_PTR CALLBACK AboutDlgProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM /*lParam*/) {
    switch (msg) {
        case WM_INITDIALOG:
            aboutRollup = hWnd;
            SetDlgItemTextW(hWnd, IDC_ABOUT_VERSION, AboutVersionLine().c_str());
            return TRUE;
        case WM_DESTROY:
            if (hWnd == aboutRollup) aboutRollup = nullptr;
            return TRUE;
        case WM_COMMAND: {
            std::wstring target;
            if (!AboutTarget(LOWORD(wParam), target)) return FALSE;
            ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
            return TRUE;
        }
        default:
            return FALSE;
    }
}
