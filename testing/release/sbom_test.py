#!/usr/bin/python3
"""The bills of materials (scripts/lib/sbom.py) and their check
(check_sbom.py). A Windows package on a small third-party build: one library built from a
"Debian source package" with its stamp and file list, one archive of a real
installed Debian package (libc6-dev's), a linker map and ninja's header
record. A bill that misses a linked archive, names another version, lacks a
required field or names an archive host is refused. A .deb made here, whose
bill must name each declared dependency at its installed version."""

import copy
import json
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
SBOM = os.path.join(ROOT, "scripts", "lib", "sbom.py")
CHECK = os.path.join(HERE, "check_sbom.py")
EPOCH = "1767225600"  # 2026-01-01T00:00:00Z
DEBIAN_ARCHIVE = "/usr/lib/x86_64-linux-gnu/libc_nonshared.a"  # libc6-dev


def installed_version(pkg):
    return subprocess.run(["dpkg-query", "-W", "-f=${Version}", pkg], capture_output=True, text=True,
                          check=True).stdout


def write(path, text, mode="w"):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, mode) as f:
        f.write(text)


class Fixture:
    def __init__(self, top):
        self.top = top
        self.third = os.path.join(top, "third-party")
        prefix = os.path.join(self.third, "prefix")
        self.archive = os.path.join(prefix, "lib", "libfoo.a")
        write(self.archive, b"!<arch>\nfoo.o/ ...", "wb")
        write(os.path.join(prefix, "include", "foo.h"), "int foo();\n")
        # Installed, listed, but not linked: must not be in the bill.
        write(os.path.join(prefix, "lib", "libgtest.a"), b"!<arch>\n", "wb")
        write(os.path.join(self.third, "stamps", "foo"), "foo-1.2-3 with some options\n")
        write(os.path.join(self.third, "stamps", "foo.files"), "include/foo.h\nlib/libfoo.a\n")
        write(os.path.join(self.third, "stamps", "googletest"), "googletest-1.12.1-0.2\n")
        write(os.path.join(self.third, "stamps", "googletest.files"), "lib/libgtest.a\n")
        src = os.path.join(self.third, "src", "foo-1.2-3")
        write(os.path.join(self.third, "src", "foo.chosen"), "for 1.2-3\n%s\n" % src)
        write(os.path.join(src, "debian", "copyright"),
              "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
              "Upstream-Name: foo\n\nFiles: *\nCopyright: someone\nLicense: Expat\n\n"
              "Files: debian/*\nLicense: GPL-2+\n")
        app = os.path.join(top, "app")
        self.map = os.path.join(app, "marvok-report.map")
        write(self.map,
              "Archive member included to satisfy reference by file (symbol)\n\n"
              "%s(foo.o)\n                              CMakeFiles/marvok-report.dir/main.obj (foo)\n"
              "%s(atexit.oS)\n                              %s/libmarvok_core.a(a.obj) (atexit)\n"
              "%s/libmarvok_core.a(a.obj)\n                              main.obj (run)\n\n"
              "Linker script and memory map\n\nLOAD %s/CMakeFiles/marvok-report.dir/main.obj\n"
              % (self.archive, DEBIAN_ARCHIVE, app, app, app))
        self.deps = os.path.join(top, "deps.txt")
        write(self.deps,
              "CMakeFiles/marvok_core.dir/src/a.cc.obj: #deps 2, deps mtime 1 (VALID)\n"
              "    %s/src/a.cc\n    %s/include/foo.h\n\n"
              "CMakeFiles/marvok_tests.dir/src/a_test.cc.obj: #deps 1, deps mtime 1 (VALID)\n"
              "    /usr/include/yaml-cpp/yaml.h\n\n" % (ROOT, prefix))
        self.package = os.path.join(top, "marvok-report-9.9.9-windows-x64.zip")
        write(self.package, b"PK zip bytes", "wb")
        self.bill = os.path.join(top, "bill.spdx.json")

    def make(self):
        return subprocess.run([sys.executable, SBOM, "windows", "--package", self.package, "--map", self.map,
                               "--deps", self.deps, "--third", self.third, "--version", "9.9.9", "--commit", "0" * 40,
                               "--out", self.bill], capture_output=True, text=True,
                              env=dict(os.environ, SOURCE_DATE_EPOCH=EPOCH))

    def check(self, bill=None):
        if bill is not None:
            with open(self.bill, "w") as f:
                json.dump(bill, f)
        return subprocess.run([sys.executable, CHECK, self.bill, "--package", self.package, "--map", self.map,
                               "--third", self.third], capture_output=True, text=True,
                              env=dict(os.environ, SOURCE_DATE_EPOCH=EPOCH))


def package(bill, name):
    return next(p for p in bill["packages"] if p["name"] == name)


class WindowsBill(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.fx = Fixture(self.tmp.name)

    def tearDown(self):
        self.tmp.cleanup()

    def made(self):
        r = self.fx.make()
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(self.fx.bill) as f:
            return json.load(f)

    def test_names_what_was_linked_and_compiled_in_and_passes_the_check(self):
        bill = self.made()
        self.assertEqual(bill["creationInfo"]["created"], "2026-01-01T00:00:00Z")
        names = sorted(p["name"] for p in bill["packages"])
        self.assertEqual(names, ["foo", "libc6-dev", "marvok-report"])  # no googletest, no yaml-cpp
        foo = package(bill, "foo")
        self.assertEqual(foo["versionInfo"], "1.2-3")
        self.assertEqual(foo["licenseDeclared"], "MIT")
        self.assertEqual(foo["externalRefs"][0]["referenceLocator"],
                         "pkg:deb/debian/foo@1.2-3?arch=source&distro=debian-12")
        libc = package(bill, "libc6-dev")
        self.assertEqual(libc["versionInfo"], installed_version("libc6-dev"))
        self.assertTrue(libc["externalRefs"][0]["referenceLocator"].startswith("pkg:deb/debian/libc6-dev@"))
        files = sorted(f["fileName"] for f in bill["files"])
        self.assertEqual(files, ["./prefix/lib/libfoo.a", "." + DEBIAN_ARCHIVE])
        r = self.fx.check()
        self.assertEqual(r.returncode, 0, r.stderr)

    def test_the_check_refuses_a_bill_that_differs_from_the_build(self):
        good = self.made()

        def drop_file(b):
            b["files"] = [f for f in b["files"] if not f["fileName"].endswith("libfoo.a")]

        def set_version(name, v):
            def change(b):
                package(b, name)["versionInfo"] = v
            return change

        def purl_at_host(b):
            package(b, "foo")["externalRefs"][0]["referenceLocator"] = "https://mirror.example/debian/foo"

        def checksum(b):
            f = next(f for f in b["files"] if f["fileName"].endswith("libfoo.a"))
            f["checksums"][1]["checksumValue"] = "0" * 64

        cases = [
            ("a linked archive missing", drop_file, "libfoo.a went into the program but the bill has no file"),
            ("another stamp version", set_version("foo", "1.2-4"), "the stamp foo-1.2-3"),
            ("another dpkg version", set_version("libc6-dev", "0.1-1"), "dpkg libc6-dev"),
            ("no creation time", lambda b: b["creationInfo"].pop("created"), "created is missing"),
            ("another creation time", lambda b: b["creationInfo"].update(created="2026-01-02T00:00:00Z"),
             "not SOURCE_DATE_EPOCH's"),
            ("no SPDX version", lambda b: b.pop("spdxVersion"), "spdxVersion is None"),
            ("no download location", lambda b: package(b, "foo").pop("downloadLocation"),
             "downloadLocation is missing"),
            ("a download address in place of a purl", purl_at_host, "not one purl pkg:deb/debian/"),
            ("no licence", lambda b: package(b, "foo").update(licenseDeclared="NOASSERTION"), "no licence"),
            ("an archive's checksum", checksum, "SHA256 is not the archive's"),
            ("the package's checksum", lambda b: b["packages"][0]["checksums"][0].update(checksumValue="0" * 64),
             "the described package's SHA256"),
            ("a relationship to nothing",
             lambda b: b["relationships"].append(dict(b["relationships"][0], relatedSpdxElement="SPDXRef-x")),
             "SPDXRef-x, which is no element"),
        ]
        for what, change, fault in cases:
            with self.subTest(what):
                bill = copy.deepcopy(good)
                change(bill)
                r = self.fx.check(bill)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn(fault, r.stderr)

    def test_an_archive_nobody_accounts_for_stops_the_bill(self):
        stray_prefix = os.path.join(self.fx.third, "prefix", "lib", "libstray.a")
        stray_elsewhere = os.path.join(self.fx.top, "elsewhere", "libother.a")
        for path, fault in ((stray_prefix, "no library's file list names it"),
                            (stray_elsewhere, "no installed Debian package holds")):
            with self.subTest(path):
                write(path, b"!<arch>\n", "wb")
                with open(self.fx.map) as f:
                    text = f.read()
                write(self.fx.map, text.replace("\n\nLinker script", "\n%s(x.o)\n    main.obj (x)\n\nLinker script"
                                                % path))
                r = self.fx.make()
                self.assertEqual(r.returncode, 1)
                self.assertIn(fault, r.stderr)
                self.assertIn(os.path.basename(path), r.stderr)
                write(self.fx.map, text)


class DebBill(unittest.TestCase):
    """The .deb's bill: its declared dependencies at their installed versions,
    and the packages whose headers were compiled in without their library
    being a dependency."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        top = self.tmp.name
        control = os.path.join(top, "pkg", "DEBIAN", "control")
        write(control, "Package: marvok-report\nVersion: 9.9.9\nArchitecture: amd64\nMaintainer: M <m@example.test>\n"
                       "Depends: libc6 (>= 2.34), libstdc++6 (>= 11) | nosuch-package, adduser\n"
                       "Description: test\n")
        self.deb = os.path.join(top, "marvok-report_9.9.9_amd64.deb")
        subprocess.run(["dpkg-deb", "--root-owner-group", "--build", os.path.join(top, "pkg"), self.deb],
                       check=True, capture_output=True)
        self.deps = os.path.join(top, "deps.txt")
        write(self.deps, "CMakeFiles/marvok_core.dir/src/a.cc.o: #deps 3, deps mtime 1 (VALID)\n"
                         "    %s/src/a.cc\n    /usr/include/nlohmann/json.hpp\n    /usr/include/stdio.h\n" % ROOT)
        self.bill = os.path.join(top, "deb.spdx.json")

    def tearDown(self):
        self.tmp.cleanup()

    def check(self, bill=None):
        if bill is not None:
            with open(self.bill, "w") as f:
                json.dump(bill, f)
        return subprocess.run([sys.executable, CHECK, self.bill, "--package", self.deb, "--deb"],
                              capture_output=True, text=True, env=dict(os.environ, SOURCE_DATE_EPOCH=EPOCH))

    def test_declared_dependencies_and_compiled_in_headers(self):
        r = subprocess.run([sys.executable, SBOM, "deb", "--package", self.deb, "--commit", "0" * 40, "--deps", self.deps,
                            "--out", self.bill], capture_output=True, text=True,
                           env=dict(os.environ, SOURCE_DATE_EPOCH=EPOCH))
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(self.bill) as f:
            good = json.load(f)
        names = sorted(p["name"] for p in good["packages"])
        # libc6-dev's headers belong to libc6, a dependency; nlohmann-json's library is its headers.
        self.assertEqual(names, ["adduser", "libc6", "libstdc++6", "marvok-report", "nlohmann-json3-dev"])
        for name in ("adduser", "libc6", "nlohmann-json3-dev"):
            self.assertEqual(package(good, name)["versionInfo"], installed_version(name))
        kinds = {(r["relatedSpdxElement"], r["relationshipType"]) for r in good["relationships"]}
        self.assertIn((package(good, "libc6")["SPDXID"], "DEPENDS_ON"), kinds)
        self.assertIn((package(good, "nlohmann-json3-dev")["SPDXID"], "STATIC_LINK"), kinds)
        r = self.check()
        self.assertEqual(r.returncode, 0, r.stderr)

        def drop(name):
            return lambda b: b["packages"].remove(package(b, name))

        cases = [
            ("a dependency missing", drop("libc6"), "depends on libc6 (>= 2.34), which the bill does not name"),
            ("an alternative missing", drop("libstdc++6"), "depends on libstdc++6 (>= 11) | nosuch-package"),
            ("another version", lambda b: package(b, "adduser").update(versionInfo="0.1"), "adduser: the bill says 0.1"),
        ]
        for what, change, fault in cases:
            with self.subTest(what):
                bill = copy.deepcopy(good)
                change(bill)
                r = self.check(bill)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn(fault, r.stderr)


if __name__ == "__main__":
    unittest.main()
