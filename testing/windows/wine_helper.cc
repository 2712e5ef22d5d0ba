// marvok-wine-helper.exe: what the Wine tests (scripts/test-windows) need
// from Windows that Wine's own tools do not offer.
//   add-cert STORE FILE.pem  puts the certificate into the local machine's
//                            store STORE (Root, CA, ...), as an administrator's
//                            `certutil -addstore STORE FILE` would; Wine's
//                            certutil cannot.
//   code-page                prints the console's output code page, to show
//                            what a program left behind in the console.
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

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring command = argc > 1 ? argv[1] : L"";
  if (command == L"add-cert" && argc == 4) return addCert(argv[2], argv[3]);
  if (command == L"code-page" && argc == 2) {
    std::printf("code page %u\n", GetConsoleOutputCP());
    return 0;
  }
  std::fputs("usage: marvok-wine-helper add-cert STORE FILE.pem | code-page\n", stderr);
  return 2;
}
