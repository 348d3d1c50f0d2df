// CityBuilding: one building of the sibling city plug-in while the tornado works out when it breaks.
#pragma once

#include <box3.h>

#include <cstdint>

class INode;

struct CityBuilding {
    INode* node = nullptr;                     // the building node (not owned)
    Box3 worldBox;                             // world-space box in metres
    bool broken = false;                       // set at the break; a break is final at any frame, negative too
    int32_t breakFrame = -1;                   // the frame of the break once `broken`; -1 while it stands
    float peakWind = 0.0f;                     // strongest wind sampled so far, m/s; frozen at the break
    float magnitude = 0.0f;                    // damage magnitude fixed at the break
    float windDir[3] = {0.0f, 0.0f, 0.0f};     // unit direction of the strongest sample at the break
};
