// A Google service account's JSON key file, as the Cloud console downloads it.
#pragma once

#include <string>

#include "base/status.h"

namespace marvok {

struct ServiceAccountKey {
  std::string ClientEmail;
  std::string PrivateKey;  // PEM; secret
  std::string PrivateKeyID;
  std::string TokenURI;
  std::string ClientID;
};

// Reads `path`; an error names the file and the missing or wrong field,
// never the key.
Result<ServiceAccountKey> readServiceAccountKey(const std::string& path);

}  // namespace marvok
