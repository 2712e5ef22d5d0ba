// marvok-cert-store.exe: puts a PEM certificate into one of the local
// machine's certificate stores, as an administrator's
// `certutil -addstore STORE FILE` would (Wine's certutil cannot), so that the
// Wine tests trust a test CA through Windows rather than SSL_CERT_FILE.
// Usage: marvok-cert-store STORE FILE.pem   (STORE: Root, CA, Disallowed, ...)
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fputs("usage: marvok-cert-store STORE FILE.pem\n", stderr);
    return 2;
  }
  std::ifstream in(argv[2], std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string pem = text.str();
  DWORD size = 0;
  if (pem.empty() || !CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                                           nullptr, &size, nullptr, nullptr)) {
    std::fprintf(stderr, "marvok-cert-store: %ls holds no PEM certificate\n", argv[2]);
    return 1;
  }
  std::vector<BYTE> der(size);
  CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, der.data(), &size,
                       nullptr, nullptr);
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, argv[1]);
  if (store == nullptr) {
    std::fprintf(stderr, "marvok-cert-store: cannot open store %ls: error %lu\n", argv[1], GetLastError());
    return 1;
  }
  const BOOL added = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), size,
                                                      CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  const DWORD err = GetLastError();
  CertCloseStore(store, 0);
  if (!added) {
    std::fprintf(stderr, "marvok-cert-store: cannot add %ls to %ls: error 0x%lx\n", argv[2], argv[1], err);
    return 1;
  }
  return 0;
}
