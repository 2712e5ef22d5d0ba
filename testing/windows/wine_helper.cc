// marvok-wine-helper.exe: what the Wine tests (scripts/test-windows) need
// from Windows that Wine's own tools do not offer.
//   add-cert STORE FILE.pem  puts the certificate into the local machine's
//                            store STORE (Root, CA, ...), as an administrator's
//                            `certutil -addstore STORE FILE` would; Wine's
//                            certutil cannot.
//   code-page                prints the console's output code page, to show
//                            what a program left behind in the console.
//   import-pfx FILE.pfx      imports a certificate and its key (PKCS#12, empty
//                            password) into the current user's personal (My)
//                            store, the key kept by a CryptoAPI provider (no CNG
//                            flags), as Import-PfxCertificate would; prints the
//                            certificate's SHA-1 thumbprint.
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

int addCert(const wchar_t* storeName, const wchar_t* file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string pem = text.str();
  DWORD size = 0;
  if (pem.empty() || !CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                                           nullptr, &size, nullptr, nullptr)) {
    std::fprintf(stderr, "marvok-wine-helper: %ls holds no PEM certificate\n", file);
    return 1;
  }
  std::vector<BYTE> der(size);
  CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, der.data(), &size,
                       nullptr, nullptr);
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, storeName);
  if (store == nullptr) {
    std::fprintf(stderr, "marvok-wine-helper: cannot open store %ls: error %lu\n", storeName, GetLastError());
    return 1;
  }
  const BOOL added = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), size,
                                                      CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  const DWORD err = GetLastError();
  CertCloseStore(store, 0);
  if (!added) {
    std::fprintf(stderr, "marvok-wine-helper: cannot add %ls to %ls: error 0x%lx\n", file, storeName, err);
    return 1;
  }
  return 0;
}

int importPfx(const wchar_t* file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  std::string pfx = bytes.str();
  CRYPT_DATA_BLOB blob{static_cast<DWORD>(pfx.size()), reinterpret_cast<BYTE*>(pfx.data())};
  HCERTSTORE imported = pfx.empty() ? nullptr : PFXImportCertStore(&blob, L"", CRYPT_USER_KEYSET);
  if (imported == nullptr) {
    std::fprintf(stderr, "marvok-wine-helper: cannot import %ls: error 0x%lx\n", file, GetLastError());
    return 1;
  }
  HCERTSTORE my = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"My");
  int status = 1;
  PCCERT_CONTEXT cert = nullptr;
  while (my && (cert = CertEnumCertificatesInStore(imported, cert)) != nullptr) {
    DWORD size = 0;
    if (!CertGetCertificateContextProperty(cert, CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size)) continue;
    BYTE sha1[20];
    DWORD n = sizeof sha1;
    if (CertAddCertificateContextToStore(my, cert, CERT_STORE_ADD_REPLACE_EXISTING, nullptr) &&
        CertGetCertificateContextProperty(cert, CERT_HASH_PROP_ID, sha1, &n)) {
      for (DWORD i = 0; i < n; ++i) std::printf("%02X", sha1[i]);
      std::printf("\n");
      status = 0;
    }
    CertFreeCertificateContext(cert);
    break;
  }
  if (status != 0) std::fprintf(stderr, "marvok-wine-helper: %ls holds no certificate with a key\n", file);
  if (my) CertCloseStore(my, 0);
  CertCloseStore(imported, 0);
  return status;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring command = argc > 1 ? argv[1] : L"";
  if (command == L"add-cert" && argc == 4) return addCert(argv[2], argv[3]);
  if (command == L"import-pfx" && argc == 3) return importPfx(argv[2]);
  if (command == L"code-page" && argc == 2) {
    std::printf("code page %u\n", GetConsoleOutputCP());
    return 0;
  }
  std::fputs("usage: marvok-wine-helper add-cert STORE FILE.pem | import-pfx FILE.pfx | code-page\n", stderr);
  return 2;
}
