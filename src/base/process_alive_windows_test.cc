// Telling a running process from an ended one on Windows: the temporary
// report file of a run that is still writing (also one under another account,
// which this process may not ask) must not be taken for a killed run's.
#include <windows.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <string>

#include "base/process_alive.h"

namespace marvok {
namespace {

// cmd.exe started suspended: a process that runs until it is ended. With an
// SDDL, the process object gets that security descriptor.
class Child {
 public:
  explicit Child(const wchar_t* sddl = nullptr) {
    SECURITY_ATTRIBUTES sa{};
    sa.nLength = sizeof sa;
    if (sddl != nullptr &&
        !ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &sa.lpSecurityDescriptor,
                                                              nullptr)) {
      return;
    }
    STARTUPINFOW si{};
    si.cb = sizeof si;
    std::wstring cmd = L"cmd.exe /c exit 0";
    if (CreateProcessW(nullptr, cmd.data(), sddl != nullptr ? &sa : nullptr, nullptr, FALSE,
                       CREATE_SUSPENDED | CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi_)) {
      started_ = true;
    }
    LocalFree(sa.lpSecurityDescriptor);
  }
  ~Child() {
    if (!started_) return;
    end();
    CloseHandle(pi_.hThread);
    CloseHandle(pi_.hProcess);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return started_; }
  unsigned long id() const { return pi_.dwProcessId; }
  // Ends it; the id stays taken while this object holds its handles.
  void end() {
    TerminateProcess(pi_.hProcess, 1);
    WaitForSingleObject(pi_.hProcess, INFINITE);
  }

 private:
  PROCESS_INFORMATION pi_{};
  bool started_ = false;
};

TEST(ProcessAliveWindows, RunningProcessesCountAndEndedOnesDoNot) {
  EXPECT_TRUE(processIsRunning(currentProcessId()));
  EXPECT_FALSE(processIsRunning(0));

  Child child;
  ASSERT_TRUE(child.started());
  EXPECT_TRUE(processIsRunning(child.id()));
  // Ended, but its id still taken by the handle held here: a process object
  // that exists yet no longer runs.
  child.end();
  EXPECT_FALSE(processIsRunning(child.id()));
}

TEST(ProcessAliveWindows, AProcessThisOneMayNotAskCountsAsRunning) {
  // A process whose object lets nobody in (an empty DACL), as a run under
  // another account is to this one: OpenProcess is refused, which says that
  // it exists.
  Child other(L"D:");
  ASSERT_TRUE(other.started());
  HANDLE probe = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, other.id());
  const DWORD err = GetLastError();
  if (probe != nullptr) CloseHandle(probe);
  ASSERT_EQ(probe, nullptr) << "the process could be opened; the test needs it refused";
  ASSERT_EQ(err, static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(processIsRunning(other.id()));
}

}  // namespace
}  // namespace marvok
