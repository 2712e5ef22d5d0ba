// One client from connect to hang-up: PRELOGIN, LOGIN7 with the user check,
// then its batches, RPCs and cancels handed to the Executor.
#pragma once

#include <memory>

#include "catalog.h"
#include "connection.h"
#include "database.h"
#include "execute.h"
#include "options.h"

namespace tdsserver {

class Session {
 public:
  Session(int fd, int id, int stopFd, const Options& opts, Database* db, const Catalog& catalog);
  int fd() const { return conn_.fd(); }
  // Handles what arrived on the readable socket. False when the connection
  // is over; *stop is set when the server must stop.
  bool onReadable(bool* stop);

 private:
  bool handle(uint8_t type, const std::string& payload, bool* stop);
  bool prelogin(const std::string& payload);
  bool login(const std::string& payload);
  bool refuse(int number, const std::string& message);
  std::string tag() const;

  Connection conn_;
  const Options& opts_;
  Executor exec_;
  bool loggedIn_ = false;
};

}  // namespace tdsserver
