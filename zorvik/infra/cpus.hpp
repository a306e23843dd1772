// How many threads the work may keep busy: the processors this process may run on, not those the
// machine has. Under taskset, in a cgroup's cpuset or in a container, the machine's count would
// start threads that only wait for each other and hold memory meanwhile.
#pragma once

#include <cstdint>

namespace zorvik {

// The processors in this process's CPU affinity mask; at least 1.
unsigned allowed_cpus();

// Threads for xz at `preset`: one per allowed processor, fewer when their encoders together would
// take more than a quarter of the machine's memory, as `xz -T0` decides; at least 1.
unsigned xz_threads(uint32_t preset);

} // namespace zorvik
