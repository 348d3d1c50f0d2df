// The tornado's 82 parameters and the rollouts' strings as the product defines them, written out independently
// of the descriptor so that the tests compare two separate statements of the same thing.
#pragma once

#include <string>
#include <vector>

namespace expected {

// Value types of the parameters. NodeTab is used only by the targets list.
enum class T { Float, Int, Bool, NodeTab };
// The control kind fixes how many controlIds a Param carries: two for a spinner (edit and
// spinner), one for a combo box or check box, and four for a node list.
enum class C { Spinner, Combo, Check, NodeList };

// One parameter as the tests expect it. id and name identify it, type and control say what it
// stores and how it is edited, and map places it in the rollout whose Rollout::map has the same
// value.
struct Param {
    int id;
    const char* name;
    T type;
    // def is the default, lo and hi the range, and step the spinner increment, all held as doubles
    // whatever the type. For a combo box, hi is the last item index: preset has seven items and hi
    // 6.0, solverMode has two and hi 1.0. Booleans and the node table carry zeros here.
    double def, lo, hi, step;
    // Only Float entries in the table are set to true. Every Int, Bool and NodeTab entry is false,
    // and some floats such as the particle lives are also false.
    bool animatable;
    // Ranges over 0 to 9. Entries sharing a map appear together, and their group strings split
    // that rollout into boxes.
    int map;
    C control;
    std::vector<int> controlIds;  // edit+spinner, combo, check box, or list+add+replace(0)+remove
    std::vector<int> items;       // string ids of a combo box's items
    const char* group;            // group box ("" for none)
    const char* label;            // label beside the control, or the check box's own text
};

// In descriptor order (map 9's parameters come before map 8's).
inline const std::vector<Param>& Params() {
    // A function-local static, built on the first call and shared after that, so the returned
    // reference stays valid. It holds 82 entries with ids between 0 and 147. The ids are not
    // contiguous (20–24, 30–40, 50–68 and so on). The last entry, volumeRes with id 120, comes
    // after the map 9 block because map 8 is listed last, matching Rollouts.
    static const std::vector<Param> params = {
    {0, "targets", T::NodeTab, 0, 0, 0, 0, false, 0, C::NodeList, {1001, 1002, 0, 1003}, {}, "", "City / collision objects"},
    {20, "solverMode", T::Int, 0.0, 0, 1.0, 0, false, 1, C::Combo, {2001}, {3002, 3003}, "Solver", "Mode"},
    {21, "startFrame", T::Int, 0.0, -100000.0, 100000.0, 1.0, false, 1, C::Spinner, {2002, 2003}, {}, "Solver", "Start frame"},
    {22, "seed", T::Int, 1.0, 0.0, 99999.0, 1.0, false, 1, C::Spinner, {2004, 2005}, {}, "Solver", "Seed"},
    {23, "particlesM", T::Float, 12.0, 0.1, 150.0, 0.1, false, 1, C::Spinner, {2006, 2007}, {}, "Solver", "Particles (M)"},
    {24, "units", T::Int, 0.0, 0, 1.0, 0, false, 1, C::Combo, {2008}, {3004, 3005}, "Solver", "Units"},
    {30, "preset", T::Int, 1.0, 0, 6.0, 0, false, 2, C::Combo, {2011}, {3007, 3008, 3009, 3010, 3011, 3012, 3013}, "Funnel", "Preset"},
    {31, "cloudBase", T::Float, 600.0, 20.0, 5000.0, 5.0, true, 2, C::Spinner, {2012, 2013}, {}, "Funnel", "Cloud base (m)"},
    {32, "coreRadius", T::Float, 40.0, 1.0, 1000.0, 0.5, true, 2, C::Spinner, {2014, 2015}, {}, "Funnel", "Core radius (m)"},
    {33, "flare", T::Float, 3.0, 0.0, 20.0, 0.05, true, 2, C::Spinner, {2016, 2017}, {}, "Funnel", "Flare aloft"},
    {34, "funnelWidth", T::Float, 0.55, 0.05, 2.0, 0.01, true, 2, C::Spinner, {2018, 2019}, {}, "Funnel", "Funnel width"},
    {35, "spin", T::Int, 0.0, 0, 1.0, 0, false, 2, C::Combo, {2020}, {3014, 3015}, "Funnel", "Spin"},
    {36, "leanX", T::Float, 0.0, -5000.0, 5000.0, 1.0, true, 2, C::Spinner, {2021, 2022}, {}, "Lean and rope", "Lean X (m)"},
    {37, "leanY", T::Float, 0.0, -5000.0, 5000.0, 1.0, true, 2, C::Spinner, {2023, 2024}, {}, "Lean and rope", "Lean Y (m)"},
    {38, "leanPower", T::Float, 1.6, 0.2, 5.0, 0.05, true, 2, C::Spinner, {2025, 2026}, {}, "Lean and rope", "Lean curve"},
    {39, "ropeAmount", T::Float, 0.0, 0.0, 1000.0, 1.0, true, 2, C::Spinner, {2027, 2028}, {}, "Lean and rope", "Rope snake (m)"},
    {40, "ropeSpeed", T::Float, 0.15, 0.0, 5.0, 0.01, true, 2, C::Spinner, {2029, 2030}, {}, "Lean and rope", "Rope speed (Hz)"},
    {50, "maxWind", T::Float, 70.0, 1.0, 150.0, 0.5, true, 3, C::Spinner, {2031, 2032}, {}, "Rotation", "Max wind (m/s)"},
    {51, "profileRise", T::Float, 1.0, 0.2, 4.0, 0.05, true, 3, C::Spinner, {2033, 2034}, {}, "Rotation", "Core rise"},
    {52, "profileFall", T::Float, 0.7, 0.1, 4.0, 0.05, true, 3, C::Spinner, {2035, 2036}, {}, "Rotation", "Outer falloff"},
    {53, "mesoWind", T::Float, 18.0, 0.0, 80.0, 0.5, true, 3, C::Spinner, {2037, 2038}, {}, "Rotation", "Meso wind (m/s)"},
    {54, "mesoRadius", T::Float, 900.0, 10.0, 10000.0, 10.0, true, 3, C::Spinner, {2039, 2040}, {}, "Rotation", "Meso radius (m)"},
    {55, "inflow", T::Float, 25.0, 0.0, 100.0, 0.5, true, 3, C::Spinner, {2041, 2042}, {}, "In and up", "Inflow (m/s)"},
    {56, "inflowDepth", T::Float, 60.0, 1.0, 1000.0, 1.0, true, 3, C::Spinner, {2043, 2044}, {}, "In and up", "Inflow depth (m)"},
    {57, "updraft", T::Float, 45.0, 0.0, 150.0, 0.5, true, 3, C::Spinner, {2045, 2046}, {}, "In and up", "Updraft (m/s)"},
    {58, "updraftWidth", T::Float, 1.4, 0.2, 6.0, 0.05, true, 3, C::Spinner, {2047, 2048}, {}, "In and up", "Updraft width"},
    {59, "eyeDowndraft", T::Float, 0.25, 0.0, 1.0, 0.01, true, 3, C::Spinner, {2049, 2050}, {}, "In and up", "Eye downdraft"},
    {60, "suctionCount", T::Int, 0.0, 0.0, 8.0, 1.0, false, 3, C::Spinner, {2051, 2052}, {}, "Suction vortices", "Count"},
    {61, "suctionWind", T::Float, 30.0, 0.0, 120.0, 0.5, true, 3, C::Spinner, {2053, 2054}, {}, "Suction vortices", "Wind (m/s)"},
    {62, "suctionSize", T::Float, 0.18, 0.02, 1.0, 0.01, true, 3, C::Spinner, {2055, 2056}, {}, "Suction vortices", "Size"},
    {63, "suctionOrbit", T::Float, 0.8, 0.1, 3.0, 0.01, true, 3, C::Spinner, {2057, 2058}, {}, "Suction vortices", "Orbit"},
    {64, "turbLarge", T::Float, 8.0, 0.0, 60.0, 0.1, true, 3, C::Spinner, {2059, 2060}, {}, "Turbulence", "Large (m/s)"},
    {65, "turbMedium", T::Float, 5.0, 0.0, 60.0, 0.1, true, 3, C::Spinner, {2061, 2062}, {}, "Turbulence", "Medium (m/s)"},
    {66, "turbSmall", T::Float, 2.5, 0.0, 60.0, 0.1, true, 3, C::Spinner, {2063, 2064}, {}, "Turbulence", "Small (m/s)"},
    {67, "turbScale", T::Float, 120.0, 1.0, 5000.0, 1.0, true, 3, C::Spinner, {2065, 2066}, {}, "Turbulence", "Scale (m)"},
    {68, "turbSpeed", T::Float, 1.0, 0.0, 10.0, 0.05, true, 3, C::Spinner, {2067, 2068}, {}, "Turbulence", "Evolution"},
    {70, "dustRate", T::Float, 400.0, 0.0, 20000.0, 5.0, true, 4, C::Spinner, {2069, 2070}, {}, "Births per second (thousands)", "Dust"},
    {71, "debrisRate", T::Float, 15.0, 0.0, 5000.0, 1.0, true, 4, C::Spinner, {2071, 2072}, {}, "Births per second (thousands)", "Debris"},
    {72, "cloudRate", T::Float, 300.0, 0.0, 20000.0, 5.0, true, 4, C::Spinner, {2073, 2074}, {}, "Births per second (thousands)", "Condensation"},
    {73, "dustLife", T::Float, 14.0, 0.5, 300.0, 0.5, false, 4, C::Spinner, {2075, 2076}, {}, "Life (seconds)", "Dust"},
    {74, "debrisLife", T::Float, 30.0, 0.5, 300.0, 0.5, false, 4, C::Spinner, {2077, 2078}, {}, "Life (seconds)", "Debris"},
    {75, "cloudLife", T::Float, 6.0, 0.2, 120.0, 0.1, false, 4, C::Spinner, {2079, 2080}, {}, "Life (seconds)", "Condensation"},
    {76, "pickupRadius", T::Float, 3.0, 0.5, 20.0, 0.05, true, 4, C::Spinner, {2081, 2082}, {}, "Behaviour", "Pickup radius"},
    {77, "dustLag", T::Float, 0.15, 0.01, 5.0, 0.01, false, 4, C::Spinner, {2083, 2084}, {}, "Behaviour", "Dust lag (s)"},
    {78, "debrisLag", T::Float, 1.8, 0.05, 20.0, 0.05, false, 4, C::Spinner, {2085, 2086}, {}, "Behaviour", "Debris lag (s)"},
    {79, "debrisWeight", T::Float, 0.6, 0.0, 2.0, 0.01, false, 4, C::Spinner, {2087, 2088}, {}, "Behaviour", "Debris weight"},
    {80, "bounce", T::Float, 0.2, 0.0, 1.0, 0.01, false, 4, C::Spinner, {2089, 2090}, {}, "Behaviour", "Bounce"},
    {81, "friction", T::Float, 0.6, 0.0, 1.0, 0.01, false, 4, C::Spinner, {2091, 2092}, {}, "Behaviour", "Friction"},
    {90, "gridRes", T::Int, 96.0, 16.0, 384.0, 1.0, false, 5, C::Spinner, {2093, 2094}, {}, "Grid that follows the tornado", "Resolution"},
    {91, "analyticShare", T::Float, 0.5, 0.0, 1.0, 0.01, true, 5, C::Spinner, {2095, 2096}, {}, "Grid that follows the tornado", "Analytic share"},
    {92, "forcing", T::Float, 2.0, 0.0, 20.0, 0.05, true, 5, C::Spinner, {2097, 2098}, {}, "Grid that follows the tornado", "Forcing (1/s)"},
    {93, "vorticity", T::Float, 0.4, 0.0, 5.0, 0.01, true, 5, C::Spinner, {2099, 2100}, {}, "Grid that follows the tornado", "Vorticity"},
    {94, "buoyancy", T::Float, 1.0, 0.0, 10.0, 0.05, true, 5, C::Spinner, {2101, 2102}, {}, "Grid that follows the tornado", "Buoyancy"},
    {95, "dissipation", T::Float, 0.05, 0.0, 2.0, 0.01, true, 5, C::Spinner, {2103, 2104}, {}, "Grid that follows the tornado", "Dissipation"},
    {96, "pressureIters", T::Int, 30.0, 2.0, 200.0, 1.0, false, 5, C::Spinner, {2105, 2106}, {}, "Grid that follows the tornado", "Pressure iters"},
    {100, "damageWind", T::Float, 45.0, 5.0, 150.0, 0.5, false, 6, C::Spinner, {2107, 2108}, {}, "Destruction (BrimwellCity)", "Breaks at (m/s)"},
    {101, "debrisPerBuilding", T::Float, 4000.0, 0.0, 200000.0, 100.0, false, 6, C::Spinner, {2109, 2110}, {}, "Destruction (BrimwellCity)", "Debris / bldg"},
    {102, "colliderCell", T::Float, 2.0, 0.25, 50.0, 0.25, false, 6, C::Spinner, {2111, 2112}, {}, "Destruction (BrimwellCity)", "Collider cell (m)"},
    {110, "viewportPointsM", T::Float, 1.5, 0.05, 20.0, 0.05, false, 7, C::Spinner, {2116, 2117}, {}, "Viewport", "Points (M)"},
    {111, "showDust", T::Bool, 1.0, 0, 0, 0, false, 7, C::Check, {2118}, {}, "Viewport", "Dust"},
    {112, "showDebris", T::Bool, 1.0, 0, 0, 0, false, 7, C::Check, {2119}, {}, "Viewport", "Debris"},
    {113, "showCondensation", T::Bool, 1.0, 0, 0, 0, false, 7, C::Check, {2120}, {}, "Viewport", "Condensation"},
    {114, "cacheMB", T::Int, 3000.0, 0.0, 64000.0, 100.0, false, 7, C::Spinner, {2121, 2122}, {}, "Viewport", "Cache (MB)"},
    {115, "logoSize", T::Float, 1.0, 0.01, 100000.0, 0.1, false, 7, C::Spinner, {2123, 2124}, {}, "Viewport", "Logo size"},
    {130, "stormCloud", T::Bool, 1.0, 0, 0, 0, false, 9, C::Check, {2125}, {}, "Storm cloud (BrimwellCloud model)", "Storm cloud"},
    {131, "stormRadius", T::Float, 1500.0, 50.0, 50000.0, 10.0, false, 9, C::Spinner, {2126, 2127}, {}, "Storm cloud (BrimwellCloud model)", "Radius (m)"},
    {132, "stormDepth", T::Float, 2500.0, 50.0, 20000.0, 10.0, false, 9, C::Spinner, {2128, 2129}, {}, "Storm cloud (BrimwellCloud model)", "Depth (m)"},
    {133, "stormCoverage", T::Float, 0.75, 0.0, 1.0, 0.01, false, 9, C::Spinner, {2130, 2131}, {}, "Storm cloud (BrimwellCloud model)", "Coverage"},
    {134, "stormDetail", T::Float, 450.0, 10.0, 10000.0, 5.0, false, 9, C::Spinner, {2132, 2133}, {}, "Storm cloud (BrimwellCloud model)", "Detail (m)"},
    {135, "stormDarkness", T::Float, 0.55, 0.0, 1.0, 0.01, false, 9, C::Spinner, {2134, 2135}, {}, "Storm cloud (BrimwellCloud model)", "Darkness"},
    {136, "stormPointsM", T::Float, 0.4, 0.01, 10.0, 0.01, false, 9, C::Spinner, {2136, 2137}, {}, "Storm cloud (BrimwellCloud model)", "Points (M)"},
    {137, "stormSpin", T::Float, 1.0, 0.0, 10.0, 0.05, true, 9, C::Spinner, {2138, 2139}, {}, "Storm cloud (BrimwellCloud model)", "Rotation"},
    {138, "stormSeed", T::Int, 11.0, 0.0, 99999.0, 1.0, false, 9, C::Spinner, {2140, 2141}, {}, "Storm cloud (BrimwellCloud model)", "Seed"},
    {140, "lightning", T::Bool, 1.0, 0, 0, 0, false, 9, C::Check, {2142}, {}, "Lightning (BrimwellRender model)", "Lightning"},
    {141, "strikesPerMinute", T::Float, 12.0, 0.0, 600.0, 0.5, true, 9, C::Spinner, {2143, 2144}, {}, "Lightning (BrimwellRender model)", "Strikes / min"},
    {142, "toGround", T::Float, 0.6, 0.0, 1.0, 0.01, false, 9, C::Spinner, {2145, 2146}, {}, "Lightning (BrimwellRender model)", "To ground"},
    {143, "branching", T::Float, 0.6, 0.0, 2.0, 0.01, false, 9, C::Spinner, {2147, 2148}, {}, "Lightning (BrimwellRender model)", "Branching"},
    {144, "lightningBrightness", T::Float, 1.0, 0.0, 10.0, 0.05, true, 9, C::Spinner, {2149, 2150}, {}, "Lightning (BrimwellRender model)", "Brightness"},
    {145, "lightningWidth", T::Float, 1.5, 0.05, 20.0, 0.05, false, 9, C::Spinner, {2151, 2152}, {}, "Lightning (BrimwellRender model)", "Width (m)"},
    {146, "lightningSeed", T::Int, 3.0, 0.0, 99999.0, 1.0, false, 9, C::Spinner, {2153, 2154}, {}, "Lightning (BrimwellRender model)", "Seed"},
    {147, "lightningMesh", T::Bool, 1.0, 0, 0, 0, false, 9, C::Check, {2155}, {}, "Lightning (BrimwellRender model)", "Render as mesh"},
    {120, "volumeRes", T::Int, 160.0, 16.0, 1024.0, 8.0, false, 8, C::Spinner, {2156, 2157}, {}, "Timeline range", "Volume res"},
    };
    // Callers get the same vector on every call, so iterating it twice gives the same order.
    return params;
}

// One rollout: its map number, dialog resource id, title string id and height. The title id is
// looked up in Strings. For example, map 0 has title 201, "BrimwellTornado", and map 1 has 3001,
// "Simulation".
struct Rollout {
    int map, dialog, title, height;
};
// In panel order.
inline const std::vector<Rollout>& Rollouts() {
    // Ten rollouts, one for each map 0 to 9. Map 0 uses dialog 101, and maps 1 to 9 use dialog 400
    // plus the map number. Map 9 is placed before map 8, the same swap as in Params, so the panel
    // shows Storm and Lightning before Export.
    static const std::vector<Rollout> rollouts = {
        {0, 101, 201, 96},   {1, 401, 3001, 162}, {2, 402, 3006, 179}, {3, 403, 3016, 313}, {4, 404, 3017, 207},
        {5, 405, 3018, 112}, {6, 406, 3019, 149}, {7, 407, 3020, 99},   {9, 409, 3021, 257}, {8, 408, 3022, 123},
    };
    return rollouts;
}

// A string-table id with its wide text. Each id here is either a rollout title from Rollouts or a
// combo item from Params, and each title and item id used there appears here.
struct String {
    int id;
    const wchar_t* text;
};
// Sorted by ascending id. The titles (201, 3001, 3006, 3016–3022) are interleaved with the combo
// items (3002–3005, 3007–3015).
inline const std::vector<String>& Strings() {
    static const std::vector<String> strings = {
    {201, L"BrimwellTornado"},
    {3001, L"Simulation"},
    {3002, L"Analytic (fastest)"},
    {3003, L"Hybrid (grid + analytic)"},
    {3004, L"System units"},
    {3005, L"1 unit = 1 m"},
    {3006, L"Shape"},
    {3007, L"Custom"},
    {3008, L"EF3 classic wedge"},
    {3009, L"EF1 rope"},
    {3010, L"EF5 monster wedge"},
    {3011, L"Multi-vortex"},
    {3012, L"Leaning stovepipe"},
    {3013, L"Dust devil"},
    {3014, L"Counter-clockwise"},
    {3015, L"Clockwise"},
    {3016, L"Wind"},
    {3017, L"Particles"},
    {3018, L"Hybrid Solver"},
    {3019, L"City and Collision"},
    {3020, L"Display"},
    {3021, L"Storm and Lightning"},
    {3022, L"Export"},
    };
    // Returns a static table, so the text pointers stay valid for the whole run.
    return strings;
}

}  // namespace expected
