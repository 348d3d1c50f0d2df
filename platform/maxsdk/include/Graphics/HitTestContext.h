// HitTestContext lives with the draw context.
#pragma once
#include "DrawContext.h"
