// The impact file's path for the current scene, and the per-user folder it needs when the scene is unsaved.
#include "city/impact_path.h"

#include "export/frame_file_name.h"

#include <maxapi.h>

#include <direct.h>
#include <stdlib.h>
#include <windows.h>

namespace {

// LOCALAPPDATA, or an empty text when it is missing or empty; the copy the C runtime makes is freed.
std::wstring LocalAppData()
{
    wchar_t* value = nullptr;
    size_t length = 0;
    std::wstring folder;
    if (_wdupenv_s(&value, &length, L"LOCALAPPDATA") == 0 && value) folder = value;
    free(value);
    return folder;
}

}  // namespace

std::wstring ImpactPathBesideScene(const std::wstring& scenePath)
{
    return scenePath.substr(0, ExtensionStart(scenePath)) + L"_impact.txt";
}

std::wstring GetImpactFilePath()
{
    Interface* ip = GetCOREInterface();
    const std::wstring scene = ip ? std::wstring(ip->GetCurFilePath().data()) : std::wstring();
    if (!scene.empty()) return ImpactPathBesideScene(scene);
    const std::wstring folder = LocalAppData();
    return folder.empty() ? std::wstring() : folder + L"\\BrimwellFX\\untitled_impact.txt";
}

void CreateImpactFolder(const std::wstring& path)
{
    const size_t slash = path.find_last_of(L"/\\");
    if (slash == std::wstring::npos || slash == 0) return;
    _wmkdir(path.substr(0, slash).c_str());
}
