#include "run/report_run.h"

#include <iostream>

namespace marvok {

int runReport(const RunOptions&) { return 0; }

}  // namespace marvok
