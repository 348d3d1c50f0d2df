// The kernel binding table, tied to the kernel declarations at compile time: a declaration whose
// parameter list drifts from its registered name stops the build here.
#include "gpu/kernel_binding.h"

#include "gpu/kernels.h"
#include "gpu/records.h"
#include "gpu/turbulence.h"

#include <type_traits>

namespace gale {
namespace {

// Deduces the kernel's type from its address and compares it with a pointer to the expected
// function type, so the parameter lists must match exactly; the argument itself is never read,
// which keeps the call usable in a constant expression.
template <class Expected, class Actual>
constexpr bool SameKernel(Actual) {
  return std::is_same<Expected*, Actual>::value;
}

// Each assertion pins one kernel's declared parameters to the list spelled in the matching
// kBindings entry; changing a declaration without updating both stops the build.
static_assert(SameKernel<void(float4*, unsigned int)>(&kBuildTurb), "kBuildTurb parameters");
static_assert(SameKernel<void(float4*, int)>(&kKillAll), "kKillAll parameters");
static_assert(SameKernel<void(PartD, EmitD, VortexParams, HFD)>(&kEmit), "kEmit parameters");
// Pointee constness counts: Expected `const Burst*` differs from `Burst*`, and the table spells it
// `gale::Burst const*` as a demangler prints it.
static_assert(SameKernel<void(PartD, const Burst*, const int*, int, int, int, unsigned long long)>(&kEmitBursts),
              "kEmitBursts parameters");
static_assert(SameKernel<void(PartD, MoveD, VortexParams, unsigned long long, GridRef, HFD, int*, float*)>(&kMove),
              "kMove parameters");
static_assert(SameKernel<void(PartD, ViewD, float*, unsigned int*, int*)>(&kView), "kView parameters");
static_assert(SameKernel<void(PartD, float*, int, int, int, float, float, float, float, float, float, float)>(&kSplat),
              "kSplat parameters");
static_assert(SameKernel<void(float*, float*, float*, DomD, VortexParams, unsigned long long, float, HFD)>(&kForce),
              "kForce parameters");
static_assert(SameKernel<void(float*, DomD, VortexParams, float, float)>(&kSource), "kSource parameters");
static_assert(SameKernel<void(float*, const float*, DomD, float, float)>(&kBuoy), "kBuoy parameters");
// kCurl takes its three velocity fields as read-only and its four curl outputs as writable;
// swapping one `const float*` for `float*` already fails this check.
static_assert(SameKernel<void(const float*, const float*, const float*, float*, float*, float*, float*, DomD)>(&kCurl),
              "kCurl parameters");
static_assert(SameKernel<void(float*, float*, float*, const float*, const float*, const float*, const float*, DomD,
                              float, float)>(&kConfine),
              "kConfine parameters");
static_assert(SameKernel<void(const float*, const float*, const float*, float*, float*, DomD)>(&kDivergence),
              "kDivergence parameters");
// Top-level const on a by-value parameter is not part of the function type, so declaring `const
// int parity` would still pass here.
static_assert(SameKernel<void(float*, const float*, DomD, int)>(&kRBGS), "kRBGS parameters");
static_assert(SameKernel<void(float*, float*, float*, const float*, DomD)>(&kProject), "kProject parameters");
static_assert(SameKernel<void(const float*, float*, const float*, const float*, const float*, DomD, float, float)>(
                  &kAdvect),
              "kAdvect parameters");
static_assert(SameKernel<void(const float*, float*, DomD, int, int)>(&kShift), "kShift parameters");

// Sized by kKernelCount: an eighteenth initializer fails to compile, while a missing one would
// leave a trailing entry with null name and signature. The strings are not compared with the
// assertions above; they must be kept in step with them by hand.
const KernelBinding kBindings[kKernelCount] = {
    {"gale::kBuildTurb", "gale::kBuildTurb(float4*, unsigned int)"},
    {"gale::kKillAll", "gale::kKillAll(float4*, int)"},
    {"gale::kEmit", "gale::kEmit(gale::PartD, gale::EmitD, gale::VortexParams, gale::HFD)"},
    {"gale::kEmitBursts",
     "gale::kEmitBursts(gale::PartD, gale::Burst const*, int const*, int, int, int, unsigned long long)"},
    {"gale::kMove",
     "gale::kMove(gale::PartD, gale::MoveD, gale::VortexParams, unsigned long long, gale::GridRef, gale::HFD, int*, "
     "float*)"},
    {"gale::kView", "gale::kView(gale::PartD, gale::ViewD, float*, unsigned int*, int*)"},
    {"gale::kSplat", "gale::kSplat(gale::PartD, float*, int, int, int, float, float, float, float, float, float, float)"},
    {"gale::kForce",
     "gale::kForce(float*, float*, float*, gale::DomD, gale::VortexParams, unsigned long long, float, gale::HFD)"},
    {"gale::kSource", "gale::kSource(float*, gale::DomD, gale::VortexParams, float, float)"},
    {"gale::kBuoy", "gale::kBuoy(float*, float const*, gale::DomD, float, float)"},
    {"gale::kCurl", "gale::kCurl(float const*, float const*, float const*, float*, float*, float*, float*, gale::DomD)"},
    {"gale::kConfine",
     "gale::kConfine(float*, float*, float*, float const*, float const*, float const*, float const*, gale::DomD, float, "
     "float)"},
    {"gale::kDivergence", "gale::kDivergence(float const*, float const*, float const*, float*, float*, gale::DomD)"},
    {"gale::kRBGS", "gale::kRBGS(float*, float const*, gale::DomD, int)"},
    {"gale::kProject", "gale::kProject(float*, float*, float*, float const*, gale::DomD)"},
    {"gale::kAdvect",
     "gale::kAdvect(float const*, float*, float const*, float const*, float const*, gale::DomD, float, float)"},
    {"gale::kShift", "gale::kShift(float const*, float*, gale::DomD, int, int)"},
};

}  // namespace

// Returns the first of kKernelCount entries; the table has static storage, so the pointer stays
// valid for the whole program.
const KernelBinding* KernelBindings() { return kBindings; }

}  // namespace gale
