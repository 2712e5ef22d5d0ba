#!/bin/sh
# Makes a throw-away code-signing certificate from the test CA of
# make_test_certs.sh, for signing the Windows build in the tests, in DIR:
#   codesign.pfx           the certificate and its RSA key, as scripts/build-windows takes them
#   codesign-password.txt  the .pfx's password (MARVOK_SIGN_PASSWORD_FILE)
#   codesign.pem           the certificate alone
# DIR/ca.pem and ca.key are made first when missing.
# Usage: make_code_signing_cert.sh DIR
set -eu
dir=${1:?usage: make_code_signing_cert.sh DIR}
openssl=/usr/bin/openssl
here=$(cd "$(dirname "$0")" && pwd)
[ -f "$dir/ca.key" ] || sh "$here/make_test_certs.sh" "$dir"
cd "$dir"

"$openssl" req -new -newkey rsa:2048 -nodes -keyout codesign.key -out codesign.csr \
  -subj "/CN=Marvok Test Code Signing/O=Marvok Test" 2>/dev/null
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >codesign.ext
"$openssl" x509 -req -in codesign.csr -CA ca.pem -CAkey ca.key -set_serial "0x$("$openssl" rand -hex 8)" \
  -days 30 -extfile codesign.ext -out codesign.pem 2>/dev/null
# No line end: every signing tool reads the whole file as the password.
printf "%s" "$("$openssl" rand -hex 16)" >codesign-password.txt
"$openssl" pkcs12 -export -in codesign.pem -inkey codesign.key -certfile ca.pem -name "Marvok Test Code Signing" \
  -passout "file:codesign-password.txt" -out codesign.pfx
rm -f codesign.csr codesign.ext codesign.key
