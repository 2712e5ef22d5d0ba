#!/bin/sh
# Makes the credentials the OAuth tests sign with, in DIR (see README.md here):
#   client.pem              a client certificate (RSA 2048) followed by its private key
#   client-cert.pem         the certificate alone, as registered at the token endpoint
#   client.pfx              both as PKCS#12, empty password, SHA1-3DES (Windows and Wine import it)
#   other-client.pem, other-client-cert.pem   a second pair, registered nowhere
#   service-account.json    a Google service account key file whose token_uri is TOKEN_URL
#   other-service-account.json   the same account with a key registered nowhere
# Keys are made only when missing; the JSON files are written at every call, so
# a test calls it once before starting the token endpoint stand-in and once
# more with its URL, which is only known then.
# Usage: make_oauth_fixtures.sh DIR [TOKEN_URL]
set -eu
dir=${1:?usage: make_oauth_fixtures.sh DIR [TOKEN_URL]}
# Loopback where nothing listens, so that a key file used before its URL is
# written cannot send anything off the machine.
token_url=${2:-https://127.0.0.1:1/token}
openssl=/usr/bin/openssl
mkdir -p "$dir"
cd "$dir"

# Whether every CRT part of the RSA key in FILE has its full length. Wine's
# CryptoAPI signs wrongly with an imported key whose parts are shorter (about
# one key in sixty), and the Windows tests import client.pfx into Wine's
# store: such a key is made again rather than fail those runs now and then.
full_length_parts() {  # file
  /usr/bin/python3 - "$1" <<'PY'
import sys
from cryptography.hazmat.primitives import serialization
k = serialization.load_pem_private_key(open(sys.argv[1], "rb").read(), None).private_numbers()
size = lambda v: (v.bit_length() + 7) // 8
half = size(k.public_numbers.n) // 2
full = size(k.d) == 2 * half and all(size(v) == half for v in (k.p, k.q, k.dmp1, k.dmq1, k.iqmp))
sys.exit(0 if full else 1)
PY
}

new_client() {  # name
  [ -s "$1.pem" ] && return 0
  tries=0
  until "$openssl" genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$1.key.tmp" 2>/dev/null &&
    full_length_parts "$1.key.tmp"; do
    tries=$((tries + 1))
    [ "$tries" -lt 20 ] || { echo "make_oauth_fixtures.sh: no usable RSA key for $1 in 20 tries" >&2; exit 1; }
  done
  "$openssl" req -x509 -new -key "$1.key.tmp" -out "$1-cert.pem" -days 30 \
    -subj "/CN=Marvok Report Test App ($1)" 2>/dev/null
  cat "$1-cert.pem" "$1.key.tmp" >"$1.pem.tmp"
  chmod 600 "$1.pem.tmp"
  mv "$1.pem.tmp" "$1.pem"
  rm -f "$1.key.tmp"
}

new_key() {  # file
  [ -s "$1" ] && return 0
  "$openssl" genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$1.tmp" 2>/dev/null
  chmod 600 "$1.tmp"
  mv "$1.tmp" "$1"
}

# A key file as Google makes it: the PEM with its line ends as \n inside a JSON string.
write_key_file() {  # key PEM, output
  kid=$("$openssl" pkey -in "$1" -pubout -outform DER | "$openssl" dgst -sha1 -r | cut -c1-40)
  pem=$(awk '{printf "%s\\n", $0}' "$1")
  cat >"$2.tmp" <<EOF
{
  "type": "service_account",
  "project_id": "marvok-test",
  "private_key_id": "$kid",
  "private_key": "$pem",
  "client_email": "marvok-report@marvok-test.iam.gserviceaccount.com",
  "client_id": "104872365019283746501",
  "auth_uri": "https://127.0.0.1:1/auth",
  "token_uri": "$token_url",
  "auth_provider_x509_cert_url": "https://127.0.0.1:1/certs",
  "client_x509_cert_url": "https://127.0.0.1:1/certs/marvok-report",
  "universe_domain": "googleapis.com"
}
EOF
  chmod 600 "$2.tmp"
  mv "$2.tmp" "$2"
}

new_client client
new_client other-client
if [ ! -s client.pfx ]; then
  "$openssl" pkcs12 -export -in client.pem -out client.pfx.tmp -passout pass: \
    -certpbe PBE-SHA1-3DES -keypbe PBE-SHA1-3DES -macalg sha1 2>/dev/null
  mv client.pfx.tmp client.pfx
fi
new_key service-account.key
new_key other-service-account.key
write_key_file service-account.key service-account.json
write_key_file other-service-account.key other-service-account.json
