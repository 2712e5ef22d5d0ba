// Winsock needs one WSAStartup per process before its first call; this does
// it once and tells whether it worked. It is never undone: the process
// ending does that. Windows builds only.
#pragma once

namespace marvok {

bool winsockReady();

}  // namespace marvok
