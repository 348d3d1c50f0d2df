// The progress text a long request shows on the host's prompt line, popped exactly once however the
// request ends.
#pragma once

#include <maxapi.h>

class PromptLine {
public:
    PromptLine() = default;
    PromptLine(const PromptLine&) = delete;
    PromptLine& operator=(const PromptLine&) = delete;
    ~PromptLine() { Pop(); }

    void Push(const wchar_t* text)
    {
        if (pushed_) return;
        if (Interface* ip = GetCOREInterface()) {
            ip->PushPrompt(text);
            pushed_ = true;
        }
    }
    void Replace(const wchar_t* text)
    {
        if (!pushed_) return;
        if (Interface* ip = GetCOREInterface()) ip->ReplacePrompt(text);
    }
    void Pop()
    {
        if (!pushed_) return;
        pushed_ = false;
        if (Interface* ip = GetCOREInterface()) ip->PopPrompt();
    }

private:
    bool pushed_ = false;
};
