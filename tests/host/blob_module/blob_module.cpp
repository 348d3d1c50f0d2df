// A small plug-in module for the host's tests: one procedural object with an animatable parameter, a
// node table, two parameter rollouts and a plain one, a creation callback, a render item per node, a
// save chunk and two script primitives. It is loaded exactly like the real module.
#include <max.h>
#include <iparamb2.h>
#include <iparamm2.h>
#include <simpobj.h>
#include <maxscript/maxscript.h>
#include <maxscript/macros/define_instantiation_functions.h>
#include <Graphics/CustomRenderItemHandle.h>
#include <Graphics/IObjectDisplay2.h>

#include <cmath>
#include <string>

#include "blob_resource.h"
#include "display/point_item.h"

using namespace MaxSDK::Graphics;

namespace {

// Module handle stored by DllMain on process attach; the descriptor returns it from HInstance, and
// BeginEditParams loads the About rollout's dialog from it.
HINSTANCE hInstance = nullptr;
// Accessor callback counters shared by every BlobObj, bumped by BlobAccessor and reported by
// blobCounts; nothing here resets them.
int setCalls = 0;
int tabCalls = 0;

// Parameter IDs of block 0; UpdatePerNodeItems reads radius, count and show, and blobInfo reads
// radius and count.
enum { kRadius = 1, kCount = 2, kShow = 3, kMode = 4, kTargets = 5 };

// Descriptor of the single exported class; LibClassDesc hands out blobDesc, and BlobObj takes its
// class ID and auto param blocks from it.
class BlobDesc : public ClassDesc2 {
public:
    int IsPublic() override { return TRUE; }
    void* Create(BOOL loading) override;
    const MCHAR* ClassName() override { return _T("TestBlob"); }
    const MCHAR* NonLocalizedClassName() override { return _T("TestBlob"); }
    SClass_ID SuperClassID() override { return GEOMOBJECT_CLASS_ID; }
    Class_ID ClassID() override { return Class_ID(0x0b10b001, 0x0b10b002); }
    const MCHAR* Category() override { return _T("Test"); }
    HINSTANCE HInstance() override { return hInstance; }
};
BlobDesc blobDesc;

// Accessor on every parameter: Set counts each value set and TabChanged counts each table change;
// neither alters the value.
class BlobAccessor : public PBAccessor {
public:
    void Set(PB2Value&, ReferenceMaker*, ParamID, int, TimeValue) override { ++setCalls; }
    void TabChanged(tab_changes, Tab<PB2Value>*, ReferenceMaker*, ParamID, int, int) override { ++tabCalls; }
};
BlobAccessor blobAccessor;

// Block 0 is built automatically with automatic UI over two maps: map 0 (IDD_BLOB_MAIN) holds
// radius, count and show, and map 1 (IDD_BLOB_EXTRA) holds mode and the targets node list. Only
// radius is animatable, and the variable-size targets table starts empty.
ParamBlockDesc2 blobParams(
    0, _T("BlobParams"), 0, &blobDesc, P_AUTO_CONSTRUCT | P_AUTO_UI | P_MULTIMAP, 0,
    2,
    0, IDD_BLOB_MAIN, IDS_BLOB_MAIN, 0, 0, nullptr,
    1, IDD_BLOB_EXTRA, IDS_BLOB_EXTRA, 0, 0, nullptr,
    kRadius, _T("radius"), TYPE_FLOAT, P_ANIMATABLE, 0,
        p_default, 5.0f, p_range, 0.5f, 100.0f,
        p_ui, 0, TYPE_SPINNER, EDITTYPE_FLOAT, IDC_RADIUS_EDIT, IDC_RADIUS_SPIN, 0.5f,
        p_accessor, &blobAccessor, p_end,
    kCount, _T("count"), TYPE_INT, 0, 0,
        p_default, 8, p_range, 0, 1000,
        p_ui, 0, TYPE_SPINNER, EDITTYPE_INT, IDC_COUNT_EDIT, IDC_COUNT_SPIN, 1.0f,
        p_accessor, &blobAccessor, p_end,
    kShow, _T("show"), TYPE_BOOL, 0, 0,
        p_default, TRUE,
        p_ui, 0, TYPE_SINGLECHEKBOX, IDC_SHOW_CHECK,
        p_accessor, &blobAccessor, p_end,
    kMode, _T("mode"), TYPE_INT, 0, 0,
        p_default, 1, p_range, 0, 1,
        p_ui, 1, TYPE_INT_COMBOBOX, IDC_MODE_COMBO, 2, IDS_MODE_CALM, IDS_MODE_WILD,
        p_accessor, &blobAccessor, p_end,
    kTargets, _T("targets"), TYPE_INODE_TAB, 0, P_VARIABLE_SIZE, 0,
        p_ui, 1, TYPE_NODELISTBOX, IDC_TARGET_LIST, IDC_TARGET_ADD, 0, IDC_TARGET_REMOVE,
        p_accessor, &blobAccessor, p_end,
    p_end);

class BlobObj;
// Object whose rollouts are open, set in BeginEditParams and cleared in EndEditParams only while
// it is still that object; BlobDlgProc ignores commands while it is null.
BlobObj* editedBlob = nullptr;
// About rollout window while it is open; AboutProc sets it on WM_INITDIALOG and clears it on
// WM_DESTROY, which keeps BeginEditParams from adding a second page.
HWND aboutPage = nullptr;

class BlobCreateCB : public CreateMouseCallBack {
public:
    // One-click creation: at point 0, a click or move places the object at the snapped mouse
    // position; the next point stops creation, and a dead viewport or a mouse abort cancels it.
    int proc(ViewExp* vpt, int msg, int point, int, IPoint2 m, Matrix3& mat) override {
        if (!vpt || !vpt->IsAlive()) return CREATE_ABORT;
        if (msg == MOUSE_ABORT) return CREATE_ABORT;
        if (msg == MOUSE_POINT || msg == MOUSE_MOVE) {
            if (point == 0) {
                IPoint2 out;
                mat.SetTrans(vpt->SnapPoint(m, out));
                return CREATE_CONTINUE;
            }
            return CREATE_STOP;
        }
        return CREATE_CONTINUE;
    }
};
BlobCreateCB blobCreateCB;

// Procedural object with an empty mesh that draws itself as a ring of points through
// IObjectDisplay2; the param block supplies the ring's radius, point count and visibility.
class BlobObj : public SimpleObject2, public IObjectDisplay2 {
public:
    // Builds and references the block described by blobParams, so pblock2 is set before any other
    // method runs.
    BlobObj() { blobDesc.MakeAutoParamBlocks(this); }
    ~BlobObj() override {
        if (item) item->Release();
    }
    std::wstring status = L"Idle.";
    // Integer kept outside the param block: written to its own save chunk, copied by Clone and set
    // by blobTag.
    int32_t saveTag = 0;
    // Render item kept across redraws, created on first use with one reference held by the object
    // and released in the destructor.
    PointItem* item = nullptr;

    Class_ID ClassID() override { return blobDesc.ClassID(); }
    void GetClassName(MSTR& s, bool) const override { s = _T("TestBlob"); }
    const MCHAR* GetObjectName(bool) const override { return _T("TestBlob"); }
    CreateMouseCallBack* GetCreateMouseCallBack() override { return &blobCreateCB; }
    // The mesh stays at 0 vertices and 0 faces and is valid only at time t, so hit tests and
    // render meshes find nothing.
    void BuildMesh(TimeValue t) override {
        mesh.setNumVerts(0);
        mesh.setNumFaces(0);
        ivalid.SetInstant(t);
    }
    // Exposing IObjectDisplay2 is what makes the display path call UpdatePerNodeItems; other IDs
    // go to the base class.
    BaseInterface* GetInterface(Interface_ID id) override {
        if (id == IOBJECT_DISPLAY2_INTERFACE_ID) return static_cast<IObjectDisplay2*>(this);
        return SimpleObject2::GetInterface(id);
    }
    unsigned long GetObjectDisplayRequirement() const override { return 0; }
    bool PrepareDisplay(const UpdateDisplayContext&) override { return true; }
    // Rebuilds the point list on each call from values at the display time: n points evenly spaced
    // on a circle of radius r in the object's XY plane, or none when show is off. For example, r
    // 7.5 and n 4 give about (7.5,0,0), (0,7.5,0), (-7.5,0,0) and (0,-7.5,0), each with colour
    // 0xFF0000FF.
    bool UpdatePerNodeItems(const UpdateDisplayContext& dc, UpdateNodeContext&, IRenderItemContainer& target) override {
        TimeValue t = dc.GetDisplayTime();
        if (!item) {
            item = new PointItem();
            item->AddRef();
        }
        float r = pblock2->GetFloat(kRadius, t);
        int n = pblock2->GetInt(kCount, t);
        item->positions.clear();
        item->colours.clear();
        if (pblock2->GetInt(kShow, t)) {
            // With count 0 the body never runs, so there is no division by n.
            for (int i = 0; i < n; ++i) {
                float a = (float)i * 6.2831853f / (float)n;
                item->positions.push_back(Point3(std::cos(a) * r, std::sin(a) * r, 0.0f));
                item->colours.push_back(0xFF0000FFu);
            }
        }
        // The version rises on every update even when values are unchanged, so each redraw uploads
        // the item again.
        item->version++;
        CustomRenderItemHandle h;
        h.Initialize();
        h.SetVisibilityGroup(RenderItemVisible_Shaded);
        h.SetCustomImplementation(item);
        target.AddRenderItem(h);
        return true;
    }
    // The new object builds its own block, which ReplaceReference swaps for the remapped clone of
    // this one; saveTag is copied by hand since the block does not hold it.
    RefTargetHandle Clone(RemapDir& remap) override {
        BlobObj* b = new BlobObj();
        b->ReplaceReference(0, remap.CloneRef(pblock2));
        b->saveTag = saveTag;
        BaseClone(this, b, remap);
        return b;
    }
    // References are saved first, and a failure there returns before chunk 0x7001, which holds the
    // 4-byte saveTag.
    IOResult Save(ISave* isave) override {
        IOResult r = ReferenceMaker::Save(isave);
        if (r != IO_OK) return r;
        ULONG n;
        isave->BeginChunk(0x7001);
        isave->Write(&saveTag, 4, &n);
        isave->EndChunk();
        return IO_OK;
    }
    // Reads chunks until none remain; chunk 0x7001 fills saveTag and other IDs are skipped. IO_END
    // ends the list normally, and any other result is reported as IO_ERROR.
    IOResult Load(ILoad* iload) override {
        IOResult r = ReferenceMaker::Load(iload);
        if (r != IO_OK) return r;
        while ((r = iload->OpenChunk()) == IO_OK) {
            if (iload->CurChunkID() == 0x7001) {
                ULONG n;
                if (iload->Read(&saveTag, 4, &n) != IO_OK) return IO_ERROR;
            }
            iload->CloseChunk();
        }
        return r == IO_END ? IO_OK : IO_ERROR;
    }
    void BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev) override;
    void EndEditParams(IObjParam* ip, ULONG flags, Animatable* next) override;
};
void* BlobDesc::Create(BOOL) { return new BlobObj(); }

class BlobDlgProc : public ParamMap2UserDlgProc {
public:
    // Acts only on commands, and only while an object is being edited; everything else returns
    // FALSE so the param map handles it.
    INT_PTR DlgProc(TimeValue, IParamMap2* map, HWND hWnd, UINT msg, WPARAM wParam, LPARAM) override {
        if (msg != WM_COMMAND || !editedBlob) return FALSE;
        switch (LOWORD(wParam)) {
        // Asks for a file name (default blob.txt, with .txt added); a cancel returns with the
        // status and dialog unchanged. Otherwise it writes one line, stores "Wrote <path>" as the
        // status, shows it in the rollout and in an information box.
        case IDC_EXPORT: {
            wchar_t file[260] = L"blob.txt";
            OPENFILENAMEW ofn = {};
            ofn.lStructSize = sizeof(ofn);
            ofn.hwndOwner = GetCOREInterface()->GetMAXHWnd();
            ofn.lpstrFilter = L"Text (*.txt)\0*.txt\0";
            ofn.lpstrFile = file;
            ofn.nMaxFile = 260;
            ofn.lpstrDefExt = L"txt";
            ofn.Flags = OFN_OVERWRITEPROMPT;
            if (!GetSaveFileNameW(&ofn)) return TRUE;
            FILE* f = nullptr;
            if (_wfopen_s(&f, file, L"wb") == 0) {
                fputs("blob\n", f);
                fclose(f);
            }
            wchar_t text[400];
            swprintf_s(text, L"Wrote %s", file);
            editedBlob->status = text;
            SetDlgItemTextW(hWnd, IDC_STATUS, text);
            MessageBoxW(GetCOREInterface()->GetMAXHWnd(), text, L"TestBlob - export", MB_ICONINFORMATION);
            return TRUE;
        }
        // Shows five step prompts and checks Escape at each; a pressed key records the step
        // reached and leaves the loop, so Escape held from the start gives "Stopped at step 1".
        // The pushed prompt is popped on both paths, and the status control then shows the current
        // status.
        case IDC_BUSY: {
            Interface* ip = GetCOREInterface();
            ip->PushPrompt(L"TestBlob: working... (Esc stops)");
            for (int i = 1; i <= 5; ++i) {
                wchar_t text[100];
                swprintf_s(text, L"TestBlob: step %d / %d", i, 5);
                ip->ReplacePrompt(text);
                if (GetAsyncKeyState(VK_ESCAPE) < 0) {
                    editedBlob->status = L"Stopped at step " + std::to_wstring(i);
                    break;
                }
            }
            ip->PopPrompt();
            SetDlgItemTextW(hWnd, IDC_STATUS, editedBlob->status.c_str());
            (void)map;
            return TRUE;
        }
        default:
            return FALSE;
        }
    }
    // Left empty because blobDlgProc is a static object, not one on the heap.
    void DeleteThis() override {}
};
BlobDlgProc blobDlgProc;

// About rollout proc: it tracks its own window and, on the link control, opens an address through
// the shell.
INT_PTR CALLBACK AboutProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM) {
    if (msg == WM_INITDIALOG) { aboutPage = hWnd; return TRUE; }
    if (msg == WM_DESTROY) { if (hWnd == aboutPage) aboutPage = nullptr; return TRUE; }
    if (msg == WM_COMMAND && LOWORD(wParam) == IDC_ABOUT_LINK) {
        ShellExecuteW(nullptr, L"open", L"https://example.com/blob", nullptr, nullptr, SW_SHOWNORMAL);
        return TRUE;
    }
    return FALSE;
}

// The base and descriptor calls come first so the auto rollouts, and with them map 1, exist before
// its user proc and status text are set; the About page is added closed and at most once.
void BlobObj::BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev) {
    SimpleObject2::BeginEditParams(ip, flags, prev);
    blobDesc.BeginEditParams(ip, this, flags, prev);
    editedBlob = this;
    if (IParamMap2* m = pblock2->GetMap(1)) {
        m->SetUserDlgProc(&blobDlgProc);
        SetDlgItemTextW(m->GetHWnd(), IDC_STATUS, status.c_str());
    }
    if (ip && !aboutPage)
        ip->AddRollupPage(hInstance, MAKEINTRESOURCE(IDD_BLOB_ABOUT), AboutProc, L"About Blob", 0, APPENDROLL_CLOSED);
}

// Removes the About page before the descriptor closes the auto rollouts, and clears editedBlob
// only if another object has not taken it over.
void BlobObj::EndEditParams(IObjParam* ip, ULONG flags, Animatable* next) {
    if (ip && aboutPage) {
        ip->DeleteRollupPage(aboutPage);
        aboutPage = nullptr;
    }
    blobDesc.EndEditParams(ip, this, flags, next);
    SimpleObject2::EndEditParams(ip, flags, next);
    if (editedBlob == this) editedBlob = nullptr;
}

// Looks through modifiers to the base object and returns it as a BlobObj when its class ID
// matches; a null node, no object or another class give null.
BlobObj* BlobOf(INode* node) {
    Object* o = node && node->GetObjectRef() ? node->GetObjectRef()->FindBaseObject() : nullptr;
    return o && o->ClassID() == blobDesc.ClassID() ? static_cast<BlobObj*>(o) : nullptr;
}

}  // namespace

// Takes one node and returns radius, count, tag and status at the current time as text, or "not a
// TestBlob" for other nodes.
def_visible_primitive(blobInfo, "blobInfo");
Value* blobInfo_cf(Value** arg_list, int count) {
    check_arg_count(blobInfo, 1, count);
    INode* node = arg_list[0]->to_node();
    BlobObj* b = BlobOf(node);
    if (!b) return new String(L"not a TestBlob");
    TimeValue t = GetCOREInterface()->GetTime();
    wchar_t text[200];
    swprintf_s(text, L"radius=%.2f count=%d tag=%d status=%s", (double)b->pblock2->GetFloat(kRadius, t),
               b->pblock2->GetInt(kCount, t), b->saveTag, b->status.c_str());
    return new String(text);
}

def_visible_primitive(blobCounts, "blobCounts");
// Takes no arguments and reports both accessor counters.
Value* blobCounts_cf(Value**, int count) {
    check_arg_count(blobCounts, 0, count);
    wchar_t text[64];
    swprintf_s(text, L"sets=%d tabs=%d", setCalls, tabCalls);
    return new String(text);
}

def_visible_primitive(blobTag, "blobTag");
// Takes a node and an integer and sets saveTag only when the node holds a BlobObj; ok is returned
// either way.
Value* blobTag_cf(Value** arg_list, int count) {
    check_arg_count(blobTag, 2, count);
    INode* node = arg_list[0]->to_node();
    int tag = arg_list[1]->to_int();
    if (BlobObj* b = BlobOf(node)) b->saveTag = tag;
    return &ok_value;
}

extern "C" {
// Keeps the module handle on attach and turns off thread attach and detach notifications.
__declspec(dllexport) BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        hInstance = instance;
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}
__declspec(dllexport) const TCHAR* LibDescription() { return _T("TestBlob - a module for the host's tests"); }
__declspec(dllexport) int LibNumberClasses() { return 1; }
// Index 0 is the one descriptor; any other index gives null.
__declspec(dllexport) ClassDesc* LibClassDesc(int i) { return i == 0 ? &blobDesc : nullptr; }
__declspec(dllexport) ULONG LibVersion() { return 0x71484600; }
__declspec(dllexport) int LibInitialize() { return TRUE; }
__declspec(dllexport) int LibShutdown() { return TRUE; }
}
