#!/usr/bin/env bash
# Checks scripts/lib/debian-sources.sh against a made-up apt configuration:
# which entries count as the Debian archive's (one-line and deb822 forms,
# disabled stanzas, third-party repositories told apart by downloaded
# Release files, signed-by keyrings or component names), the mirror, and the
# sources list written for a new root. Exit status 0 when all hold.
set -euo pipefail
lib=${1:?usage: debian_sources_test.sh scripts/lib/debian-sources.sh}
t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT
mkdir -p "$t/parts" "$t/lists"
cat >"$t/apt.conf" <<CONF
Dir::Etc::SourceList "$t/sources.list";
Dir::Etc::SourceParts "$t/parts";
Dir::State::Lists "$t/lists";
CONF
export APT_CONFIG=$t/apt.conf
failures=0
check() {  # name, expected, actual
  if [ "$2" != "$3" ]; then
    printf 'FAIL: %s\n--- expected\n%s\n--- got\n%s\n' "$1" "$2" "$3" >&2
    failures=$((failures + 1))
  fi
}

cat >"$t/sources.list" <<'LIST'
# deb http://commented.example/debian bookworm main
deb http://mirror.example/debian/ bookworm main contrib # a trailing comment
deb-src http://mirror.example/debian bookworm main
deb [arch=amd64 signed-by=/usr/share/keyrings/vendor.gpg] https://vendor.example/debian bookworm stable
deb [ arch=amd64 ] http://mirror.example/debian bookworm-updates main
deb http://listed.example/debian bookworm main
deb http://mirror.example/debian bookworm-backports main
deb http://mirror.example/debian trixie main
deb http://plain-vendor.example/repo bookworm stable
LIST
cat >"$t/parts/debian.sources" <<'SOURCES'
Types: deb deb-src
# a comment inside the stanza
URIs: http://a.example/debian http://b.example/debian
Suites: bookworm bookworm-updates
Components: main non-free-firmware
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: http://off.example/debian
Suites: bookworm
Components: main
Enabled: no

types: deb
uris: http://sec.example/debian-security
suites: bookworm-security
components: main

Types: deb
URIs: https://inline.example/apt
Suites: bookworm
Components: main
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 xyz
 -----END PGP PUBLIC KEY BLOCK-----

Types: deb-src
URIs: http://srconly.example/debian
Suites: bookworm
Components: main
SOURCES
# Downloaded lists decide first: this one looks like Debian's but is not.
printf 'Origin: Listed Vendor\nLabel: Listed\n' >"$t/lists/listed.example_debian_dists_bookworm_InRelease"
# A disabled .list file of another vendor is not read at all.
echo 'deb http://disabled.example/debian bookworm main' >"$t/parts/other.list.disabled"

expected='http://mirror.example/debian bookworm main contrib
http://mirror.example/debian bookworm-updates main
http://a.example/debian bookworm main non-free-firmware
http://a.example/debian bookworm-updates main non-free-firmware
http://b.example/debian bookworm main non-free-firmware
http://b.example/debian bookworm-updates main non-free-firmware
http://sec.example/debian-security bookworm-security main'
check "Debian entries" "$expected" "$(bash -c '. "$1"; debian_archive_entries bookworm' _ "$lib")"
check "mirror" "http://mirror.example/debian bookworm" "$(bash -c '. "$1"; debian_mirror bookworm' _ "$lib")"
bash -c '. "$1"; debian_write_sources "$2" bookworm' _ "$lib" "$t/written.list"
check "written sources" "$(sed 's/^/deb /' <<<"$expected")" "$(grep -v '^#' "$t/written.list")"

# The same Release file that marks a vendor marks Debian's own archive too,
# whatever its components are called.
printf 'Origin: Debian\nLabel: Debian\n' >"$t/lists/listed.example_debian_dists_bookworm_InRelease"
check "Origin: Debian counts" "http://listed.example/debian bookworm main" \
  "$(bash -c '. "$1"; debian_archive_entries bookworm' _ "$lib" | grep listed.example || true)"

# No Debian entry at all: a failure with a message, nothing on standard output.
: >"$t/sources.list"
rm -f "$t/parts/"*
set +e
out=$(bash -c '. "$1"; debian_mirror bookworm' _ "$lib" 2>"$t/err")
status=$?
set -e
check "no entries: status" 1 "$status"
check "no entries: standard output" "" "$out"
grep -q 'no enabled Debian archive entry' "$t/err" || { echo "FAIL: no message for a machine without Debian entries" >&2; failures=$((failures + 1)); }

[ "$failures" -eq 0 ] && echo "debian_sources_test: all checks passed"
exit $((failures > 0))
