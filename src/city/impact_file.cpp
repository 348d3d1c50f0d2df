// The impact file: header, rows and names formatted without the C library's locale-dependent printf, and
// its replacement through a temporary file.
#include "city/impact_file.h"

#include "export/atomic_file.h"
#include "export/wide_file.h"
#include "shell/tornado_dlgproc.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <math.h>
#include <wchar.h>
#include <windows.h>

namespace {

template <class T>
void AppendInteger(std::string& text, T value)
{
    char digits[24];
    const std::to_chars_result r = std::to_chars(digits, digits + sizeof(digits), value);
    text.append(digits, r.ptr);
}

// The same digits as "%.<decimals>f" in the "C" locale, in every locale.
void AppendFixed(std::string& text, float value, int decimals)
{
    char digits[64];
    const std::to_chars_result r =
        std::to_chars(digits, digits + sizeof(digits), static_cast<double>(value), std::chars_format::fixed, decimals);
    text.append(digits, r.ptr);
}

// The contacts column: the peak wind, at least 1, truncated; clamped in float so no value is out of range.
int ContactsOf(float peakWind) { return static_cast<int>(fminf(fmaxf(peakWind, 1.0f), 2147483520.0f)); }

bool IsHighSurrogate(uint32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(uint32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

std::string ImpactFileHeader(float threshold)
{
    std::string text = "# BRWIMPACT 1\n# written by BrimwellTornado ";
    text += kTornadoVersion;
    text += ": the first frame the tornado's wind passed ";
    AppendFixed(text, threshold, 1);
    text += " m/s at each building\n# frame\thandle\tmag\tix\tiy\tiz\tcontacts\tname\n";
    return text;
}

void AppendImpactRow(std::string& text, const CityBuilding& building, uint64_t handle, const wchar_t* name)
{
    AppendInteger(text, building.breakFrame);
    text += '\t';
    AppendInteger(text, handle);
    text += '\t';
    AppendFixed(text, building.magnitude, 4);
    for (float d : building.windDir) {
        text += '\t';
        AppendFixed(text, d, 4);
    }
    text += '\t';
    AppendInteger(text, ContactsOf(building.peakWind));
    text += '\t';
    text += ImpactFileName(name);
    text += '\n';
}

std::string ImpactFileName(const wchar_t* name)
{
    std::string out;
    if (!name) return out;
    for (const wchar_t* p = name; *p; ++p) {
        const uint32_t c = static_cast<uint32_t>(*p);
        // A pair of 16-bit halves is one character.
        if (sizeof(wchar_t) == 2 && IsHighSurrogate(c) && IsLowSurrogate(static_cast<uint32_t>(p[1]))) ++p;
        out += c > 0x7F || c == '\t' || c == '\n' || c == '\r' ? '_' : static_cast<char>(c);
    }
    return out;
}

std::wstring ImpactBackupPath(const std::wstring& path)
{
    const size_t keep = path.size() >= 4 ? path.size() - 4 : 0;
    return path.substr(0, keep) + L".before_tornado.txt";
}

bool IsForeignImpactFile(const std::wstring& path)
{
    FILE* file = nullptr;
    if (_wfopen_s(&file, path.c_str(), L"rb") != 0 || !file) return false;
    char head[512] = {};
    std::fread(head, 1, 511, file);
    // What cannot be read (a folder, say) is not moved aside; the write that follows fails on it instead.
    const bool readable = std::ferror(file) == 0;
    std::fclose(file);
    return readable && std::strstr(head, "BrimwellTornado") == nullptr;
}

bool WriteImpactFile(const std::wstring& path, const std::string& text)
{
    const bool foreign = IsForeignImpactFile(path);
    AtomicFileWriter file;
    if (!file.Open(path.c_str()) || !file.Write(text.data(), text.size())) return false;
    // Everything is on disk before the other program's file is moved, so only the rename can still fail.
    if (std::fflush(file.Stream()) != 0) {
        file.Fail("cannot write");
        return false;
    }
    const std::wstring backup = ImpactBackupPath(path);
    if (foreign && !RenameWide(path.c_str(), backup.c_str())) return false;
    if (file.Commit()) return true;
    if (foreign) RenameWide(backup.c_str(), path.c_str());  // give the other program its file back
    return false;
}
