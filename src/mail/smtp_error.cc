/*
 * Builds an error from a server reply and decides from an error's stage and fault whether to
 * submit again.
 */
#include "mail/smtp_error.h"

#include "mail/smtp_reply.h"

namespace marvok {

SmtpError SmtpError::reply(const SmtpReply& reply) {
  SmtpError e{reply.describe(), SmtpFault::Reply};
  e.Code = reply.Code;
  return e;
}

SmtpRetry retryFor(const SmtpError& e) {
  if (e.Stage == SmtpStage::Accepted) return SmtpRetry::No;
  // Integer division picks the class: 451 gives 4 and may pass, 550 gives 5 and is final.
  const bool mayPass = e.Fault == SmtpFault::Connection || (e.Fault == SmtpFault::Reply && e.Code / 100 == 4);
  if (!mayPass) return SmtpRetry::No;
  return e.Stage == SmtpStage::AfterDataEnd ? SmtpRetry::YesMayDuplicate : SmtpRetry::Yes;
}

}  // namespace marvok
