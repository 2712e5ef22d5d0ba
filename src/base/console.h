// The console the program prints its banner and messages to. On Windows the
// console shows UTF-8 only when told to, so the banner's box characters, the
// emoji and people's names would come out as mojibake; the code page is
// switched for the run and put back afterwards, as the console belongs to the
// administrator's cmd window, whose batch files are read in its code page. On
// POSIX the terminal already speaks UTF-8.
#pragma once

namespace marvok {

// Switches the console's output to UTF-8 while it lives.
// REQUIRES: made once at start-up, before anything is printed.
class Utf8Console {
 public:
  Utf8Console();
  ~Utf8Console();
  Utf8Console(const Utf8Console&) = delete;
  Utf8Console& operator=(const Utf8Console&) = delete;

 private:
  unsigned previous_ = 0;  // the output code page found; 0 when there is no console
};

}  // namespace marvok
