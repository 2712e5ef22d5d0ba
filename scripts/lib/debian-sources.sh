# shellcheck shell=bash
# The Debian archive this machine already uses, read from its own apt sources,
# so no script names an archive host and a site behind its own mirror gets
# that mirror. Sourced by scripts (bash); defines functions only, sets nothing
# else, and writes its logs to standard error only.
#
#   debian_codename
#       Prints the running release's code name (e.g. bookworm).
#
#   debian_archive_entries [CODENAME]
#       Prints the enabled Debian archive "deb" entries of this machine, one a
#       line: "URI SUITE COMPONENT...", for the suites CODENAME,
#       CODENAME-updates and CODENAME-security (CODENAME defaults to the
#       running release's). URI has no trailing slash. Duplicates are printed
#       once. Fails (status 1, a message on stderr) when there is none.
#
#   debian_mirror [CODENAME]
#       Prints "URI CODENAME": the main archive (for debootstrap).
#
#   debian_write_sources FILE [CODENAME]
#       Writes the Debian entries, as one-line "deb" entries, into FILE (an apt
#       sources.list), replacing it.
#
#   make_debian_root DIR [DEBOOTSTRAP-OPTION...]
#       Builds a minimal root of the running release in DIR (which must not
#       exist or be empty) with debootstrap from the machine's main archive,
#       then gives it the same Debian entries (updates and security too:
#       debootstrap writes only the main suite), the host's resolv.conf, its
#       local CA certificates (/usr/local/share/ca-certificates) and, when it
#       has none, the hosts file of a newly installed machine.
#       Needs root and debootstrap. Options go to debootstrap as they are,
#       e.g. --variant=minbase --include=git,ca-certificates.
#
# Which entries are Debian's. A fresh machine may not have run "apt-get
# update" yet, so the decision cannot rest on downloaded files alone. An entry
# counts when its suite is one of the three above and
#   1. the archive's Release/InRelease file under apt's lists folder, if there
#      is one, says "Origin: Debian"; otherwise
#   2. its signed-by option, if it has one, is one of the Debian archive
#      keyrings (/usr/share/keyrings/debian-archive-*); otherwise
#   3. its components are all Debian's own (main, contrib, non-free,
#      non-free-firmware).
# A third-party repository for the same release is thus left out whether its
# lists were downloaded (another Origin), it names its own key, or it uses its
# own component names. The sources are read from the files apt itself reads
# (Dir::Etc::SourceList and Dir::Etc::SourceParts): one-line "deb" lines in
# *.list files and deb822 stanzas in *.sources files (several suites and URIs
# per stanza, "Enabled: no" honoured); comments are ignored.

debian_codename() {
  local codename=
  if [ -r /etc/os-release ]; then
    codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  fi
  if [ -z "$codename" ]; then
    echo "debian-sources: cannot tell the release code name (no VERSION_CODENAME in /etc/os-release)" >&2
    return 1
  fi
  echo "$codename"
}

# Prints "URI SUITE SIGNED-BY COMPONENT..." for every enabled deb entry in
# apt's source files (SIGNED-BY is "-" when absent, "embedded" for an inline key).
_debian_all_deb_entries() {
  local list parts f
  eval "$(apt-config shell list Dir::Etc::SourceList/f parts Dir::Etc::SourceParts/d)"
  list=${list:-/etc/apt/sources.list}
  parts=${parts:-/etc/apt/sources.list.d/}
  if [ -f "$list" ]; then
    _debian_one_line_entries <"$list"
  fi
  for f in "$parts"/*.list; do
    [ -f "$f" ] && _debian_one_line_entries <"$f"
  done
  for f in "$parts"/*.sources; do
    [ -f "$f" ] && _debian_deb822_entries <"$f"
  done
  return 0
}

_debian_one_line_entries() {
  awk '
    { sub(/#.*/, "") }
    $1 != "deb" { next }
    {
      line = $0
      sub(/^[ \t]*deb[ \t]+/, "", line)
      signed = "-"
      if (line ~ /^\[/) {
        opts = substr(line, 2, index(line, "]") - 2)
        line = substr(line, index(line, "]") + 1)
        n = split(opts, o, /[ \t]+/)
        for (i = 1; i <= n; i++)
          if (tolower(o[i]) ~ /^signed-by=/) signed = substr(o[i], 11)
      }
      n = split(line, w, /[ \t]+/)
      out = ""
      for (i = 1; i <= n; i++) if (w[i] != "") out = out " " w[i]
      split(substr(out, 2), f, " ")
      if (f[1] == "" || f[2] == "" || f[3] == "") next
      comps = ""
      for (i = 3; f[i] != ""; i++) comps = comps " " f[i]
      print f[1], f[2], signed comps
    }'
}

_debian_deb822_entries() {
  awk '
    function flush(   nt, nu, ns, i, j, k, t, u, s, isdeb, sig) {
      if (types != "" && uris != "" && suites != "" && comps != "" && tolower(enabled) != "no") {
        nt = split(types, t, /[ \t]+/); isdeb = 0
        for (i = 1; i <= nt; i++) if (t[i] == "deb") isdeb = 1
        if (isdeb) {
          nu = split(uris, u, /[ \t]+/); ns = split(suites, s, /[ \t]+/)
          sig = signed == "" ? "-" : signed
          for (i = 1; i <= nu; i++) for (j = 1; j <= ns; j++)
            if (u[i] != "" && s[j] != "") print u[i], s[j], sig, comps
        }
      }
      types = uris = suites = comps = enabled = signed = ""; field = ""
    }
    function trim(x) { gsub(/^[ \t]+|[ \t]+$/, "", x); return x }
    /^#/ { next }
    /^[ \t]*$/ { flush(); next }
    /^[ \t]/ {
      # A continuation line: only an inline key spans lines, and its text
      # does not matter here.
      next
    }
    {
      i = index($0, ":")
      if (i == 0) next
      field = tolower(trim(substr($0, 1, i - 1)))
      value = trim(substr($0, i + 1))
      if (field == "types") types = value
      else if (field == "uris") uris = value
      else if (field == "suites") suites = value
      else if (field == "components") comps = value
      else if (field == "enabled") enabled = value
      else if (field == "signed-by") signed = (value == "" ? "embedded" : value)
    }
    END { flush() }'
}

# The lists-folder file name apt gives an archive's URI: scheme and any
# login dropped, a few characters written as %xx, "/" made "_".
_debian_lists_name() {
  local uri=${1%/} out= c hex i
  uri=${uri#*://}
  uri=${uri#*@}
  for ((i = 0; i < ${#uri}; i++)); do
    c=${uri:i:1}
    case "$c" in
      [\\\|\{\}\[\]\<\>\"^~_=!@#\$%\&*]) printf -v hex '%%%02x' "'$c"; out+=$hex ;;
      /) out+=_ ;;
      *) out+=$c ;;
    esac
  done
  echo "$out"
}

debian_archive_entries() {
  local codename=${1:-} uri suite signed comps release f found=0 verdict lists prefix
  if [ -z "$codename" ]; then
    codename=$(debian_codename) || return 1
  fi
  eval "$(apt-config shell lists Dir::State::Lists/d)"
  lists=${lists:-/var/lib/apt/lists/}
  local seen=" "
  while read -r uri suite signed comps; do
    uri=${uri%/}
    case "$suite" in
      "$codename" | "$codename-updates" | "$codename-security") ;;
      *) continue ;;
    esac
    verdict=
    release=
    prefix=${lists%/}/$(_debian_lists_name "$uri")_dists_${suite//\//_}
    for f in InRelease Release; do
      if [ -f "${prefix}_$f" ]; then
        release=${prefix}_$f
        break
      fi
    done
    if [ -n "$release" ]; then
      if grep -q '^Origin: Debian$' "$release"; then verdict=yes; else verdict=no; fi
    elif [ "$signed" != - ]; then
      case "$signed" in
        /usr/share/keyrings/debian-archive-*) verdict=yes ;;
        *) verdict=no ;;
      esac
    else
      verdict=yes
      for f in $comps; do
        case "$f" in
          main | contrib | non-free | non-free-firmware) ;;
          *) verdict=no ;;
        esac
      done
    fi
    [ "$verdict" = yes ] || continue
    case "$seen" in *" $uri|$suite|$comps "*) continue ;; esac
    seen="$seen$uri|$suite|$comps "
    echo "$uri $suite $comps"
    found=1
  done < <(_debian_all_deb_entries | sed 's/[ \t]\+/ /g')
  if [ "$found" = 0 ]; then
    echo "debian-sources: no enabled Debian archive entry for $codename in this machine's apt sources" >&2
    return 1
  fi
}

debian_mirror() {
  local codename=${1:-} entries uri
  if [ -z "$codename" ]; then
    codename=$(debian_codename) || return 1
  fi
  entries=$(debian_archive_entries "$codename") || return 1
  uri=$(awk -v s="$codename" '$2 == s { print $1; exit }' <<<"$entries")
  if [ -z "$uri" ]; then
    echo "debian-sources: no main archive entry for $codename in this machine's apt sources" >&2
    return 1
  fi
  echo "$uri $codename"
}

debian_write_sources() {
  local file=$1 codename=${2:-} entries
  entries=$(debian_archive_entries "$codename") || return 1
  {
    echo "# The Debian archive entries of the machine that made this file."
    awk '{ print "deb " $0 }' <<<"$entries"
  } >"$file"
}

make_debian_root() {
  local dir=$1 uri codename
  shift
  read -r uri codename < <(debian_mirror) || return 1
  [ -n "$uri" ] || return 1
  if [ -d "$dir" ] && [ -n "$(ls -A "$dir")" ]; then
    echo "debian-sources: $dir is not empty" >&2
    return 1
  fi
  mkdir -p "$dir"
  echo "debian-sources: debootstrap $codename from the machine's Debian archive into $dir" >&2
  debootstrap "$@" "$codename" "$dir" "$uri" >&2 || return 1
  rm -f "$dir/etc/apt/sources.list.d/"*.sources "$dir/etc/apt/sources.list.d/"*.list
  debian_write_sources "$dir/etc/apt/sources.list" "$codename" || return 1
  rm -f "$dir/etc/resolv.conf"
  cp -L /etc/resolv.conf "$dir/etc/resolv.conf"
  # The root shares this machine's network: a network that intercepts TLS
  # needs its CA, which a site adds under /usr/local/share/ca-certificates;
  # ca-certificates trusts them once it is installed in the root.
  if compgen -G "/usr/local/share/ca-certificates/*.crt" >/dev/null; then
    mkdir -p "$dir/usr/local/share/ca-certificates"
    cp /usr/local/share/ca-certificates/*.crt "$dir/usr/local/share/ca-certificates/"
  fi
  # debootstrap writes no hosts file; a freshly installed machine has one.
  if [ ! -e "$dir/etc/hosts" ]; then
    printf '127.0.0.1\tlocalhost\n::1\t\tlocalhost ip6-localhost ip6-loopback\n' >"$dir/etc/hosts"
  fi
}
