// Environment variables set for one test and restored afterwards; ScopedTZ
// also makes the C library re-read the time zone.
#pragma once

#include <stdlib.h>
#include <time.h>

#include <string>

namespace marvok::testing {

class ScopedEnv {
 public:
  // A null `value` unsets the variable for the scope.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value) setenv(name, value, 1); else unsetenv(name);
  }
  ~ScopedEnv() {
    if (had_) setenv(name_.c_str(), old_.c_str(), 1); else unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  bool had_ = false;
  std::string old_;
};

class ScopedTZ {
 public:
  explicit ScopedTZ(const char* tz) : env_("TZ", tz) { tzset(); }

 private:
  // Members go in reverse order: TZ is restored first, then re-read.
  struct Reread {
    ~Reread() { tzset(); }
  };
  Reread reread_;
  ScopedEnv env_;
};

}  // namespace marvok::testing
