#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "base/console_lines.h"

namespace marvok {

namespace {

// systemd sets JOURNAL_STREAM to the device and inode numbers of the
// journal stream it connected; a stream redirected elsewhere after that
// (a pipe, a file) no longer matches and gets plain lines.
bool isJournal(int fd) {
  const char* value = std::getenv("JOURNAL_STREAM");
  if (!value) return false;
  unsigned long long dev = 0, ino = 0;
  char rest = 0;
  if (std::sscanf(value, "%llu:%llu%c", &dev, &ino, &rest) != 2) return false;
  struct stat st {};
  if (fstat(fd, &st) != 0) return false;
  return static_cast<unsigned long long>(st.st_dev) == dev && static_cast<unsigned long long>(st.st_ino) == ino;
}

}  // namespace

bool stdoutIsJournal() { return isJournal(STDOUT_FILENO); }
bool stderrIsJournal() { return isJournal(STDERR_FILENO); }

}  // namespace marvok
