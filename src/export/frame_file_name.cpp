// File names of exported frames.
#include "export/frame_file_name.h"

#include "shell/wide_format.h"

size_t ExtensionStart(const std::wstring& path)
{
    const size_t nameStart = path.find_last_of(L"\\/");
    const size_t dot = path.rfind(L'.');
    if (dot == std::wstring::npos) return path.size();
    // A dot before the last separator lies in a folder name, as in D:\out.v2\dust, so the file
    // name counts as having no extension and the split falls at the end.
    if (nameStart != std::wstring::npos && dot < nameStart) return path.size();
    return dot;
}

namespace {

std::wstring InsertBeforeExtension(const std::wstring& path, const std::wstring& text)
{
    const size_t split = ExtensionStart(path);
    return path.substr(0, split) + text + path.substr(split);
}

}  // namespace

std::wstring MakeFrameFileName(const std::wstring& path, int32_t frame)
{
    wchar_t tag[16];
    FormatWide(tag, 16, L"_%04d", frame);
    return InsertBeforeExtension(path, tag);
}

std::wstring MakeCloudFrameFileName(const std::wstring& path, int32_t frame)
{
    // _cloud goes in first so the frame tag follows it: a.vdb gives a_cloud.vdb, then
    // a_cloud_0012.vdb.
    return MakeFrameFileName(InsertBeforeExtension(path, L"_cloud"), frame);
}
