#!/bin/sh
# Makes throw-away certificates for the TLS tests (mail and database) and the demo in DIR:
#   ca.pem            a test CA (trust it through SSL_CERT_FILE, or FreeTDS's "ca file")
#   server.pem/.key   signed by it for DNS:localhost and IP:127.0.0.1
#   other.pem/.key    signed by it for DNS:mail.example.test only
#   addr.pem/.key     signed by it for IP:127.0.0.2 only (a server reached by address)
#   rogue-ca.pem      an unrelated CA that signed nothing here
# Usage: make_test_certs.sh DIR
set -eu
dir=${1:?usage: make_test_certs.sh DIR}
openssl=/usr/bin/openssl
mkdir -p "$dir"
cd "$dir"

# The CAs sign with RSA: an ECDSA signature whose r or s is shorter than the
# curve size (about one certificate in a hundred) is refused by Wine's
# certificate engine, which would make the Windows trust tests fail now and then.
new_ca() {  # name, common name
  "$openssl" req -x509 -new -newkey rsa:2048 -nodes \
    -keyout "$1.key" -out "$1.pem" -days 30 -subj "/CN=$2" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
}

new_leaf() {  # name, subjectAltName
  "$openssl" req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
    -keyout "$1.key" -out "$1.csr" -subj "/CN=$1" 2>/dev/null
  printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n' \
    "$2" >"$1.ext"
  "$openssl" x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -set_serial "0x$("$openssl" rand -hex 8)" \
    -days 30 -extfile "$1.ext" -out "$1.pem" 2>/dev/null
  rm -f "$1.csr" "$1.ext"
}

new_ca ca "Marvok Test CA"
new_ca rogue-ca "Unrelated Test CA"
new_leaf server "DNS:localhost,IP:127.0.0.1"
new_leaf other "DNS:mail.example.test"
new_leaf addr "IP:127.0.0.2"
