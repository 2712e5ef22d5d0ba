// Whether a text of config.yaml is an e-mail address a mail server accepts
// in MAIL FROM or RCPT TO: one mailbox, local@domain, with nothing around
// it. Checked when the file is read, so that a wrong address stops the run
// with the file's line rather than reaching the mail server (or nobody).
#pragma once

#include <string>
#include <string_view>

namespace marvok {

// "" when `address` is a mailbox of the form local@domain (a dot-string
// local part; a domain of letters, digits and hyphens, or an address
// literal in brackets); otherwise what is wrong, in the administrator's
// words, quoting the address. Non-ASCII letters are allowed in the local
// part (the mail step needs SMTPUTF8 for them) but not in the domain.
std::string mailboxProblem(std::string_view address);

// The same for a list separated by ";" (white space around each address
// is ignored, empty pieces are skipped): the first problem, "" when every
// address is good. A list with no address at all is no problem here.
std::string mailboxListProblem(std::string_view list);

// True when the address has a byte outside ASCII (it needs SMTPUTF8).
bool needsSMTPUTF8(std::string_view address);

}  // namespace marvok
