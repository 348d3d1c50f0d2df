// The built-in thread and block variables; on the CPU runtime they come with cuda_runtime.h.
#pragma once
#include <cuda_runtime.h>
