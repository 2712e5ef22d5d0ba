#include "base/lookup_retry.h"

namespace marvok {

bool lookupMayPass(Resolver resolver, int code) {
  switch (resolver) {
    case Resolver::Posix:
      return code == kEaiAgain;
    case Resolver::Windows:
      return code == kWsaTryAgain;
  }
  return false;
}

}  // namespace marvok
