// A test tool: a getaddrinfo to preload (LD_PRELOAD) into a process that
// looks up the mail host, for the failures a hosts file cannot give.
//   MARVOK_LOOKUP_AGAIN=NAME   lookups of NAME fail with EAI_AGAIN (the name
//                              server did not answer in time): only the first
//                              one when MARVOK_LOOKUP_STATE names a file,
//                              every one otherwise
//   MARVOK_LOOKUP_NONAME=NAME  every lookup of NAME fails with EAI_NONAME (no
//                              such name), without asking any name server
//   MARVOK_LOOKUP_STATE=FILE   the names that have failed once, one a line;
//                              shared by every process that preloads this
//   MARVOK_LOOKUP_ADDRESS=NAME=ADDR  NAME resolves to the address ADDR (a
//                              name that is not this machine's and yet
//                              reaches a test server on 127.0.0.x)
// Any other lookup, and a NAME's lookups after its first failure, go to the
// system's getaddrinfo.
#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool named(const char* variable, const char* node) {
  const char* name = std::getenv(variable);
  return name != nullptr && std::strcmp(name, node) == 0;
}

// True the first time `node` is asked about, across processes; always true
// without a state file.
bool firstLookup(const char* node) {
  const char* state = std::getenv("MARVOK_LOOKUP_STATE");
  if (state == nullptr) return true;
  const int fd = ::open(state, O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return true;
  ::flock(fd, LOCK_EX);
  std::string seen = "\n";
  char buf[4096];
  for (ssize_t n; (n = ::pread(fd, buf, sizeof buf, static_cast<off_t>(seen.size() - 1))) > 0;) seen.append(buf, n);
  const std::string line = std::string(node) + "\n";
  const bool first = seen.find("\n" + line) == std::string::npos;
  if (first) (void)!::write(fd, line.data(), line.size());
  ::close(fd);  // also releases the lock
  return first;
}

}  // namespace

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** res) {
  using Real = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
  const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "getaddrinfo"));
  if (real == nullptr) return EAI_FAIL;
  if (node != nullptr) {
    if (named("MARVOK_LOOKUP_NONAME", node)) return EAI_NONAME;
    if (named("MARVOK_LOOKUP_AGAIN", node) && firstLookup(node)) return EAI_AGAIN;
    if (const char* mapped = std::getenv("MARVOK_LOOKUP_ADDRESS")) {
      const std::string entry = mapped;
      const size_t eq = entry.find('=');
      if (eq != std::string::npos && entry.compare(0, eq, node) == 0 && std::strlen(node) == eq) {
        addrinfo numeric{};
        if (hints != nullptr) numeric = *hints;
        numeric.ai_flags = (numeric.ai_flags | AI_NUMERICHOST) & ~AI_ADDRCONFIG;
        return real(entry.c_str() + eq + 1, service, &numeric, res);
      }
    }
  }
  return real(node, service, hints, res);
}
