#!/usr/bin/python3
"""A real SMTP server (Debian's python3-aiosmtpd) for end-to-end mail tests.

It requires STARTTLS with the given certificate, then AUTH with the given
user name and password, and writes every message it accepts to
CAPTURE_DIR/message-N.eml (the bytes as received, dot-stuffing undone) with
its envelope in CAPTURE_DIR/message-N.envelope ("mail_from=", "mail_options=",
"rcpt_to=" lines). Prints "listening on 127.0.0.1:PORT" first, then serves
until stopped.

Usage: aiosmtpd_server.py --tls-cert C --tls-key K --user U --password P --capture-dir D
"""

import argparse
import asyncio
import os
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from stop_on_sigterm import exit_on_sigterm  # noqa: E402


class Capture:
    def __init__(self, directory):
        self.directory = directory
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(self.directory, "message-%d" % self.count)
        with open(base + ".envelope.tmp", "w", encoding="utf-8") as f:
            f.write("mail_from=%s\n" % envelope.mail_from)
            f.write("mail_options=%s\n" % " ".join(envelope.mail_options))
            for rcpt in envelope.rcpt_tos:
                f.write("rcpt_to=%s\n" % rcpt)
        with open(base + ".eml.tmp", "wb") as f:
            f.write(envelope.original_content)
        os.rename(base + ".envelope.tmp", base + ".envelope")
        os.rename(base + ".eml.tmp", base + ".eml")
        return "250 2.0.0 Message accepted"


def main():
    parser = argparse.ArgumentParser()
    for name in ("--tls-cert", "--tls-key", "--user", "--password", "--capture-dir"):
        parser.add_argument(name, required=True)
    opts = parser.parse_args()

    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(opts.tls_cert, opts.tls_key)
    user, password = opts.user.encode(), opts.password.encode()

    def authenticate(server, session, envelope, mechanism, auth_data):
        ok = isinstance(auth_data, LoginPassword) and auth_data.login == user and auth_data.password == password
        return AuthResult(success=ok)

    exit_on_sigterm()
    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    handler = Capture(opts.capture_dir)

    def factory():
        return SMTP(handler, hostname="test.invalid", tls_context=tls, require_starttls=True,
                    auth_required=True, auth_require_tls=True, authenticator=authenticate,
                    enable_SMTPUTF8=True, loop=loop)

    server = loop.run_until_complete(loop.create_server(factory, host="127.0.0.1", port=0))
    print("listening on 127.0.0.1:%d" % server.sockets[0].getsockname()[1], flush=True)
    loop.run_forever()


if __name__ == "__main__":
    sys.exit(main())
