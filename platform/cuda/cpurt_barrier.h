// The block barrier of the CPU runtime. In a kernel launched in barrier mode every GPU thread is a fiber, and
// __syncthreads switches to the next thread of the block until all of them have arrived.
//
// The switch itself is made from the kernel's own frame: a context switch leaves the processor's prediction
// of return addresses one entry out of step, so every return the resumed thread makes before its next
// switch would be mispredicted. With the switch inlined into the kernel, a thread resumed at a barrier makes
// none until the kernel returns. The bookkeeping on either side of the switch stays out of line.
#pragma once

#include <boost/context/detail/fcontext.hpp>

namespace cpurt {
namespace detail {

// What a thread arriving at a barrier switches to: the context of the next thread of the block, and where the
// arriving thread's own context is to be kept. `to` is null when there is nothing to switch to (a block of
// one thread).
struct BarrierSwitch {
  boost::context::detail::fcontext_t to;
  void* keepAt;
};

// Counts the calling thread in at the barrier and readies the switch. Stops the process with a message when
// called outside a kernel launched in barrier mode.
BarrierSwitch ArriveAtBarrier();

// The first thing a thread does when it is resumed at a barrier.
void ResumedAtBarrier(boost::context::detail::transfer_t from);

}  // namespace detail
}  // namespace cpurt

// Waits until every thread of the block has arrived.
static inline __attribute__((always_inline)) void __syncthreads() {
  const cpurt::detail::BarrierSwitch s = cpurt::detail::ArriveAtBarrier();
  if (s.to) cpurt::detail::ResumedAtBarrier(boost::context::detail::jump_fcontext(s.to, s.keepAt));
}
