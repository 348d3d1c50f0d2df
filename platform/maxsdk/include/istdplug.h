// Class ids of the host's standard objects the plug-in meets in scenes.
#pragma once
#include "maxtypes.h"

#define BOXOBJ_CLASS_ID 0x00000010
#define SPHERE_CLASS_ID 0x00000011
#define CYLINDER_CLASS_ID 0x00000012
#define EDITTRIOBJ_CLASS_ID 0xe44f10b3
// Parameters of the box object's block.
#define BOXOBJ_LENGTH 0
#define BOXOBJ_WIDTH 1
#define BOXOBJ_HEIGHT 2
