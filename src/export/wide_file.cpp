// Files by wide-character path: create, rename over, remove (C runtime wide calls on Windows, UTF-8 elsewhere).
#include "export/wide_file.h"

#include <cerrno>
#include <cstdint>
#include <cwchar>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>
#endif

namespace {

void AppendUtf8(uint32_t cp, std::string& out) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

#ifndef _WIN32
// A path that does not convert must not reach the file system under some other name. Backslashes are
// separators, as on Windows, so a path the plug-in builds with them names the same file here.
bool NarrowPath(const wchar_t* path, std::string& out) {
  if (path == nullptr || !WideToUtf8(path, out) || out.empty()) {
    errno = EINVAL;
    return false;
  }
  for (char& c : out)
    if (c == '\\') c = '/';
  return true;
}
#endif

}  // namespace

bool WideToUtf8(const wchar_t* text, std::string& out) {
  out.clear();
  if (text == nullptr) return false;
  for (const wchar_t* p = text; *p != 0; ++p) {
    uint32_t cp = static_cast<uint32_t>(*p);
    if (sizeof(wchar_t) == 2) {
      cp &= 0xFFFF;
      if (cp >= 0xD800 && cp <= 0xDBFF) {
        const uint32_t lo = static_cast<uint32_t>(p[1]) & 0xFFFF;
        if (lo < 0xDC00 || lo > 0xDFFF) {
          out.clear();
          return false;
        }
        cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
        ++p;
      } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
        out.clear();
        return false;
      }
    } else if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
      out.clear();
      return false;
    }
    AppendUtf8(cp, out);
  }
  return true;
}

#ifdef _WIN32

FILE* OpenWideForWrite(const wchar_t* path, bool exclusive) {
  if (path == nullptr) return nullptr;
  FILE* stream = nullptr;
  if (!exclusive) return _wfopen_s(&stream, path, L"wb") == 0 ? stream : nullptr;
  // Exclusive creation through the descriptor layer, which has always had O_EXCL.
  int fd = -1;
  if (_wsopen_s(&fd, path, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _SH_DENYNO, _S_IREAD | _S_IWRITE) != 0) {
    return nullptr;
  }
  stream = _wfdopen(fd, L"wb");
  if (stream == nullptr) _close(fd);
  return stream;
}

bool RenameWide(const wchar_t* from, const wchar_t* to) {
  // _wrename refuses an existing target; replacing it by hand would open a window with no file at all.
  return from != nullptr && to != nullptr && MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING) != 0;
}

bool RemoveWide(const wchar_t* path) { return path != nullptr && _wremove(path) == 0; }

#else

FILE* OpenWideForWrite(const wchar_t* path, bool exclusive) {
  std::string narrow;
  if (!NarrowPath(path, narrow)) return nullptr;
  return std::fopen(narrow.c_str(), exclusive ? "wbx" : "wb");
}

bool RenameWide(const wchar_t* from, const wchar_t* to) {
  std::string a, b;
  if (!NarrowPath(from, a) || !NarrowPath(to, b)) return false;
  return std::rename(a.c_str(), b.c_str()) == 0;
}

bool RemoveWide(const wchar_t* path) {
  std::string narrow;
  if (!NarrowPath(path, narrow)) return false;
  return std::remove(narrow.c_str()) == 0;
}

#endif
