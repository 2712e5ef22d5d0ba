#!/usr/bin/python3
"""The GitHub workflows cannot run here: this loads them as GitHub would
(YAML, where the key `on:` reads as True) and checks what each needs to work
in a Debian 12 container: git installed before actions/checkout (or it leaves
no .git), the checkout marked a safe directory, the scripts they run present
and executable, and for a release the tag trigger and dist/ attached."""

import os
import re
import unittest

import yaml

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def load(name):
    with open(os.path.join(ROOT, ".github", "workflows", name)) as f:
        return yaml.safe_load(f)


def only_job(doc):
    jobs = doc.get("jobs", {})
    assert len(jobs) == 1, "one job expected, found %s" % list(jobs)
    return next(iter(jobs.values()))


def image(job):
    c = job.get("container")
    return c.get("image") if isinstance(c, dict) else c


def checkout_index(steps):
    for i, s in enumerate(steps):
        if str(s.get("uses", "")).startswith("actions/checkout@"):
            return i
    raise AssertionError("no actions/checkout step")


def runs(steps):
    return "\n".join(str(s.get("run", "")) for s in steps)


class BothWorkflows(unittest.TestCase):
    def test_debian_12_git_before_checkout_and_a_safe_checkout(self):
        for name in ("ci.yml", "release.yml"):
            with self.subTest(name):
                job = only_job(load(name))
                self.assertEqual(image(job), "debian:12")
                steps = job["steps"]
                at = checkout_index(steps)
                self.assertRegex(runs(steps[:at]), r"apt-get install[^\n]* git(\s|$)")
                self.assertIn("safe.directory", runs(steps[at + 1:]))

    def test_the_scripts_they_run_exist_and_are_executable(self):
        for name in ("ci.yml", "release.yml"):
            doc = load(name)
            scripts = set(re.findall(r"(?:^|[\s;&|(])((?:scripts|\.ci)/[\w.-]+)", runs(only_job(doc)["steps"])))
            self.assertTrue(scripts, name)
            for s in sorted(scripts):
                with self.subTest(workflow=name, script=s):
                    path = os.path.join(ROOT, s)
                    self.assertTrue(os.path.isfile(path) and os.access(path, os.X_OK), path)


class Ci(unittest.TestCase):
    def test_runs_the_test_command_privileged_on_pushes_and_pull_requests(self):
        doc = load("ci.yml")
        self.assertNotIn("on", doc)  # the key reads as True
        self.assertIn("push", doc[True])
        self.assertIn("pull_request", doc[True])
        job = only_job(doc)
        self.assertIn("--privileged", job["container"]["options"])
        self.assertLessEqual(job["timeout-minutes"], 60)
        steps = job["steps"]
        self.assertIn(".ci/run", runs(steps[checkout_index(steps) + 1:]))


class Release(unittest.TestCase):
    def test_a_version_tag_builds_the_release_and_attaches_dist(self):
        doc = load("release.yml")
        self.assertEqual(doc[True]["push"]["tags"], ["v*"])
        self.assertEqual(doc["permissions"]["contents"], "write")
        steps = only_job(doc)["steps"]
        at = checkout_index(steps)
        text = runs(steps[at + 1:])
        self.assertIn("scripts/setup packages", text)
        self.assertIn("scripts/release", text)
        self.assertLess(text.index("scripts/setup packages"), text.index("scripts/release"))
        uploads = [s for s in steps if str(s.get("uses", "")).startswith("softprops/action-gh-release@")]
        self.assertEqual(len(uploads), 1)
        self.assertEqual(uploads[0]["with"]["files"], "dist/*")
        self.assertGreater(steps.index(uploads[0]), at)


if __name__ == "__main__":
    unittest.main()
