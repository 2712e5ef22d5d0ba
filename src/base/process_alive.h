// Whether a process of this machine is still running, for telling a file
// left by a killed run from one that a running run is still writing.
#pragma once

namespace marvok {

// The id of this process.
unsigned long currentProcessId();

// True while the process `pid` runs (also when it belongs to another account
// and may not be asked); false once it has ended or never existed. A reused
// id reads as running, which errs on the safe side.
bool processIsRunning(unsigned long pid);

}  // namespace marvok
