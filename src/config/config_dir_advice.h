// What decides the working directory in which a scheduled run looks for
// config.yaml, in the words of the operating system's scheduler.
#pragma once

namespace marvok {

// Follows "there is no config.yaml in the working directory DIR: ".
const char* configDirAdvice();

}  // namespace marvok
