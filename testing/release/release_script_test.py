#!/usr/bin/python3
"""scripts/release builds commits only: in a clone of this repository's
HEAD it refuses a tree with an uncommitted or untracked file and a commit
tagged v* with another version than CMakeLists.txt's, before building
anything and without touching dist/."""

import os
import re
import subprocess
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def git(*args, cwd):
    return subprocess.run(["git", *args], cwd=cwd, check=True, capture_output=True, text=True).stdout


class ReleaseRefuses(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.clone = os.path.join(self.tmp.name, "marvok-connect")
        subprocess.run(["git", "clone", "-q", "--depth", "1", "file://" + ROOT, self.clone], check=True)
        with open(os.path.join(self.clone, "CMakeLists.txt")) as f:
            self.version = re.search(r"project\(marvok_connect VERSION ([0-9.]+)", f.read()).group(1)
        # A dist/ of an earlier release must survive a refusal.
        os.makedirs(os.path.join(self.clone, "dist"))
        with open(os.path.join(self.clone, "dist", "SHA256SUMS"), "w") as f:
            f.write("earlier\n")

    def tearDown(self):
        self.tmp.cleanup()

    def release(self):
        env = dict(os.environ, MARVOK_RELEASE_BUILD_DIR=os.path.join(self.tmp.name, "build"))
        return subprocess.run([os.path.join(self.clone, "scripts", "release")], cwd=self.clone, env=env,
                              capture_output=True, text=True, timeout=120)

    def test_a_tree_that_is_not_a_commit_or_a_wrong_tag(self):
        def untracked():
            with open(os.path.join(self.clone, "notes.txt"), "w") as f:
                f.write("x\n")

        def changed():
            with open(os.path.join(self.clone, "README.md"), "a") as f:
                f.write("x\n")

        def tagged():
            git("-c", "user.name=t", "-c", "user.email=t@example.test", "tag", "-a", "v9.9.9", "-m", "v9.9.9",
                cwd=self.clone)

        cases = [
            (untracked, "the tree has uncommitted changes", "?? notes.txt"),
            (changed, "the tree has uncommitted changes", " M README.md"),
            (tagged, "HEAD is tagged v9.9.9 but CMakeLists.txt says " + self.version, ""),
        ]
        for make, fault, detail in cases:
            with self.subTest(fault=fault, detail=detail):
                make()
                r = self.release()
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn("release: " + fault, r.stderr)
                self.assertIn(detail, r.stderr)
                self.assertFalse(os.path.exists(os.path.join(self.tmp.name, "build")))
                with open(os.path.join(self.clone, "dist", "SHA256SUMS")) as f:
                    self.assertEqual(f.read(), "earlier\n")
                git("checkout", "-q", ".", cwd=self.clone)
                git("clean", "-q", "-f", "-e", "dist", cwd=self.clone)

    def test_the_right_tag_is_accepted_as_far_as_the_build(self):
        # Tagged with its own version the refusals pass; the run is stopped by
        # a build folder that cannot be made, before anything is compiled.
        git("-c", "user.name=t", "-c", "user.email=t@example.test", "tag", "-a", "v" + self.version, "-m", "v",
            cwd=self.clone)
        blocker = os.path.join(self.tmp.name, "build")
        with open(blocker, "w") as f:
            f.write("a file where the build folder would go\n")
        r = self.release()
        self.assertNotIn("HEAD is tagged", r.stderr)
        self.assertIn("release: marvok-report %s (commit " % self.version, r.stderr)
        self.assertNotEqual(r.returncode, 0)


if __name__ == "__main__":
    unittest.main()
