// The rollouts' user dialog procedure (buttons and status texts of the Simulation, City and Collision and Export
// rollouts) and the About rollout's dialog procedure.
#pragma once

#include <max.h>
#include <iparamm2.h>

class TornadoObj;

class TornadoDlgProc : public ParamMap2UserDlgProc {
public:
    TornadoObj* object = nullptr;  // the object whose rollouts are open, null when none

    INT_PTR DlgProc(TimeValue t, IParamMap2* map, HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) override;
    void DeleteThis() override {}  // the instance is static
};

// The About rollout's Win32 dialog procedure.
INT_PTR CALLBACK AboutDlgProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);

// The About rollout's version line, as it is shown: "Version 1.0.5  -  build 2026-10-07".
std::wstring AboutVersionLine();

// Version of the plug-in as a narrow text.
constexpr const char* kTornadoVersion = "1.0.5";
