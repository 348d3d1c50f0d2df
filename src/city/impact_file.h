// The impact file that the sibling city plug-in reads: its text byte for byte (single-byte characters, LF line
// ends, numbers independent of the process locale), and its safe replacement beside the scene.
#pragma once

#include "city/city_building.h"

#include <cstdint>
#include <string>

// The three header lines, the threshold (m/s) with one decimal.
std::string ImpactFileHeader(float threshold);

// Appends the row of a broken building: frame, handle, magnitude, wind direction, peak wind (at least 1,
// truncated) and name, separated by tabs.
void AppendImpactRow(std::string& text, const CityBuilding& building, uint64_t handle, const wchar_t* name);

// A node name as single bytes: every character above 0x7F, and every tab, line feed and carriage return,
// becomes '_' (a character outside the 16-bit range counts once, whatever the width of wchar_t).
std::string ImpactFileName(const wchar_t* name);

// Where another program's file at `path` is kept: the path without its last four characters, followed by
// ".before_tornado.txt".
std::wstring ImpactBackupPath(const std::wstring& path);

// True when a file at `path` can be read and its first 511 bytes do not hold "BrimwellTornado".
bool IsForeignImpactFile(const std::wstring& path);

// Writes `text` to a temporary file beside `path`, checking every write, and renames it into place. A file
// that another program wrote at `path` is first moved to its backup name (replacing an older backup); when
// it cannot be moved, nothing is written. False on any failure, with `path` as it was.
bool WriteImpactFile(const std::wstring& path, const std::string& text);
