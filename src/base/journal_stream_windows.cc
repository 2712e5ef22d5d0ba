#include "base/console_lines.h"

namespace marvok {

// Windows has no journal: the run's outcome goes to the event log instead.
bool stdoutIsJournal() { return false; }
bool stderrIsJournal() { return false; }

}  // namespace marvok
