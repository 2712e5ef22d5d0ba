#!/usr/bin/python3
"""Debian's Dovecot submission server for the tests (see README.md here).

Writes a private configuration into --dir and runs `dovecot -F` with it: the
submission service on 127.0.0.1 with STARTTLS, signing in only with
XOAUTH2/OAUTHBEARER, tokens checked by the oauth2 passdb through introspection
at --introspect, and every accepted message relayed to --relay (the capture
SMTP test server). Run as root, it hands --dir to --user and runs Dovecot as
that user: a mail server under test never runs as root. Dovecot's own files
live in a private folder under /tmp (the test's folder may not be open to that
user), removed when it stops; --dir gets the log and a copy of the
configuration.

Dovecot cannot take port 0, so a port the kernel just gave out is passed to
it, and a new one is tried when another process took it in between. The first
line on standard output, "listening on 127.0.0.1:PORT", comes once Dovecot's
master has bound the port (it logs "starting up" after binding its
listeners). Dovecot's log goes to DIR/dovecot.log. SIGTERM stops Dovecot and
ends with status 0.
"""

import argparse
import grp
import os
import pwd
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

DOVECOT = "/usr/sbin/dovecot"
READY_TIMEOUT = 60  # seconds, for a loaded machine
ATTEMPTS = 5

CONFIG = """\
# Written by dovecot_submission.py for one test run.
base_dir = {dir}/run
state_dir = {dir}/state
instance_name = marvok-test-{port}
log_path = /dev/stderr
protocols = submission
listen = 127.0.0.1
hostname = submission.test
default_internal_user = {user}
default_internal_group = {group}
default_login_user = {user}
ssl = required
ssl_cert = <{dir}/server.pem
ssl_key = <{dir}/server.key
ssl_dh = </usr/share/dovecot/dh.pem
disable_plaintext_auth = yes
auth_mechanisms = xoauth2 oauthbearer
auth_verbose = yes
submission_relay_host = {relay_host}
submission_relay_port = {relay_port}
submission_relay_ssl = no
submission_relay_trusted = no
submission_max_mail_size = 10M

passdb {{
  driver = oauth2
  mechanisms = xoauth2 oauthbearer
  args = {dir}/oauth2.conf.ext
}}
mail_location = maildir:{dir}/home/%n/Maildir

userdb {{
  driver = static
  args = uid={uid} gid={gid} home={dir}/home/%n
}}

service submission-login {{
  chroot =
  inet_listener submission {{
    address = 127.0.0.1
    port = {port}
  }}
}}
service submission {{
  user =
}}
service auth {{
  user = {user}
  unix_listener auth-userdb {{
    user = {user}
  }}
}}
service auth-worker {{
  user = {user}
}}
service anvil {{
  chroot =
}}
service log {{
  user =
}}
service stats {{
  user = {user}
}}
"""

OAUTH2 = """\
introspection_url = {introspect}
introspection_mode = post
force_introspection = yes
username_attribute = username
active_attribute = active
active_value = true
tls_ca_cert_file = {dir}/ca.pem
timeout_msecs = 20000
"""


def free_port():
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def prepare(opts, work, port, user):
    """Writes the configuration for `port` into `work`; returns its path."""
    pw = pwd.getpwnam(user)
    group = grp.getgrgid(pw.pw_gid).gr_name
    relay_host, relay_port = opts.relay.rsplit(":", 1)
    for sub in ("run", "state", "home"):
        os.makedirs(os.path.join(work, sub), exist_ok=True)
    shutil.copyfile(opts.tls_cert, os.path.join(work, "server.pem"))
    shutil.copyfile(opts.tls_key, os.path.join(work, "server.key"))
    shutil.copyfile(opts.ca, os.path.join(work, "ca.pem"))
    values = dict(dir=work, port=port, user=user, group=group, uid=pw.pw_uid, gid=pw.pw_gid,
                  relay_host=relay_host, relay_port=relay_port, introspect=opts.introspect)
    config = os.path.join(work, "dovecot.conf")
    for folder in (work, opts.dir):
        with open(os.path.join(folder, "dovecot.conf"), "w") as f:
            f.write(CONFIG.format(**values))
        with open(os.path.join(folder, "oauth2.conf.ext"), "w") as f:
            f.write(OAUTH2.format(**values))
    if os.geteuid() == 0:
        for root, dirs, files in os.walk(work):
            for name in [root] + [os.path.join(root, n) for n in dirs + files]:
                os.chown(name, pw.pw_uid, pw.pw_gid)
    return config


class Dovecot:
    def __init__(self, opts, user):
        self.opts, self.user = opts, user
        self.proc = None
        self.log = open(os.path.join(opts.dir, "dovecot.log"), "ab")
        self.work = tempfile.mkdtemp(prefix="marvok-dovecot-")

    def start(self, port):
        """Starts Dovecot on `port`; returns True once it listens, False when
        the port was taken; exits on any other failure."""
        config = prepare(self.opts, self.work, port, self.user)
        kwargs = {}
        if os.geteuid() == 0:
            pw = pwd.getpwnam(self.user)
            kwargs = dict(user=pw.pw_uid, group=pw.pw_gid, extra_groups=[])
        self.proc = subprocess.Popen([DOVECOT, "-F", "-c", config], stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                     env={"PATH": "/usr/sbin:/usr/bin:/sbin:/bin"}, **kwargs)
        deadline = time.monotonic() + READY_TIMEOUT
        text = b""
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                self.stop()
                sys.exit("dovecot_submission: Dovecot did not start within %d s; see %s/dovecot.log"
                         % (READY_TIMEOUT, self.opts.dir))
            ready, _, _ = select.select([self.proc.stderr], [], [], left)
            if not ready:
                continue
            chunk = os.read(self.proc.stderr.fileno(), 65536)
            if not chunk:
                self.proc.wait()
                if b"Address already in use" in text:
                    return False
                sys.exit("dovecot_submission: Dovecot ended with status %s before it listened:\n%s"
                         % (self.proc.returncode, text.decode("utf-8", "replace")))
            self.keep(chunk)
            text += chunk
            if b"starting up" in text:
                return True

    def keep(self, chunk):
        self.log.write(chunk)
        self.log.flush()

    def pump(self):
        """Copies Dovecot's log to the file until Dovecot ends."""
        while True:
            chunk = os.read(self.proc.stderr.fileno(), 65536)
            if not chunk:
                return
            self.keep(chunk)

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(30)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        shutil.rmtree(self.work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--dir", required=True)
    parser.add_argument("--introspect", required=True, metavar="URL")
    parser.add_argument("--ca", required=True, metavar="FILE")
    parser.add_argument("--relay", required=True, metavar="HOST:PORT")
    parser.add_argument("--tls-cert", required=True)
    parser.add_argument("--tls-key", required=True)
    parser.add_argument("--user", default="nobody")
    opts = parser.parse_args()
    opts.dir = os.path.abspath(opts.dir)
    if not os.access(DOVECOT, os.X_OK):
        sys.exit("dovecot_submission: %s is missing (Debian packages dovecot-core and dovecot-submissiond; "
                 "scripts/setup installs them)" % DOVECOT)
    user = opts.user if os.geteuid() == 0 else pwd.getpwuid(os.geteuid()).pw_name
    os.makedirs(opts.dir, exist_ok=True)

    dovecot = Dovecot(opts, user)

    def on_term(*_):
        dovecot.stop()
        sys.exit(0)

    signal.signal(signal.SIGTERM, on_term)
    for _ in range(ATTEMPTS):
        port = free_port()
        if dovecot.start(port):
            break
    else:
        sys.exit("dovecot_submission: no free port after %d attempts" % ATTEMPTS)
    print("listening on 127.0.0.1:%d" % port, flush=True)
    dovecot.pump()
    dovecot.proc.wait()
    sys.exit("dovecot_submission: Dovecot ended by itself with status %s" % dovecot.proc.returncode)


if __name__ == "__main__":
    main()
