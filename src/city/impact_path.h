// Where the impact file of the current scene lies: beside the scene file, or in the per-user BrimwellFX
// folder for a scene that was never saved.
#pragma once

#include <string>

// The scene path without its extension (a dot in a folder name is left alone), followed by "_impact.txt".
std::wstring ImpactPathBesideScene(const std::wstring& scenePath);

// The impact file of the current scene; for an unsaved scene LOCALAPPDATA followed by
// "\BrimwellFX\untitled_impact.txt". Empty when the scene is unsaved and LOCALAPPDATA is missing or empty.
std::wstring GetImpactFilePath();

// Creates the folder that holds `path` (the part before its last separator), one level only: a missing
// parent is not made. The result is not reported; writing the file tells whether the folder is there.
void CreateImpactFolder(const std::wstring& path);
