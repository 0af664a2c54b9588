#pragma once

namespace qzr {

struct RunState;

// The scan loop: walks the device from `currentOffset` to `scanEnd` through a
// 128 MiB window moved in 64 MiB steps and offers every 512-byte position to
// every detector. Ends early on Stop. False only when the window cannot be
// allocated.
bool recoveryProcess(RunState &run);

} // namespace qzr
