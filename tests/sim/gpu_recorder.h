// A recording layer over the real GPU host functions: counts and orders the driver's calls and makes a
// chosen call fail with a given text, while every context stays a real one.
#pragma once

#include "sim/gpu_calls.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct GpuCall {
    enum Kind { Create, Destroy, Reset, Upload, Queue, Step, Fetch, Stats } kind;
    int arg;  // Step, Fetch: frame of the vortex time (start frame 0); Queue: burst count; Upload: cells
};

class GpuRecorder {
public:
    GpuRecorder();   // installs itself as the driver's table
    ~GpuRecorder();  // restores the real functions

    std::vector<GpuCall> calls;
    // The n-th call (1-based, counted over the recorder's life) of a kind fails with the given text.
    int failStepCall = 0;
    int failFetchCall = 0;
    int failUploadCall = 0;
    std::string stepError = "step: unspecified launch failure";
    std::string fetchError = "view count: unspecified launch failure";
    std::string uploadError = "height field: out of memory";
    // The n-th step call throws std::bad_alloc, as a failed host allocation inside the layer would.
    int throwStepCall = 0;
    // Called after every successful fetch with the frame just fetched (a test presses Escape here).
    std::function<void(int frame)> afterFetch;
    // Frame rate the vortex time is converted with.
    float fps = 30.0f;

    int Count(GpuCall::Kind kind) const;
    std::vector<int> Frames(GpuCall::Kind kind) const;
    void Clear() { calls.clear(); }

    static GpuRecorder* active;

private:
    int stepCalls_ = 0, fetchCalls_ = 0, uploadCalls_ = 0;
    int lastStepFrame_ = 0;
    friend struct GpuRecorderHooks;
};
