// SPDX-License-Identifier: MIT

#pragma once

#include <cstdint>

namespace framework {

// How many more bytes this process may take before the system refuses them
// or kills it for them: the least of what its address-space limit leaves,
// what each memory cgroup it is in leaves under its limit (cgroup v1 or v2,
// from its own group up to the root), and what the system has available in
// memory and swap. Where the kernel charges a page to a cgroup only when it
// is first written, a mapping over the limit is made, and the OOM killer
// comes while it is being written: a large bitmap is checked against this
// first. Reads a few files of /proc and /sys: about 0.1 ms.
std::uint64_t MemoryHeadroom() noexcept;

// What the address-space limit leaves beside the mappings there are, which
// counts what is mapped and not yet used (threads' stacks, heaps' reserves).
std::uint64_t AddressSpaceHeadroom() noexcept;

} // namespace framework
