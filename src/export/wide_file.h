// Files by wide-character path: create, rename over, remove (C runtime wide calls on Windows; elsewhere UTF-8,
// with backslashes read as separators).
#pragma once

#include <cstdio>
#include <string>

// Converts a wide text (UTF-16 where wchar_t has 2 bytes, UTF-32 where it has 4) to UTF-8.
// Returns false, leaving `out` empty, when the text is not valid Unicode (lone surrogate, value past U+10FFFF).
bool WideToUtf8(const wchar_t* text, std::string& out);

// Opens the file at `path` for binary writing. With `exclusive` the call fails when something already
// exists there, so a temporary name can never clobber another file. Returns null on failure (errno set).
FILE* OpenWideForWrite(const wchar_t* path, bool exclusive);

// Moves `from` onto `to`, replacing an existing file at `to` in one step. False on failure.
bool RenameWide(const wchar_t* from, const wchar_t* to);

// Deletes the file at `path`. False on failure.
bool RemoveWide(const wchar_t* path);
