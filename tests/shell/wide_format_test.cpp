// Wide-text formatting: the Windows meaning of %s/%S on this C library, on the texts the plug-in formats.
#include "shell/wide_format.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <string>

namespace {

// One formatting case: a label shown on failure, a call producing the text, and the text it must
// equal.
struct Case {
    const char* what;
    std::function<std::wstring()> format;
    std::wstring expected;
};

// In these formats %S takes a narrow char string and %s a wide one, the Windows convention rather
// than the C standard's.
TEST(WideFormat, TextsOfThePlugInAndEveryStringConversion) {
    const char* version = "1.0.5";
    // %hs forces a narrow string and %ls or %ws a wide one; %C and %hc take narrow characters;
    // bytes above 127 map to the code point of the same value (0xE9 to U+00E9); a null pointer
    // prints "(null)"; at an unknown conversion such as %k the rest of the format is copied
    // unformatted.
    const Case cases[] = {
        {"about version line",
         [&] { return FormatWideString(L"Version %S  -  build %04d-%02d-%02d", version, 2026, 10, 7); },
         L"Version 1.0.5  -  build 2026-10-07"},
        {"gpu error status", [] { return FormatWideString(L"GPU error: %S", "StepGpuSim: out of memory"); },
         L"GPU error: StepGpuSim: out of memory"},
        {"info line",
         [&] {
             // The expected text shows the rounding: 3.456 gives 3.46, 71.25 at one decimal gives
             // 71.2, 0.192 gives 0.19 and 152.6 with no decimals gives 153.
             return FormatWideString(
                 L"version=%S frame=%d dust=%d debris=%d cloud=%d capacity=%d stepMs=%.2f viewMs=%.2f maxWind=%.1f "
                 L"gpuGB=%.2f gridCells=%d cacheFrames=%d cacheMB=%.0f collider=%dx%d bursts=%d gpu=%S",
                 version, 12, 1000, 20, 300, 12000000, 3.456, 0.5, 71.25, 0.192, 0, 13, 152.6, 64, 32, 3,
                 "NVIDIA GeForce RTX 3090");
         },
         L"version=1.0.5 frame=12 dust=1000 debris=20 cloud=300 capacity=12000000 stepMs=3.46 viewMs=0.50 "
         L"maxWind=71.2 gpuGB=0.19 gridCells=0 cacheFrames=13 cacheMB=153 collider=64x32 bursts=3 "
         L"gpu=NVIDIA GeForce RTX 3090"},
        {"frame report: %s is wide",
         [] { return FormatWideString(L"Frame %d%s\nDust %.2fM", 40, L" (stopped)", 1.5); },
         L"Frame 40 (stopped)\nDust 1.50M"},
        {"export message with a wide path",
         [] { return FormatWideString(L"%d .prt files, %.1f M particles\n%s", 3, 2.25, L"C:\\out\\t_0000.prt"); },
         L"3 .prt files, 2.2 M particles\nC:\\out\\t_0000.prt"},
        {"collider message",
         [] {
             // 0.000012 million triangles at one decimal prints as 0.0.
             return FormatWideString(L"Collider: %d x %d cells of %.2f m from %d object(s), %.1f M triangles.", 10,
                                     20, 2.0, 1, 0.000012);
         },
         L"Collider: 10 x 20 cells of 2.00 m from 1 object(s), 0.0 M triangles."},
        {"explicit widths", [] { return FormatWideString(L"%hs|%ls|%ws", "n", L"w", L"w2"); }, L"n|w|w2"},
        {"padding and precision on narrow", [] { return FormatWideString(L"[%-6S][%5S][%.2S]", "ab", "cd", "efgh"); },
         L"[ab    ][   cd][ef]"},
        {"star width and precision", [] { return FormatWideString(L"[%*d][%.*f]", 5, 42, 2, 3.14159); },
         L"[   42][3.14]"},
        {"characters", [] { return FormatWideString(L"%c%C%hc%lc", L'W', 'n', 'h', L'l'); }, L"Wnhl"},
        {"percent and 64-bit sizes",
         [] {
             // %I64d is the Windows 64-bit size prefix; the values are the extremes of unsigned
             // and signed 64-bit integers.
             return FormatWideString(L"100%% %llu %zu %I64d %lld", 18446744073709551615ull, size_t(4294967296ull),
                                     (long long)-5, LLONG_MIN);
         },
         L"100% 18446744073709551615 4294967296 -5 -9223372036854775808"},
        {"bytes above 127 widen one to one", [] { return FormatWideString(L"%S", "caf\xE9"); }, L"caf\u00E9"},
        {"null strings", [] { return FormatWideString(L"%S %s", (const char*)nullptr, (const wchar_t*)nullptr); },
         L"(null) (null)"},
        {"unknown conversion keeps the rest", [] { return FormatWideString(L"a %d %k %d", 1, 2); }, L"a 1 %k %d"},
        {"long text", [] { return FormatWideString(L"%S", std::string(5000, 'x').c_str()); },
         std::wstring(5000, L'x')},
    };
    for (const Case& c : cases) {
        // c.what names the failing case.
        EXPECT_EQ(c.format(), c.expected) << c.what;
    }
}

// capacity counts the terminator; the version text is 34 characters, so it needs 35: at 35 it fits
// and 34 is returned, at 34 only 33 characters plus the terminator are kept and -1 is returned.
TEST(WideFormat, FixedBufferCutsAndAlwaysTerminates) {
    struct Row {
        size_t capacity;
        int result;
        std::wstring text;
    };
    const Row rows[] = {
        {128, 34, L"Version 1.0.5  -  build 2026-10-07"},
        {35, 34, L"Version 1.0.5  -  build 2026-10-07"},  // exact fit
        {34, -1, L"Version 1.0.5  -  build 2026-10-0"},
        {8, -1, L"Version"},
        {1, -1, L""},
    };
    for (const Row& r : rows) {
        // Filled with '#' so that any write at index capacity, one past the allowed area, would
        // show.
        wchar_t buffer[130];
        std::fill(std::begin(buffer), std::end(buffer), L'#');
        int n = FormatWide(buffer, r.capacity, L"Version %S  -  build %04d-%02d-%02d", "1.0.5", 2026, 10, 7);
        EXPECT_EQ(n, r.result) << r.capacity;
        EXPECT_EQ(std::wstring(buffer), r.text) << r.capacity;
        EXPECT_EQ(buffer[r.capacity], L'#') << "wrote past the buffer at capacity " << r.capacity;
    }
    wchar_t untouched = L'#';
    // With capacity 0 nothing is written, not even a terminator, and the result is -1.
    EXPECT_EQ(FormatWide(&untouched, 0, L"abc"), -1);
    EXPECT_EQ(untouched, L'#');
}

TEST(WideFormat, WidenBytes) {
    EXPECT_EQ(WidenBytes("GPU: no CUDA-capable device is detected"), L"GPU: no CUDA-capable device is detected");
    // Each byte becomes the wide character of the same value, including 0x80 and 0xFF.
    EXPECT_EQ(WidenBytes("\x01\x7f\x80\xff"), std::wstring(L"\x01\x7f\x80\xff"));
    // A null pointer gives an empty string.
    EXPECT_EQ(WidenBytes(nullptr), L"");
}

}  // namespace
