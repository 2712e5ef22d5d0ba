#include "config/config_dir_advice.h"

namespace marvok {

// Task Scheduler starts a task whose action leaves "Start in" empty in
// C:\Windows\System32, where no config.yaml is.
const char* configDirAdvice() {
  return "put config.yaml there, or enter the folder that holds config.yaml in the \"Start in\" field of the "
         "scheduled task's action (Task Scheduler, the task's Actions tab, Edit): with that field empty the task "
         "runs in C:\\Windows\\System32";
}

}  // namespace marvok
