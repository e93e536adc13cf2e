#!/usr/bin/env bash
# certs.sh DIR: a private certificate authority and the certificates tests need,
# all with fast EC keys:
#   ca.pem              the authority tests trust through the extra-CA setting
#   server.pem/.key     localhost and 127.0.0.1, issued by the authority
#   wrong-host.pem/.key wrong.example only, issued by the same authority
#   self-signed.pem/.key localhost, issued by nobody the client trusts
set -euo pipefail
dir=$1
cd "$dir"
key() { openssl ecparam -name prime256v1 -genkey -noout -out "$1" 2>/dev/null; }
key ca.key
openssl req -x509 -new -key ca.key -days 30 -subj "/CN=Mail test authority" \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
  -out ca.pem 2>/dev/null
issue() { # name subject-alt-names
  key "$1.key"
  openssl req -new -key "$1.key" -subj "/CN=$1" -out "$1.csr" 2>/dev/null
  printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$2" >"$1.ext"
  openssl x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -days 30 \
    -extfile "$1.ext" -out "$1.pem" 2>/dev/null
  rm -f "$1.csr" "$1.ext"
}
issue server "DNS:localhost,IP:127.0.0.1"
issue wrong-host "DNS:wrong.example"
key self-signed.key
openssl req -x509 -new -key self-signed.key -days 30 -subj /CN=localhost \
  -addext subjectAltName=DNS:localhost,IP:127.0.0.1 -out self-signed.pem 2>/dev/null
chmod 644 ./*.pem ./*.key
