// The program's version and the commit it was built from. The version is
// project()'s in CMakeLists.txt, handed over as MARVOK_VERSION; the commit is
// written into a generated source at build time (cmake/source-commit.cmake).
#pragma once

#include <string_view>

namespace marvok {

inline constexpr const char* appVersion = MARVOK_VERSION;

// The first 12 hex digits of the commit the program was built from, or
// "unknown" for a tree that is neither a git checkout nor a release's source
// archive.
std::string_view sourceCommit();

}  // namespace marvok
