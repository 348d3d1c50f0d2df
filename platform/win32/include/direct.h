// The Windows C runtime's folder calls the plug-in uses (declared with the other wide-path calls).
#pragma once
#include "wide_crt.h"
