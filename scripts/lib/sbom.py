#!/usr/bin/python3
"""Writes the SPDX 2.3 JSON bill of materials of a release package from what
went into it, never from a list kept by hand.

  sbom.py windows --package FILE --map MAP --deps DEPS --third DIR --out FILE
      The Windows program (in the zip or the MSI): every archive and object
      the linker map shows was linked, and every header the compiler read
      for the program's own objects (DEPS: `ninja -t deps` of the build).
      A file under DIR/prefix belongs to the third-party library whose
      stamps/NAME.files lists it, and its version is the Debian source
      package's that stamps/NAME names; any other file belongs to the Debian
      package dpkg says installed it, at its installed version.
  sbom.py deb --package FILE --deps DEPS --out FILE
      The .deb: the packages its Depends field declares, at the versions
      installed where it was built, and the Debian packages whose headers
      were compiled in without a library of theirs being linked
      (nlohmann-json, for one).

The document's time is SOURCE_DATE_EPOCH (required), so that the same commit
gives the same bill. Licences come from Debian's machine-readable copyright
files (the "Files: *" stanza); a package without one is named in
COPYRIGHT_NOT_MACHINE_READABLE or gets NOASSERTION, with a warning.
"""

import argparse
import datetime
import hashlib
import json
import os
import re
import subprocess
import sys
import urllib.parse

# Debian's short licence names and their SPDX identifiers, where they differ
# or need a case change; a name not here is used as it is when it looks
# like an SPDX identifier.
DEBIAN_TO_SPDX = {
    "Expat": "MIT",
    "Expat with embedded exception": "MIT",
    "BSD-2-clause": "BSD-2-Clause",
    "BSD-3-clause": "BSD-3-Clause",
    "GPL-2": "GPL-2.0-only",
    "GPL-2+": "GPL-2.0-or-later",
    "GPL-3": "GPL-3.0-only",
    "GPL-3+": "GPL-3.0-or-later",
    "LGPL-2.1": "LGPL-2.1-only",
    "LGPL-2.1+": "LGPL-2.1-or-later",
    "LGPL-2+": "LGPL-2.0-or-later",
    "public-domain": "LicenseRef-public-domain",
}
SPDX_IDS = {"MIT", "X11", "Apache-2.0", "curl", "ZPL-2.1", "Zlib", "BSL-1.0", "OpenSSL", "ISC", "MPL-2.0"}

# Debian source packages whose copyright file is free text, with the licence
# of the part that is linked into a program (GCC's runtime libraries).
COPYRIGHT_NOT_MACHINE_READABLE = {
    "gcc-mingw-w64": "GPL-3.0-or-later WITH GCC-exception-3.1",
    "gcc-12": "GPL-3.0-or-later WITH GCC-exception-3.1",
    "glibc": "LGPL-2.1-or-later",
}


def warn(text):
    print("sbom: warning: " + text, file=sys.stderr)


def fail(text):
    print("sbom: " + text, file=sys.stderr)
    sys.exit(1)


def digest(path, name):
    h = hashlib.new(name)
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def spdx_id(text):
    return "SPDXRef-" + re.sub(r"[^A-Za-z0-9.-]", "-", text)


def purl(name, version, arch):
    q = lambda s: urllib.parse.quote(s, safe=".-_~")
    return "pkg:deb/debian/%s@%s?arch=%s&distro=debian-%s" % (q(name), q(version), arch, debian_release())


def debian_release():
    with open("/etc/debian_version") as f:
        return f.read().strip().split(".")[0]


FROM_FILES_STAR = ("the licence of the 'Files: *' stanza of Debian's copyright file; "
                   "that file names the parts under other licences")
FROM_ALL_STANZAS = "every licence that Debian's copyright file names (it has no 'Files: *' stanza)"
FROM_TABLE = ("the licence of the runtime library that is linked, from scripts/lib/sbom.py "
              "(Debian's copyright file for it is free text)")


def copyright_licence(path, source):
    """(SPDX expression, where it came from) for Debian copyright file `path`
    of source package `source`."""
    expr, why = copyright_expression(path, source)
    return expr, why if expr != "NOASSERTION" else "no licence found in " + path


def copyright_expression(path, source):
    if source in COPYRIGHT_NOT_MACHINE_READABLE:
        return COPYRIGHT_NOT_MACHINE_READABLE[source], FROM_TABLE
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
    except OSError:
        warn("no copyright file %s for %s: licence NOASSERTION" % (path, source))
        return "NOASSERTION", None
    if not text.startswith("Format:"):
        warn("%s is not machine-readable: licence of %s NOASSERTION" % (path, source))
        return "NOASSERTION", None
    stanzas = re.split(r"\n\s*\n", text)
    for stanza in stanzas:
        if re.search(r"^Files:\s*\*\s*$", stanza, re.M):
            m = re.search(r"^License:\s*(.+?)\s*$", stanza, re.M)
            if m:
                return spdx_expression(m.group(1), source), FROM_FILES_STAR
    # No stanza for the whole: every part's licence applies.
    parts = []
    for stanza in stanzas:
        m = re.search(r"^License:\s*(.+?)\s*$", stanza, re.M) if stanza.startswith("Files:") else None
        if m and spdx_expression(m.group(1), source) not in parts:
            parts.append(spdx_expression(m.group(1), source))
    if not parts or "NOASSERTION" in parts:
        warn("%s names no licence for %s that is known here: NOASSERTION" % (path, source))
        return "NOASSERTION", None
    return " AND ".join("(%s)" % p if " " in p else p for p in parts), FROM_ALL_STANZAS


def spdx_expression(debian, source):
    parts = re.split(r"\s+(or|and)\s+", debian)
    out = []
    for i, part in enumerate(parts):
        if i % 2:
            out.append(part.upper())
            continue
        name = DEBIAN_TO_SPDX.get(part, part)
        if name not in SPDX_IDS and name not in DEBIAN_TO_SPDX.values():
            warn("licence '%s' of %s has no SPDX identifier here: NOASSERTION" % (debian, source))
            return "NOASSERTION"
        out.append(name)
    return " ".join(out)


# ---- what dpkg knows

def dpkg_owners(paths):
    """{path: binary package} for the paths dpkg installed (a path under a
    symlinked folder is tried as dpkg recorded it and resolved)."""
    owners = {}
    for attempt in (lambda p: p, os.path.realpath, lambda p: re.sub(r"^/usr(?=/lib)", "", os.path.realpath(p))):
        todo = {attempt(p): p for p in paths if p not in owners}
        if not todo:
            break
        r = subprocess.run(["dpkg-query", "-S"] + sorted(todo), capture_output=True, text=True)
        for line in r.stdout.splitlines():
            if line.startswith("diversion "):
                continue
            pkg, _, path = line.partition(": ")
            if path in todo and "," not in pkg:
                owners[todo[path]] = pkg.split(":")[0]
    return owners


def dpkg_packages(names):
    """{name: (version, source, source version, architecture)} of installed packages."""
    fmt = "${Package}\t${Version}\t${source:Package}\t${source:Version}\t${Architecture}\t${Status}\n"
    r = subprocess.run(["dpkg-query", "-W", "-f=" + fmt] + sorted(names), capture_output=True, text=True)
    out = {}
    for line in r.stdout.splitlines():
        name, version, source, source_version, arch, status = line.split("\t")
        if status.endswith(" installed"):
            out[name] = (version, source, source_version, arch)
    return out


# ---- what the build read and linked

def map_inputs(map_file):
    """The archives and objects the linker map shows went into the program."""
    inputs = set()
    with open(map_file, errors="replace") as f:
        for line in f:
            m = re.match(r"^(/\S+?\.a)\(.*\)$", line.rstrip("\n"))
            if m:
                inputs.add(os.path.normpath(m.group(1)))
                continue
            m = re.match(r"^LOAD (/\S+\.(?:o|obj))$", line.strip())
            if m:
                inputs.add(os.path.normpath(m.group(1)))
    return inputs


def compiled_headers(deps_file, targets):
    """The headers ninja recorded for the objects of the given targets."""
    headers = set()
    take = False
    with open(deps_file) as f:
        for line in f:
            if not line.strip():
                continue
            if not line.startswith(" "):
                take = any(line.startswith("CMakeFiles/%s.dir/" % t) for t in targets)
                continue
            if take:
                path = line.strip()
                if path.startswith("/"):
                    headers.add(os.path.normpath(path))
    return headers


def third_party_libraries(third):
    """{prefix-relative file: (stamp name, source package, version)}."""
    chosen = {}
    srcdir = os.path.join(third, "src")
    for n in os.listdir(srcdir) if os.path.isdir(srcdir) else []:
        if n.endswith(".chosen"):
            with open(os.path.join(srcdir, n)) as f:
                lines = f.read().splitlines()
            if len(lines) >= 2:
                chosen[os.path.basename(lines[1])] = n[: -len(".chosen")]
    owners = {}
    stamps = os.path.join(third, "stamps")
    for n in sorted(os.listdir(stamps)):
        if n.endswith(".files"):
            continue
        with open(os.path.join(stamps, n)) as f:
            built = f.read().split()[0]
        source = chosen.get(built)
        if source is None:  # not fetched by name (GoogleTest from /usr/src)
            source = re.match(r"^(.+?)-\d", built).group(1)
        version = built[len(source) + 1:]
        files = os.path.join(stamps, n + ".files")
        if not os.path.exists(files):
            # Built by an older build script (GoogleTest stays so when the
            # tests are not built): its files are unknown, so it can own no
            # linked file, and a linked archive that only it could own still
            # stops the bill as owned by no library.
            continue
        with open(files) as f:
            for rel in f.read().splitlines():
                owners[rel] = (n, source, version, os.path.join(srcdir, built, "debian", "copyright"))
    return owners


class Bill:
    def __init__(self, package, name, version, epoch, commit):
        self.package = package
        base = os.path.basename(package)
        sha256 = digest(package, "sha256")
        created = datetime.datetime.fromtimestamp(int(epoch), datetime.timezone.utc)
        self.top = spdx_id("Package-" + name)
        self.doc = {
            "spdxVersion": "SPDX-2.3",
            "dataLicense": "CC0-1.0",
            "SPDXID": "SPDXRef-DOCUMENT",
            "name": base,
            "documentNamespace": "https://marvok.example/spdx/%s-%s" % (base, sha256),
            "creationInfo": {
                "created": created.strftime("%Y-%m-%dT%H:%M:%SZ"),
                "creators": ["Organization: Marvok", "Tool: marvok-connect-sbom-" + version],
            },
            "packages": [{
                "name": name,
                "SPDXID": self.top,
                "versionInfo": version,
                "packageFileName": base,
                "supplier": "Organization: Marvok",
                "downloadLocation": "NOASSERTION",
                "filesAnalyzed": False,
                "checksums": [{"algorithm": "SHA256", "checksumValue": sha256}],
                "licenseConcluded": "NOASSERTION",
                "licenseDeclared": "NOASSERTION",
                "copyrightText": "NOASSERTION",
                "primaryPackagePurpose": "APPLICATION",
                "sourceInfo": "built from commit %s of the Marvok Connect source" % commit,
            }],
            "files": [],
            "relationships": [{"spdxElementId": "SPDXRef-DOCUMENT", "relationshipType": "DESCRIBES",
                               "relatedSpdxElement": self.top}],
        }
        self.components = {}

    def component(self, key, name, version, licence, ref, source_info, relation):
        if key in self.components:
            return self.components[key]["SPDXID"]
        ident = spdx_id("Package-" + name)
        self.components[key] = {
            "name": name,
            "SPDXID": ident,
            "versionInfo": version,
            "supplier": "Organization: Debian",
            "downloadLocation": "NOASSERTION",
            "sourceInfo": source_info,
            "filesAnalyzed": False,
            "licenseConcluded": "NOASSERTION",
            "licenseDeclared": licence[0],
            "licenseComments": licence[1],
            "copyrightText": "NOASSERTION",
            "externalRefs": [{"referenceCategory": "PACKAGE-MANAGER", "referenceType": "purl",
                              "referenceLocator": ref}],
        }
        self.doc["relationships"].append({"spdxElementId": self.top, "relationshipType": relation,
                                          "relatedSpdxElement": ident})
        return ident

    def linked_file(self, path, shown, owner, relation):
        ident = spdx_id("File-" + shown)
        self.doc["files"].append({
            "fileName": "./" + shown.lstrip("/"),
            "SPDXID": ident,
            "checksums": [{"algorithm": "SHA1", "checksumValue": digest(path, "sha1")},
                          {"algorithm": "SHA256", "checksumValue": digest(path, "sha256")}],
            "licenseConcluded": "NOASSERTION",
            "copyrightText": "NOASSERTION",
        })
        if relation == "GENERATED_FROM":
            self.doc["relationships"].append({"spdxElementId": ident, "relationshipType": relation,
                                              "relatedSpdxElement": owner})
        else:
            self.doc["relationships"].append({"spdxElementId": owner, "relationshipType": relation,
                                              "relatedSpdxElement": ident})

    def write(self, out):
        self.doc["packages"] += [self.components[k] for k in sorted(self.components)]
        self.doc["files"].sort(key=lambda f: f["fileName"])
        rest = sorted(self.doc["relationships"][1:], key=lambda r: json.dumps(r, sort_keys=True))
        self.doc["relationships"] = self.doc["relationships"][:1] + rest
        with open(out, "w") as f:
            json.dump(self.doc, f, indent=2, ensure_ascii=False)
            f.write("\n")


def debian_component(bill, pkg, info, relation):
    version, source, source_version, arch = info
    licence = copyright_licence("/usr/share/doc/%s/copyright" % pkg, source)
    return bill.component(("deb", pkg), pkg, version, licence, purl(pkg, version, arch),
                          "Debian binary package %s %s, from source package %s %s"
                          % (pkg, version, source, source_version), relation)


def windows(args, epoch):
    third = os.path.abspath(args.third)
    prefix = os.path.join(third, "prefix")
    libraries = third_party_libraries(third)
    build = os.path.dirname(os.path.abspath(args.map))
    inputs = {p for p in map_inputs(args.map) if not p.startswith(build + "/")}
    headers = compiled_headers(args.deps, ["marvok_core", "marvok-report"])
    headers = {h for h in headers if h.startswith(prefix + "/") or h.startswith("/usr/")}
    name, version = args.name, args.version
    bill = Bill(args.package, name, version, epoch, args.commit)
    if not inputs:
        fail("the linker map %s names no archive" % args.map)

    def library_of(path):
        return libraries.get(os.path.relpath(path, prefix)) if path.startswith(prefix + "/") else None

    foreign = sorted(p for p in inputs | headers if not p.startswith(prefix + "/"))
    owners = dpkg_owners(foreign)
    packages = dpkg_packages(set(owners.values()))
    for path in sorted(inputs | headers):
        linked = path in inputs
        lib = library_of(path)
        if path.startswith(prefix + "/"):
            if lib is None:
                fail("%s is in the third-party prefix but no library's file list names it" % path)
            stamp, source, ver, copyright_file = lib
            ident = bill.component(("src", source), source, ver, copyright_licence(copyright_file, source),
                                   purl(source, ver, "source"),
                                   "built for Windows (x86_64-w64-mingw32) by scripts/build-windows from "
                                   "Debian source package %s %s" % (source, ver), "STATIC_LINK")
            if linked:
                bill.linked_file(path, os.path.relpath(path, third), ident, "GENERATED_FROM")
        else:
            pkg = owners.get(path)
            if pkg is None or pkg not in packages:
                fail("no installed Debian package holds %s, which went into the program" % path)
            ident = debian_component(bill, pkg, packages[pkg], "STATIC_LINK")
            if linked:
                bill.linked_file(path, path, ident, "CONTAINS")
    bill.write(args.out)


def deb(args, epoch):
    def field(name):
        return subprocess.run(["dpkg-deb", "-f", args.package, name], capture_output=True, text=True,
                              check=True).stdout.strip()
    bill = Bill(args.package, field("Package"), field("Version"), epoch, args.commit)
    declared = {}
    for entry in filter(None, (e.strip() for e in field("Depends").split(","))):
        choices = [c.strip() for c in entry.split("|")]
        declared[entry] = [re.match(r"^([^\s(:]+)", c).group(1) for c in choices]
    wanted = {n for names in declared.values() for n in names}
    packages = dpkg_packages(wanted)
    runtime_sources = set()
    for entry, names in sorted(declared.items()):
        have = [n for n in names if n in packages]
        if not have:
            fail("%s, which the package depends on, is not installed here: no version to name" % entry)
        pkg = have[0]
        debian_component(bill, pkg, packages[pkg], "DEPENDS_ON")
        bill.components[("deb", pkg)]["comment"] = "declared dependency: " + entry
        runtime_sources.add(packages[pkg][1])
    # Headers of a package whose library is not a dependency were compiled in.
    headers = compiled_headers(args.deps, ["marvok_core", "marvok-report"])
    headers = {h for h in headers if h.startswith("/usr/")}
    owners = dpkg_owners(headers)
    missing = sorted(h for h in headers if h not in owners)
    if missing:
        fail("no installed Debian package holds %s, which was compiled in" % missing[0])
    infos = dpkg_packages(set(owners.values()))
    for pkg in sorted(set(owners.values())):
        if infos[pkg][1] not in runtime_sources:
            debian_component(bill, pkg, infos[pkg], "STATIC_LINK")
            bill.components[("deb", pkg)]["comment"] = "headers compiled into the program"
    bill.write(args.out)


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("kind", choices=["windows", "deb"])
    p.add_argument("--package", required=True)
    p.add_argument("--deps", required=True)
    p.add_argument("--out", required=True)
    p.add_argument("--map")
    p.add_argument("--third")
    p.add_argument("--name", default="marvok-report")
    p.add_argument("--version")
    p.add_argument("--commit", required=True)
    args = p.parse_args()
    epoch = os.environ.get("SOURCE_DATE_EPOCH")
    if not epoch or not epoch.isdigit():
        fail("SOURCE_DATE_EPOCH must be set (seconds since 1970) for the document's time")
    if args.kind == "windows":
        if not (args.map and args.third and args.version):
            fail("windows needs --map, --third and --version")
        windows(args, epoch)
    else:
        deb(args, epoch)


if __name__ == "__main__":
    main()
