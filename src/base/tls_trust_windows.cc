// Windows decides whether the mail server's certificate is trusted: its chain
// is built by CryptoAPI from the certificates the server sent plus the
// machine's and the account's stores (and AIA fetching), its revocation
// checked as Outlook and Edge check it, then checked with the SSL policy for
// the host name. OpenSSL's own verification runs first so that a CA named in
// SSL_CERT_FILE is still trusted on its own; only when it fails is Windows
// asked, and Windows' verdict is then final.
// The chain parameters' URL retrieval timeout is one of the "extra" fields.
#define CERT_CHAIN_PARA_HAS_EXTRA_FIELDS
#include <windows.h>
#include <wincrypt.h>

#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <string>

#include "base/windows_text.h"
#include "base/tls_trust.h"

namespace marvok {

namespace {

// The fetches run inside the TLS handshake, where no deadline of the mail
// dialogue can stop them, so Windows' own limits bound them: one missing
// intermediate certificate fetched from the address its issuer's certificate
// names (AIA) may take this long, and all revocation fetches of the chain
// (CRLs, OCSP) together no longer either (CERT_CHAIN_REVOCATION_ACCUMULATIVE_
// TIMEOUT). Without a limit a firewalled fetch would stall the handshake for
// Windows' default of 15 s per address.
constexpr DWORD kUrlRetrievalMs = 10000;

// Revocation as Outlook and Edge check it: every certificate of the chain but
// the root (which nobody above it can revoke), with the time limit above for
// all fetches together.
constexpr DWORD kChainFlags =
    CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT | CERT_CHAIN_REVOCATION_ACCUMULATIVE_TIMEOUT;

// A revocation status that cannot be learnt (the CA's server is down or out
// of reach, a certificate names no CRL or OCSP address) is accepted, as those
// programs accept it; only a certificate known to be revoked is refused.
constexpr DWORD kPolicyFlags = CERT_CHAIN_POLICY_IGNORE_ALL_REV_UNKNOWN_FLAGS;

struct StoreClose {
  void operator()(void* store) const { CertCloseStore(store, 0); }
};
struct CertFree {
  void operator()(const CERT_CONTEXT* cert) const { CertFreeCertificateContext(cert); }
};
struct ChainFree {
  void operator()(const CERT_CHAIN_CONTEXT* chain) const { CertFreeCertificateChain(chain); }
};

// Adds `x` to the memory store; returns its context there (owned by the caller).
const CERT_CONTEXT* addToStore(HCERTSTORE store, X509* x) {
  unsigned char* der = nullptr;
  const int len = i2d_X509(x, &der);
  if (len <= 0) return nullptr;
  const CERT_CONTEXT* added = nullptr;
  CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der, static_cast<DWORD>(len),
                                   CERT_STORE_ADD_USE_EXISTING, &added);
  OPENSSL_free(der);
  return added;
}

// A chain Windows built, in OpenSSL's words: self-signed roots as OpenSSL
// names them, a chain that stops short as a missing issuer.
int chainError(const CERT_CHAIN_CONTEXT* chain, int opensslError) {
  const DWORD e = chain->TrustStatus.dwErrorStatus;
  if (e & CERT_TRUST_IS_EXPLICIT_DISTRUST) return X509_V_ERR_CERT_REJECTED;
  if (e & CERT_TRUST_IS_REVOKED) return X509_V_ERR_CERT_REVOKED;
  if (e & CERT_TRUST_IS_NOT_SIGNATURE_VALID) return X509_V_ERR_CERT_SIGNATURE_FAILURE;
  if (e & CERT_TRUST_IS_PARTIAL_CHAIN) return X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY;
  if (e & CERT_TRUST_IS_UNTRUSTED_ROOT) {
    const bool alone = chain->cChain > 0 && chain->rgpChain[0]->cElement == 1;
    return alone ? X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT : X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN;
  }
  if (e & CERT_TRUST_IS_NOT_TIME_VALID) return X509_V_ERR_CERT_HAS_EXPIRED;
  if (e & CERT_TRUST_IS_NOT_VALID_FOR_USAGE) return X509_V_ERR_INVALID_PURPOSE;
  // An unknown or offline revocation status is accepted (kPolicyFlags).
  const DWORD ignored = CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION;
  if ((e & ~ignored) != 0) return opensslError;
  return X509_V_OK;
}

// Whether the SSL policy stopped at a revocation status it could not learn.
bool revocationUnknown(DWORD error) {
  return error == static_cast<DWORD>(CERT_E_REVOCATION_FAILURE) ||
         error == static_cast<DWORD>(CRYPT_E_REVOCATION_OFFLINE) ||
         error == static_cast<DWORD>(CRYPT_E_NO_REVOCATION_CHECK);
}

// The SSL policy's verdict in OpenSSL's words.
int policyError(DWORD error, int opensslError) {
  switch (error) {
    case 0: return X509_V_OK;
    case static_cast<DWORD>(CERT_E_CN_NO_MATCH): return X509_V_ERR_HOSTNAME_MISMATCH;
    case static_cast<DWORD>(CERT_E_UNTRUSTEDROOT): return X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN;
    case static_cast<DWORD>(CERT_E_CHAINING): return X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY;
    case static_cast<DWORD>(CERT_E_EXPIRED): return X509_V_ERR_CERT_HAS_EXPIRED;
    case static_cast<DWORD>(CERT_E_WRONG_USAGE): return X509_V_ERR_INVALID_PURPOSE;
    case static_cast<DWORD>(CRYPT_E_REVOKED): return X509_V_ERR_CERT_REVOKED;
    case static_cast<DWORD>(TRUST_E_CERT_SIGNATURE): return X509_V_ERR_CERT_SIGNATURE_FAILURE;
    case static_cast<DWORD>(TRUST_E_EXPLICIT_DISTRUST): return X509_V_ERR_CERT_REJECTED;
    default: return opensslError;
  }
}

// Windows' verdict on the chain the server sent, for `host` (a name, checked
// by Windows' SSL policy) or `ip` (an address, checked by OpenSSL: Windows
// versions differ in whether the policy matches addresses at all).
int verifyWithWindows(X509* leaf, STACK_OF(X509)* sent, const char* host, const char* ip, int opensslError) {
  std::unique_ptr<void, StoreClose> extra(
      CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr));
  if (!extra) return opensslError;
  std::unique_ptr<const CERT_CONTEXT, CertFree> leafCert(addToStore(extra.get(), leaf));
  if (!leafCert) return opensslError;
  for (int i = 0; sent != nullptr && i < sk_X509_num(sent); ++i) {
    CertFreeCertificateContext(addToStore(extra.get(), sk_X509_value(sent, i)));
  }

  char serverAuth[] = szOID_PKIX_KP_SERVER_AUTH;
  LPSTR usages[] = {serverAuth};
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof para;
  para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  para.RequestedUsage.Usage.cUsageIdentifier = 1;
  para.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
  para.dwUrlRetrievalTimeout = kUrlRetrievalMs;
  const CERT_CHAIN_CONTEXT* built = nullptr;
  // The account's chain engine: its stores include the machine's.
  if (!CertGetCertificateChain(nullptr, leafCert.get(), nullptr, extra.get(), &para, kChainFlags, nullptr, &built)) {
    return opensslError;
  }
  std::unique_ptr<const CERT_CHAIN_CONTEXT, ChainFree> chain(built);
  // Wine's SSL policy passes a chain that stops short; the chain's own
  // status is read first so that no Windows version can let it through.
  if (int e = chainError(chain.get(), opensslError); e != X509_V_OK) return e;

  std::wstring name = host != nullptr ? widen(host) : std::wstring();
  SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
  ssl.cbSize = sizeof ssl;
  ssl.dwAuthType = AUTHTYPE_SERVER;
  ssl.pwszServerName = host != nullptr ? name.data() : nullptr;
  CERT_CHAIN_POLICY_PARA policy{};
  policy.cbSize = sizeof policy;
  policy.dwFlags = kPolicyFlags;
  policy.pvExtraPolicyPara = &ssl;
  CERT_CHAIN_POLICY_STATUS status{};
  status.cbSize = sizeof status;
  if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.get(), &policy, &status)) {
    return opensslError;
  }
  if (revocationUnknown(status.dwError)) {
    // Wine's SSL policy ignores kPolicyFlags and stops at the unknown status
    // before it checks the name. chainError() has shown that nothing in the
    // chain is revoked, so the rest of the policy is asked of the same chain
    // built without revocation checking (no fetches: the certificates are
    // at hand or cached by now).
    const CERT_CHAIN_CONTEXT* plainBuilt = nullptr;
    if (!CertGetCertificateChain(nullptr, leafCert.get(), nullptr, extra.get(), &para, 0, nullptr, &plainBuilt)) {
      return opensslError;
    }
    std::unique_ptr<const CERT_CHAIN_CONTEXT, ChainFree> plain(plainBuilt);
    if (int e = chainError(plain.get(), opensslError); e != X509_V_OK) return e;
    status = CERT_CHAIN_POLICY_STATUS{};
    status.cbSize = sizeof status;
    if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, plain.get(), &policy, &status)) {
      return opensslError;
    }
  }
  if (int e = policyError(status.dwError, opensslError); e != X509_V_OK) return e;
  if (ip != nullptr && X509_check_ip_asc(leaf, ip, 0) != 1) return X509_V_ERR_IP_ADDRESS_MISMATCH;
  return X509_V_OK;
}

// OpenSSL's verification step for the whole chain (SSL_CTX_set_cert_verify_callback).
int verifyChain(X509_STORE_CTX* store, void*) {
  // What OpenSSL's own attempt queues must not outlive it: a handshake that
  // Windows lets go on would read a leftover entry as its own failure.
  ERR_set_mark();
  const int trusted = X509_verify_cert(store);
  ERR_pop_to_mark();
  if (trusted == 1) return 1;  // trusted through SSL_CERT_FILE or OpenSSL's folder
  const int opensslError = X509_STORE_CTX_get_error(store);
  // OpenSSL checks the name only of a chain it trusts: the name is wrong,
  // whoever vouches for the certificate.
  if (opensslError == X509_V_ERR_HOSTNAME_MISMATCH || opensslError == X509_V_ERR_IP_ADDRESS_MISMATCH) return 0;
  X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(store);
  const char* host = X509_VERIFY_PARAM_get0_host(param, 0);
  char* ip = X509_VERIFY_PARAM_get1_ip_asc(param);
  const int verdict =
      verifyWithWindows(X509_STORE_CTX_get0_cert(store), X509_STORE_CTX_get0_untrusted(store), host, ip, opensslError);
  OPENSSL_free(ip);
  X509_STORE_CTX_set_error(store, verdict);
  return verdict == X509_V_OK ? 1 : 0;
}

}  // namespace

Status useSystemTrust(SSL_CTX* ctx) {
  SSL_CTX_set_cert_verify_callback(ctx, verifyChain, nullptr);
  return Status::OK();
}

}  // namespace marvok
