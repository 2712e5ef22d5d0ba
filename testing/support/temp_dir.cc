/*
 * Creates a uniquely named folder under the system's temporary path, reads and writes files in it
 * by name, and deletes the whole tree on destruction.
 */
#include "support/temp_dir.h"

#include <stdlib.h>
#ifdef _WIN32
#include <io.h>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace marvok::testing {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "marvok-test-XXXXXX").string();
#ifdef _WIN32
  // MinGW has no mkdtemp: a unique name, then the folder.
  if (_mktemp_s(tmpl.data(), tmpl.size() + 1) != 0 || !std::filesystem::create_directory(tmpl)) {
    throw std::runtime_error("cannot create a temporary folder");
  }
#else
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
#endif
  // Set only once the folder exists; a constructor that throws runs no destructor, so nothing is
  // removed then.
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload reports a failed removal without throwing, which in a destructor would
  // end the program.
  std::filesystem::remove_all(path_, ec);
}

void TempDir::write(const std::string& name, const std::string& content) const {
  std::ofstream f(file(name), std::ios::binary | std::ios::trunc);
  f << content;
}

std::string TempDir::read(const std::string& name) const {
  std::ifstream f(file(name), std::ios::binary);
  std::ostringstream s;
  // A file that cannot be opened yields an empty string.
  s << f.rdbuf();
  return s.str();
}

std::vector<std::string> TempDir::names() const {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(path_)) out.push_back(e.path().filename().string());
  // Directory iteration has no specified order.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace marvok::testing
