// The lines of --check advice that name the operating system's own tools:
// how a CA becomes trusted, and how to run the check as the account that
// runs the report.
#pragma once

namespace marvok {

// Under a failed mail-server check whose error is about the certificate.
const char* certificateAdvice();

// Under a failed working-directory check.
const char* workDirAdvice();

}  // namespace marvok
