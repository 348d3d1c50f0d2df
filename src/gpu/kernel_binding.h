// The binding of the device kernels: every kernel of namespace gale under the name and parameter list it
// is registered with. The device build's toolkit registers the kernels from their declarations when the
// module loads; this table states what it must find there, and the checks compare against it.
#pragma once

namespace gale {

struct KernelBinding {
  const char* name;       // qualified name, e.g. "gale::kEmit"
  const char* signature;  // the demangled registered name: qualified name with its parameter list
};

// The 17 kernels, in launch-owner order (context, step, read-back, grid solver).
constexpr int kKernelCount = 17;
const KernelBinding* KernelBindings();

}  // namespace gale
