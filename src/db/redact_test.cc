#include "db/redact.h"

#include <gtest/gtest.h>

namespace marvok {
namespace {

TEST(Redact, ConnectionStringAndPasswordNeverSurvive) {
  const std::string cs = "Driver=FreeTDS;Server=db;UID=sa;PWD={s3cr;et}};x};TDS_Version=7.4";
  std::string msg = redactSecrets("login with " + cs + " failed; password s3cr;et};x was wrong", cs);
  EXPECT_EQ(msg.find("s3cr"), std::string::npos) << msg;
  EXPECT_EQ(msg.find("Server=db"), std::string::npos) << msg;
  EXPECT_NE(msg.find("failed"), std::string::npos);
  // The whole of the braced value ("}}" is one "}") goes, not a prefix of it.
  EXPECT_EQ(msg, "login with *** failed; password *** was wrong");
  EXPECT_EQ(redactSecrets("driver said: s3cr;et};x.", cs), "driver said: ***.");

  const std::string plain = "Server=db;Password=hunter2";
  EXPECT_EQ(redactSecrets("echo hunter2!", plain), "echo ***!");
  EXPECT_EQ(redactSecrets("nothing to hide", "Server=db"), "nothing to hide");
  // A driver may pass a braced password on as written, with "}}" doubled.
  EXPECT_EQ(redactSecrets("password 's3cr;et}};x' rejected", cs), "password '***' rejected");
  // A short password is taken out where it stands alone, not out of words.
  EXPECT_EQ(redactSecrets("Unable to connect: 'b' rejected", "UID=a;PWD=b"), "Unable to connect: '***' rejected");
}

}  // namespace
}  // namespace marvok
