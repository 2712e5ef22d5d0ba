#include "report/report_file.h"

namespace marvok {

std::string reportFileName(const CivilDate& today) {
  return formatDate(today) + "-DoorActivityReport.csv";
}

}  // namespace marvok
