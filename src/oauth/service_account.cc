/*
 * Loads the whole file into memory, parses it with exceptions turned off, and copies the wanted
 * strings into a ServiceAccountKey through a table that pairs each JSON name with its destination.
 * The first required field that fails ends the read with an error.
 */
#include "oauth/service_account.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace marvok {

Result<ServiceAccountKey> readServiceAccountKey(const std::string& path) {
  const std::string what = "service account key file '" + path + "'";
  std::ifstream in(path, std::ios::binary);
  if (!in) return Status::Error(what + ": cannot be opened: " + std::strerror(errno));
  std::ostringstream text;
  text << in.rdbuf();
  // The parser's own message may quote the file's text, which holds the key.
  const nlohmann::json doc = nlohmann::json::parse(text.str(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return Status::Error(what + ": is not a JSON object");
  // A file without a type passes. contains() must come first, because operator[] on a const object
  // needs an existing name.
  if (doc.contains("type") && doc["type"] != "service_account") {
    return Status::Error(what + ": is not a service account key (its type is not service_account)");
  }
  ServiceAccountKey key;
  struct Field { const char* name; std::string* to; bool required; };
  const Field fields[] = {
      {"client_email", &key.ClientEmail, true}, {"private_key", &key.PrivateKey, true},
      {"private_key_id", &key.PrivateKeyID, false}, {"token_uri", &key.TokenURI, true},
      {"client_id", &key.ClientID, false},
  };
  for (const Field& f : fields) {
    const auto it = doc.find(f.name);
    // Absent, non-string and empty values count alike: an empty token_uri is an error, an empty
    // client_id is skipped.
    if (it == doc.end() || !it->is_string() || it->get<std::string>().empty()) {
      if (f.required) return Status::Error(what + ": has no " + f.name);
      continue;
    }
    *f.to = it->get<std::string>();
  }
  return key;
}

}  // namespace marvok
