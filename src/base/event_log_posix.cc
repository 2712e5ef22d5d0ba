#include "base/event_log.h"

namespace marvok {

// POSIX sites read the run log and the timer's journal; there is no event log.
void writeEvent(EventKind, std::string_view) {}

}  // namespace marvok
