#!/usr/bin/python3
"""Checks a release's SPDX 2.3 JSON bill of materials (Debian has no SPDX
validator, so the fields SPDX 2.3 requires are checked here) and that it names
what really went into the package:

  check_sbom.py BILL --package FILE --map MAP --third DIR
      every archive the linker map shows was linked is a file of the bill with
      its SHA-256, held by a package of the version its stamp (third-party
      build) or dpkg (Debian's MinGW-w64 packages) gives;
  check_sbom.py BILL --package FILE --deb
      every package the .deb's Depends declares is in the bill, at its
      installed version.

The versions are looked up here afresh, not taken from the bill's maker.
Prints one line per fault and exits 1 when there is any.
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

SPDX_REF = re.compile(r"^SPDXRef-[A-Za-z0-9.-]+$")


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def check_document(doc, package, faults):
    """The fields SPDX 2.3 requires of a document, its packages, files and relationships."""
    def need(obj, key, where):
        if key not in obj or obj[key] in ("", None, []):
            faults.append("%s: %s is missing" % (where, key))
            return False
        return True

    for key, want in (("spdxVersion", "SPDX-2.3"), ("dataLicense", "CC0-1.0"), ("SPDXID", "SPDXRef-DOCUMENT")):
        if doc.get(key) != want:
            faults.append("document: %s is %r, not %r" % (key, doc.get(key), want))
    need(doc, "name", "document")
    if need(doc, "documentNamespace", "document"):
        ns = urllib.parse.urlparse(doc["documentNamespace"])
        if not ns.scheme or not ns.netloc or "#" in doc["documentNamespace"]:
            faults.append("document: documentNamespace %r is not an absolute URI without '#'"
                          % doc["documentNamespace"])
    info = doc.get("creationInfo", {})
    if need(info, "created", "creationInfo"):
        epoch = os.environ.get("SOURCE_DATE_EPOCH")
        want = None
        if epoch:
            want = datetime.datetime.fromtimestamp(int(epoch), datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
        if not re.match(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$", info["created"]):
            faults.append("creationInfo: created %r is not YYYY-MM-DDThh:mm:ssZ" % info["created"])
        elif want and info["created"] != want:
            faults.append("creationInfo: created %s is not SOURCE_DATE_EPOCH's %s" % (info["created"], want))
    if need(info, "creators", "creationInfo"):
        for c in info["creators"]:
            if not re.match(r"^(Tool|Organization|Person): \S", c):
                faults.append("creationInfo: creator %r is not 'Tool: ', 'Organization: ' or 'Person: '" % c)

    ids = {"SPDXRef-DOCUMENT"}
    for p in doc.get("packages", []):
        where = "package %s" % p.get("name", "?")
        for key in ("name", "SPDXID", "downloadLocation"):
            need(p, key, where)
        if p.get("downloadLocation", "").startswith(("http", "ftp")):
            faults.append("%s: downloadLocation names a host (%s)" % (where, p["downloadLocation"]))
        if p.get("filesAnalyzed", True) and "packageVerificationCode" not in p:
            faults.append("%s: filesAnalyzed without a packageVerificationCode" % where)
        ids.add(p.get("SPDXID"))
    for f in doc.get("files", []):
        where = "file %s" % f.get("fileName", "?")
        for key in ("fileName", "SPDXID", "checksums"):
            need(f, key, where)
        if not any(c.get("algorithm") == "SHA1" and re.match(r"^[0-9a-f]{40}$", c.get("checksumValue", ""))
                   for c in f.get("checksums", [])):
            faults.append("%s: no SHA1 checksum" % where)
        ids.add(f.get("SPDXID"))
    for ident in ids:
        if not ident or not SPDX_REF.match(ident):
            faults.append("SPDXID %r is not SPDXRef-[A-Za-z0-9.-]+" % ident)
    count = len(doc.get("packages", [])) + len(doc.get("files", [])) + 1
    if len(ids) != count:
        faults.append("SPDXIDs are not unique (%d ids for %d elements)" % (len(ids), count))
    described = None
    for r in doc.get("relationships", []):
        for key in ("spdxElementId", "relationshipType", "relatedSpdxElement"):
            need(r, key, "relationship")
        for key in ("spdxElementId", "relatedSpdxElement"):
            if r.get(key) not in ids:
                faults.append("relationship names %s, which is no element of the document" % r.get(key))
        if r.get("spdxElementId") == "SPDXRef-DOCUMENT" and r.get("relationshipType") == "DESCRIBES":
            described = r.get("relatedSpdxElement")
    top = next((p for p in doc.get("packages", []) if p.get("SPDXID") == described), None)
    if top is None:
        faults.append("the document DESCRIBES no package")
        return None
    sums = {c.get("algorithm"): c.get("checksumValue") for c in top.get("checksums", [])}
    if sums.get("SHA256") != sha256(package):
        faults.append("the described package's SHA256 is not that of %s" % package)
    for p in doc["packages"]:
        if p is top:
            continue
        where = "package %s" % p.get("name", "?")
        need(p, "versionInfo", where)
        if p.get("licenseDeclared") in (None, "", "NOASSERTION"):
            faults.append("%s: no licence (licenseDeclared %r)" % (where, p.get("licenseDeclared")))
        refs = [r.get("referenceLocator", "") for r in p.get("externalRefs", []) if r.get("referenceType") == "purl"]
        if len(refs) != 1 or not refs[0].startswith("pkg:deb/debian/"):
            faults.append("%s: not one purl pkg:deb/debian/... (%s)" % (where, refs))
        else:
            m = re.match(r"^pkg:deb/debian/([^@?]+)@([^?]+)\?", refs[0])
            if not m or urllib.parse.unquote(m.group(2)) != p.get("versionInfo"):
                faults.append("%s: purl %s does not carry version %s" % (where, refs[0], p.get("versionInfo")))
    return top


def holders(doc):
    """{SPDXID of a file: the package holding it}."""
    packages = {p["SPDXID"]: p for p in doc.get("packages", [])}
    out = {}
    for r in doc.get("relationships", []):
        kind, a, b = r.get("relationshipType"), r.get("spdxElementId"), r.get("relatedSpdxElement")
        if kind == "CONTAINS" and a in packages:
            out[b] = packages[a]
        elif kind == "GENERATED_FROM" and b in packages:
            out[a] = packages[b]
    return out


def linked_archives(map_file):
    archives = set()
    with open(map_file, errors="replace") as f:
        for line in f:
            m = re.match(r"^(/[^()\s]+\.a)\(", line)
            if m:
                archives.add(os.path.normpath(m.group(1)))
    return archives


def installed_version(name):
    r = subprocess.run(["dpkg-query", "-W", "-f=${Version}", name], capture_output=True, text=True)
    return r.stdout if r.returncode == 0 else None


def dpkg_holder(path):
    for p in (path, os.path.realpath(path)):
        r = subprocess.run(["dpkg-query", "-S", p], capture_output=True, text=True)
        for line in r.stdout.splitlines():
            if not line.startswith("diversion ") and line.endswith(": " + p):
                return line.split(":")[0]
    return None


def stamp_version(third, rel):
    """(source package-version as the stamp names it) of the library whose file list names `rel`."""
    stamps = os.path.join(third, "stamps")
    for n in os.listdir(stamps):
        if n.endswith(".files"):
            with open(os.path.join(stamps, n)) as f:
                if rel in f.read().splitlines():
                    with open(os.path.join(stamps, n[: -len(".files")])) as s:
                        return s.read().split()[0]
    return None


def check_windows(doc, map_file, third, faults):
    prefix = os.path.join(os.path.abspath(third), "prefix")
    build = os.path.dirname(os.path.abspath(map_file))
    files = {}
    for f in doc.get("files", []):
        files[f.get("fileName", "").lstrip(".")] = f
    held = holders(doc)
    archives = sorted(a for a in linked_archives(map_file) if not a.startswith(build + "/"))
    if not archives:
        faults.append("the linker map %s names no archive" % map_file)
    for a in archives:
        in_prefix = a.startswith(prefix + "/")
        shown = "/" + os.path.relpath(a, os.path.abspath(third)) if in_prefix else a
        f = files.get(shown)
        if f is None:
            faults.append("%s went into the program but the bill has no file for it" % a)
            continue
        sums = {c.get("algorithm"): c.get("checksumValue") for c in f.get("checksums", [])}
        if sums.get("SHA256") != sha256(a):
            faults.append("%s: the bill's SHA256 is not the archive's" % a)
        p = held.get(f.get("SPDXID"))
        if p is None:
            faults.append("%s: no package of the bill holds it" % a)
            continue
        if in_prefix:
            built = stamp_version(third, os.path.relpath(a, prefix))
            if built is None:
                faults.append("%s: no stamp's file list names it" % a)
            elif "%s-%s" % (p.get("name"), p.get("versionInfo")) != built:
                faults.append("%s: the bill says %s %s, the stamp %s" % (a, p.get("name"), p.get("versionInfo"), built))
        else:
            pkg = dpkg_holder(a)
            want = installed_version(pkg) if pkg else None
            if p.get("name") != pkg or p.get("versionInfo") != want:
                faults.append("%s: the bill says %s %s, dpkg %s %s" % (a, p.get("name"), p.get("versionInfo"), pkg, want))


def check_deb(doc, deb, faults):
    depends = subprocess.run(["dpkg-deb", "-f", deb, "Depends"], capture_output=True, text=True,
                             check=True).stdout
    named = {p.get("name"): p for p in doc.get("packages", [])}
    for entry in filter(None, (e.strip() for e in depends.split(","))):
        choices = [re.match(r"^([^\s(:]+)", c.strip()).group(1) for c in entry.split("|")]
        have = [c for c in choices if c in named]
        if not have:
            faults.append("the .deb depends on %s, which the bill does not name" % entry)
        elif named[have[0]].get("versionInfo") != installed_version(have[0]):
            faults.append("%s: the bill says %s, dpkg %s" % (have[0], named[have[0]].get("versionInfo"),
                                                             installed_version(have[0])))


def main():
    p = argparse.ArgumentParser()
    p.add_argument("bill")
    p.add_argument("--package", required=True)
    p.add_argument("--map")
    p.add_argument("--third")
    p.add_argument("--deb", action="store_true")
    args = p.parse_args()
    with open(args.bill) as f:
        doc = json.load(f)
    faults = []
    check_document(doc, args.package, faults)
    if args.deb:
        check_deb(doc, args.package, faults)
    elif args.map and args.third:
        check_windows(doc, args.map, args.third, faults)
    else:
        p.error("give --deb or --map and --third")
    for fault in faults:
        print("check_sbom: %s: %s" % (args.bill, fault), file=sys.stderr)
    if faults:
        sys.exit(1)
    print("check_sbom: %s: %d packages, %d files: ok" % (os.path.basename(args.bill), len(doc.get("packages", [])),
                                                        len(doc.get("files", []))))


if __name__ == "__main__":
    main()
