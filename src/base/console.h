// The console the program prints its banner and messages to. On Windows the
// console shows UTF-8 only when told to, so the banner's box characters, the
// emoji and people's names would come out as mojibake; on POSIX the terminal
// already speaks UTF-8.
#pragma once

namespace marvok {

// Call once at start-up, before anything is printed.
void prepareConsole();

}  // namespace marvok
