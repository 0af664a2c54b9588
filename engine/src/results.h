#pragma once

namespace qzr {

struct RunState;

// The result-writing step after a scan: saves qzr.stt when the scan was
// stopped, then writes every found file to qzr.dat and frees the lists.
// False when qzr.stt or qzr.dat could not be written.
bool writeResults(RunState &run);

} // namespace qzr
