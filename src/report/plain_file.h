// A plain file as each system tells it apart: not a folder, not a link (a
// symbolic link, or a junction on Windows, is never followed), so that
// deleting an old report can only ever remove that file itself.
#pragma once

#include <filesystem>

#include "base/status.h"

namespace marvok {

// True for a regular file; false for a link, a folder, a device, or a path
// that cannot be looked at.
bool isPlainFile(const std::filesystem::path& path);

// Deletes the file `path` names; a folder there is refused, a link is
// removed as a link. The error is the system's reason alone.
Status deletePlainFile(const std::filesystem::path& path);

}  // namespace marvok
