// Which failed name lookups (of the mail host, the token endpoint or a proxy)
// are worth trying again. The resolver codes of both systems are plain
// numbers here, so that the decision for either system is one function that
// a table tests on any machine; host_lookup_posix.cc and
// host_lookup_windows.cc check the numbers against their system headers at
// compile time.
#pragma once

namespace marvok {

// Whose resolver gave the code.
enum class Resolver {
  Posix,    // getaddrinfo's EAI_* (glibc's values)
  Windows,  // GetAddrInfoW's WSA* error
};

// The codes the decision names.
inline constexpr int kEaiNoName = -2;           // EAI_NONAME: no such name
inline constexpr int kEaiAgain = -3;            // EAI_AGAIN: the name server did not answer in time
inline constexpr int kWsaHostNotFound = 11001;  // WSAHOST_NOT_FOUND: no such name
inline constexpr int kWsaTryAgain = 11002;      // WSATRY_AGAIN: the name server did not answer in time

// True when a lookup that failed with `code` may succeed a little later
// ("temporary failure in name resolution"): it is tried again like a
// refused connection. A name that does not exist, or any other failure, is a
// setting to correct and is not.
bool lookupMayPass(Resolver resolver, int code);

}  // namespace marvok
