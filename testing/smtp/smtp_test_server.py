#!/usr/bin/python3
"""A scripted SMTP server for the tests and the demo.

It listens on 127.0.0.1 (or the loopback address given with --listen, ::1
included) on a free port, prints "listening on ADDRESS:PORT" as its first line on standard
output, and then serves one connection after
another until it is stopped. Options choose how it behaves, so that each test
can play one situation a mail server may present:

  --listen ADDRESS    a loopback address other than 127.0.0.1, e.g. 127.0.0.2,
                      for a server that is not reached by a local name
  --ext NAME          an extension line listed after EHLO (repeatable),
                      e.g. --ext 8BITMIME --ext "AUTH PLAIN LOGIN"
  --tls-cert/--tls-key
                      offer STARTTLS with this certificate and key; after the
                      handshake STARTTLS is no longer listed
  --ehlo-refused      answer EHLO with 502 and HELO with 250
  --tls-max-version 1.1
                      offer TLS 1.0 and 1.1 only, as an old server does
                      (older than a client that requires TLS 1.2 accepts)
  --auth-reply TEXT   the reply to AUTH (default: 235 ...)
  --refuse-rcpt ADDR  answer RCPT TO:<ADDR> with 550 (repeatable)
  --quit-reply TEXT   the reply to QUIT (default: 221 ...)
  --silent            accept connections but never answer
  --fail STEP N REPLY answer STEP with REPLY on the first N connections
                      (repeatable); STEP is greeting, hello (EHLO and HELO),
                      starttls, auth, mail, rcpt, data or data-end (the reply
                      to the message's final "."; the message is then not
                      kept). After a 421 reply the server closes the
                      connection, as a server that is going away does.
  --drop-after-data N on the first N connections, keep the message and close
                      the connection after its final "." without answering
  --drop STEP N       on the first N connections, close the connection at
                      STEP without answering (repeatable)
  --stall STEP N      on the first N connections, never answer STEP, but
                      read on (repeatable)
  --delay STEP SECS   answer STEP only after SECS seconds (repeatable); for
                      data-end the message is kept before the wait, as a
                      server that has taken it and is still checking it
  --record FILE       append what arrives to FILE, one line per item:
                      "CONN: <n>" for each connection accepted,
                      "C: <command>", "D: <raw data line>", "TLS: ..."
  --capture-dir DIR   write each accepted message (dot-stuffing undone) to
                      DIR/message-N.eml
  --xoauth2-introspect URL
                      check AUTH XOAUTH2 by asking the token introspection
                      endpoint at URL (testing/oauth/token_endpoint.py): only
                      an active token whose username is the user= mailbox is
                      accepted. List the mechanism with --ext "AUTH XOAUTH2"
  --xoauth2-ca FILE   the CA to trust for URL
  --xoauth2-refusal microsoft|google
                      how a refused token is answered: Exchange Online's
                      "535 5.7.3" (default) or Gmail's 334 with a JSON error,
                      then 535 5.7.8 after the client's empty line
  --auth-after-tls    list the AUTH lines of --ext only after STARTTLS

With no "AUTH ..." in --ext the server offers no sign-in and answers AUTH with
503; a mechanism not listed gets 504. XOAUTH2 lines are recorded as "C: AUTH XOAUTH2 <redacted>" followed by
"XOAUTH2: user=<mailbox> accepted|refused (why)"; the token never reaches the
record or the output.

Capture mode for a demo: --ext "AUTH PLAIN" --ext 8BITMIME --capture-dir DIR
accepts any login and keeps every message as an .eml file.

Every item is recorded before the server replies to it, so a client that has
read a reply knows the record holds everything it sent before.
"""

import argparse
import base64
import binascii
import json
import os
import socket
import ssl
import sys
import time
import warnings
import urllib.error
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from stop_on_sigterm import exit_on_sigterm  # noqa: E402


class Peer:
    """Line I/O on one client connection, plain or TLS."""

    def __init__(self, sock):
        self.sock = sock
        self.buf = bytearray()
        self.pos = 0  # start of the unread part of buf

    def readline(self):
        # Lines are taken by index, and the buffer is compacted only when
        # more is read, so a large message costs time in proportion to its size.
        while True:
            nl = self.buf.find(b"\n", self.pos)
            if nl >= 0:
                line = bytes(self.buf[self.pos:nl + 1])
                self.pos = nl + 1
                return line
            del self.buf[:self.pos]
            self.pos = 0
            chunk = self.sock.recv(65536)
            if not chunk:
                return None
            self.buf += chunk

    def send(self, text):
        self.sock.sendall(text.encode("utf-8") + b"\r\n")


STEPS = ("greeting", "hello", "starttls", "auth", "mail", "rcpt", "data", "data-end")


class Closed(Exception):
    """The scripted reply ended the connection."""


class Server:
    def __init__(self, opts):
        self.opts = opts
        self.count = 0
        self.connections = 0
        self.record_file = open(opts.record, "ab") if opts.record else None
        self.tls = None
        if opts.tls_cert:
            self.tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            self.tls.load_cert_chain(opts.tls_cert, opts.tls_key)
            if opts.tls_max_version == "1.1":
                # As an old server: TLS 1.0 and 1.1 with the ciphers they
                # need, so that it answers a newer client with the
                # protocol_version alert instead of just closing.
                with warnings.catch_warnings():
                    warnings.simplefilter("ignore", DeprecationWarning)
                    self.tls.set_ciphers("DEFAULT:@SECLEVEL=0")
                    self.tls.minimum_version = ssl.TLSVersion.TLSv1
                    self.tls.maximum_version = ssl.TLSVersion.TLSv1_1
        self.introspect_tls = ssl.create_default_context(cafile=opts.xoauth2_ca) if opts.xoauth2_ca else None

    def record(self, kind, data):
        if self.record_file:
            if isinstance(data, str):
                data = data.encode("utf-8", "surrogateescape")
            self.record_file.write(kind.encode() + b": " + data + b"\n")
            self.record_file.flush()

    def ehlo_lines(self, encrypted):
        exts = [e for e in self.opts.ext if encrypted or not self.hides_auth(e)]
        if self.tls and not encrypted:
            exts.append("STARTTLS")
        return ["test.invalid greets you"] + exts

    def hides_auth(self, ext):
        return self.opts.auth_after_tls and self.tls is not None and ext.upper().startswith("AUTH")

    def mechanisms(self, encrypted):
        """The SASL mechanisms EHLO lists now; None when it lists no AUTH."""
        lines = [e.upper().split()[1:] for e in self.ehlo_lines(encrypted) if e.upper().startswith("AUTH")]
        return [m for line in lines for m in line] if lines else None

    def scripted(self, peer, step, reply, before_reply=None):
        """Sends the reply --fail chose for this step on this connection, or
        `reply` when there is none (after before_reply(), --stall, --drop and
        --delay have had their say); returns whether the step was failed or
        left unanswered."""
        for fail_step, times, text in self.opts.fail:
            if fail_step == step and self.connections <= times:
                peer.send(text)
                if text.startswith("421"):
                    raise Closed()
                return True
        for drop_step, times in self.opts.drop:
            if drop_step == step and self.connections <= times:
                self.record("DROPPED", "at " + step)
                raise Closed()
        if before_reply is not None:
            before_reply()
        for stall_step, times in self.opts.stall:
            if stall_step == step and self.connections <= times:
                self.record("STALLED", "at " + step)
                return True
        for delay_step, seconds in self.opts.delay:
            if delay_step == step:
                time.sleep(seconds)
        if reply is not None:
            peer.send(reply)
        return False

    def serve(self, sock):
        self.connections += 1
        self.record("CONN", str(self.connections))
        if self.opts.silent:
            while sock.recv(65536):
                pass
            return
        peer = Peer(sock)
        try:
            self.converse(peer)
        except Closed:
            self.record("CLOSED", "by the script")

    def converse(self, peer):
        encrypted = False
        self.scripted(peer, "greeting", "220 test.invalid ESMTP scripted test server")
        while True:
            raw = peer.readline()
            if raw is None:
                self.record("EOF", "")
                return
            line = raw.rstrip(b"\r\n").decode("utf-8", "surrogateescape")
            words = line.split(" ")
            verb = words[0].upper()
            xoauth2 = verb == "AUTH" and len(words) > 1 and words[1].upper() == "XOAUTH2"
            self.record("C", "AUTH XOAUTH2" + (" <redacted>" if len(words) > 2 else "") if xoauth2 else line)
            if verb in ("EHLO", "HELO") and self.scripted(peer, "hello", None):
                continue
            if verb == "EHLO":
                if self.opts.ehlo_refused:
                    peer.send("502 5.5.2 EHLO not supported")
                    continue
                lines = self.ehlo_lines(encrypted)
                for text in lines[:-1]:
                    peer.send("250-" + text)
                peer.send("250 " + lines[-1])
            elif verb == "HELO":
                peer.send("250 test.invalid")
            elif verb == "STARTTLS" and self.tls and not encrypted:
                if self.scripted(peer, "starttls", "220 2.0.0 Ready to start TLS"):
                    continue
                try:
                    peer.sock = self.tls.wrap_socket(peer.sock, server_side=True)
                except (ssl.SSLError, OSError) as e:
                    self.record("TLS", "handshake failed: %s" % e)
                    return
                self.record("TLS", "established")
                encrypted = True
            elif verb == "AUTH":
                if self.scripted(peer, "auth", None):
                    continue
                offered = self.mechanisms(encrypted)
                if offered is None:
                    peer.send("503 5.5.1 Error: authentication not enabled")
                    continue
                if len(words) < 2 or words[1].upper() not in offered:
                    peer.send("504 5.5.4 Unrecognized authentication type")
                    continue
                if xoauth2 and self.opts.xoauth2_introspect:
                    if not self.xoauth2(peer, words[2] if len(words) > 2 else None):
                        return
                    continue
                peer.send(self.opts.auth_reply)
                if self.opts.auth_reply.startswith("334"):
                    answer = peer.readline()
                    if answer is None:
                        return
                    answer = answer.rstrip(b"\r\n").decode("utf-8", "surrogateescape")
                    self.record("C", "<redacted>" if xoauth2 and answer else answer)
                    peer.send("501 5.7.0 Authentication cancelled")
            elif verb == "MAIL":
                self.scripted(peer, "mail", "250 2.1.0 Ok")
            elif verb == "RCPT":
                address = line.split(":", 1)[1].strip().lstrip("<").split(">")[0] if ":" in line else ""
                if self.scripted(peer, "rcpt", None):
                    pass
                elif address in self.opts.refuse_rcpt:
                    peer.send("550 5.1.1 <%s>: Recipient address rejected" % address)
                else:
                    peer.send("250 2.1.5 Ok")
            elif verb == "DATA":
                if self.scripted(peer, "data", "354 End data with <CR><LF>.<CR><LF>"):
                    continue
                message = self.read_data(peer)
                if message is None:
                    return
                if self.connections <= self.opts.drop_after_data:
                    self.keep(message)
                    self.record("DROPPED", "after the final dot")
                    return
                self.scripted(peer, "data-end", "250 2.0.0 Ok: queued", lambda: self.keep(message))
            elif verb == "QUIT":
                peer.send(self.opts.quit_reply)
                return
            elif verb == "RSET" or verb == "NOOP":
                peer.send("250 2.0.0 Ok")
            else:
                peer.send("500 5.5.2 Command not recognized")

    def xoauth2(self, peer, initial):
        """Checks an AUTH XOAUTH2 exchange and answers it; returns False when
        the connection ended."""
        if initial is None:
            peer.send("334 ")
            answer = peer.readline()
            if answer is None:
                return False
            initial = answer.rstrip(b"\r\n").decode("utf-8", "surrogateescape")
            self.record("C", "<redacted>" if initial else "")
        if initial == "*":
            peer.send("501 5.7.0 Authentication cancelled")
            return True
        try:
            fields = base64.b64decode(initial, validate=True).decode("utf-8").split("\x01")
        except (binascii.Error, UnicodeDecodeError):
            self.record("XOAUTH2", "refused (not base64 of UTF-8)")
            peer.send("501 5.5.2 Cannot decode response")
            return True
        user = next((f[5:] for f in fields if f.startswith("user=")), None)
        auth = next((f[5:] for f in fields if f.startswith("auth=")), None)
        if len(fields) < 4 or fields[-2:] != ["", ""] or user is None or auth is None or \
                not auth.startswith("Bearer "):
            why = "malformed: not user=...^Aauth=Bearer ...^A^A"
        else:
            why = self.check_token(user, auth[len("Bearer "):])
        if why is None:
            self.record("XOAUTH2", "user=%s accepted" % user)
            peer.send("235 2.7.0 Authentication successful")
            return True
        self.record("XOAUTH2", "user=%s refused (%s)" % (user, why))
        if why.startswith("introspection failed"):
            peer.send("454 4.7.0 Temporary authentication failure")
        elif self.opts.xoauth2_refusal == "google":
            error = {"status": "400", "schemes": "Bearer", "scope": "https://mail.google.com/"}
            peer.send("334 " + base64.b64encode(json.dumps(error).encode()).decode())
            answer = peer.readline()
            if answer is None:
                return False
            answer = answer.rstrip(b"\r\n").decode("utf-8", "surrogateescape")
            self.record("C", "<redacted>" if answer else "")
            peer.send("535-5.7.8 Username and Password not accepted. For more information, go to")
            peer.send("535 5.7.8  https://support.google.com/mail/?p=BadCredentials t3sT0123456789 - gsmtp")
        else:
            peer.send("535 5.7.3 Authentication unsuccessful [AM0PR10CA0001.EURPRD10.PROD.OUTLOOK.COM]")
        return True

    def check_token(self, user, token):
        """None when the introspection endpoint says the token is good for
        `user`, else why not."""
        body = urllib.parse.urlencode({"token": token}).encode()
        request = urllib.request.Request(self.opts.xoauth2_introspect, data=body, headers={
            "Content-Type": "application/x-www-form-urlencoded", "Accept": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=20, context=self.introspect_tls) as reply:
                info = json.load(reply)
        except (OSError, ValueError) as e:
            return "introspection failed: %s" % e
        if not info.get("active"):
            return "token not active"
        if isinstance(info.get("exp"), (int, float)) and info["exp"] <= time.time():
            return "token expired"
        if str(info.get("username", "")).lower() != user.lower():
            return "token is for %s" % info.get("username")
        return None

    def read_data(self, peer):
        """The message after DATA, dot-stuffing undone; None when the
        connection ends first."""
        message = bytearray()
        while True:
            raw = peer.readline()
            if raw is None:
                return None
            self.record("D", raw.rstrip(b"\n").rstrip(b"\r"))
            if raw == b".\r\n":
                return message
            message += raw[1:] if raw.startswith(b".") else raw

    def keep(self, message):
        if self.opts.capture_dir:
            self.count += 1
            path = os.path.join(self.opts.capture_dir, "message-%d.eml" % self.count)
            with open(path + ".tmp", "wb") as f:
                f.write(message)
            os.rename(path + ".tmp", path)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--listen", default="127.0.0.1")
    parser.add_argument("--ext", action="append", default=[])
    parser.add_argument("--tls-cert")
    parser.add_argument("--tls-key")
    parser.add_argument("--ehlo-refused", action="store_true")
    parser.add_argument("--auth-reply", default="235 2.7.0 Authentication successful")
    parser.add_argument("--refuse-rcpt", action="append", default=[])
    parser.add_argument("--quit-reply", default="221 2.0.0 Bye")
    parser.add_argument("--silent", action="store_true")
    parser.add_argument("--fail", nargs=3, action="append", default=[], metavar=("STEP", "N", "REPLY"))
    parser.add_argument("--drop-after-data", type=int, default=0, metavar="N")
    parser.add_argument("--drop", nargs=2, action="append", default=[], metavar=("STEP", "N"))
    parser.add_argument("--stall", nargs=2, action="append", default=[], metavar=("STEP", "N"))
    parser.add_argument("--delay", nargs=2, action="append", default=[], metavar=("STEP", "SECS"))
    parser.add_argument("--tls-max-version", choices=("1.1",))
    parser.add_argument("--record")
    parser.add_argument("--capture-dir")
    parser.add_argument("--xoauth2-introspect", metavar="URL")
    parser.add_argument("--xoauth2-ca", metavar="FILE")
    parser.add_argument("--xoauth2-refusal", choices=("microsoft", "google"), default="microsoft")
    parser.add_argument("--auth-after-tls", action="store_true")
    opts = parser.parse_args()
    if bool(opts.tls_cert) != bool(opts.tls_key):
        parser.error("--tls-cert and --tls-key go together")
    for i, (step, times, reply) in enumerate(opts.fail):
        if step not in STEPS or not times.isdigit():
            parser.error("--fail takes STEP N REPLY with STEP one of %s" % ", ".join(STEPS))
        opts.fail[i] = (step, int(times), reply)
    for name in ("drop", "stall", "delay"):
        items = getattr(opts, name)
        for i, (step, number) in enumerate(items):
            if step not in STEPS or not number.replace(".", "", 1).isdigit():
                parser.error("--%s takes STEP NUMBER with STEP one of %s" % (name, ", ".join(STEPS)))
            items[i] = (step, float(number) if name == "delay" else int(number))

    server = Server(opts)
    exit_on_sigterm(lambda: server.record_file and server.record_file.flush())
    family = socket.AF_INET6 if ":" in opts.listen else socket.AF_INET
    listener = socket.socket(family, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((opts.listen, 0))
    listener.listen(8)
    host = "[%s]" % opts.listen if family == socket.AF_INET6 else opts.listen
    print("listening on %s:%d" % (host, listener.getsockname()[1]), flush=True)
    while True:
        conn, _ = listener.accept()
        try:
            server.serve(conn)
        except OSError as e:
            server.record("ERR", str(e))
        finally:
            conn.close()


if __name__ == "__main__":
    main()
