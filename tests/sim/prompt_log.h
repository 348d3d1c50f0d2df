// The host's prompt line as the driver's tests watch it: every text shown since Start, and whether the
// line is back where it was (a base text pushed by Start stays on top exactly when pushes and pops match).
#pragma once

#include <bwt/sdk_host.h>

#include <string>
#include <vector>

class PromptLog {
public:
    void Start()
    {
        bwt::sdk::Core& core = bwt::sdk::GetCore();
        while (core.PromptDepth() > 0) core.PopPrompt();
        core.PushPrompt(kBase);
        core.ClearPromptLog();
    }
    void Stop()
    {
        bwt::sdk::Core& core = bwt::sdk::GetCore();
        while (core.PromptDepth() > 0) core.PopPrompt();
        core.ClearPromptLog();
    }
    // Texts pushed or replaced since Start, in order.
    std::vector<std::wstring> Texts() const { return bwt::sdk::GetCore().PromptLog(); }
    bool Balanced() const
    {
        const bwt::sdk::Core& core = bwt::sdk::GetCore();
        return core.PromptDepth() == 1 && core.PromptText() == kBase;
    }

private:
    static constexpr const wchar_t* kBase = L"(base prompt)";
};
