// A server process of ours whose own exit status is part of the test that
// runs it: stopped with SIGTERM it must exit with status 0, so that what its
// sanitizers report (leaks, undefined behaviour) fails that test instead of
// vanishing with the server's standard error.
#pragma once

#include <gtest/gtest.h>

#include "support/child_process.h"

namespace marvok::testing {

class CheckedServerProcess : public ServerProcess {
 public:
  CheckedServerProcess() = default;
  ~CheckedServerProcess() { Stop(); }

  // Stops the server, like ServerProcess::Stop, and fails the current test
  // unless it exited with status 0.
  int Stop() {
    if (!running()) return ServerProcess::Stop();
    const int status = ServerProcess::Stop();
    if (status != 0) {
      ADD_FAILURE() << "the server stopped with exit status " << status
                    << (status < 0 ? " (ended by a signal)" : "") << "; its standard error:\n"
                    << StderrText();
    }
    return status;
  }
};

}  // namespace marvok::testing
