#!/usr/bin/python3
"""A plain SMTP server that accepts every message quickly, for benchmarks.

Like testing/smtp/smtp_test_server.py in capture mode (--ext "AUTH PLAIN"
--ext 8BITMIME --capture-dir DIR), but it reads a message in time linear in
its size, so that a report e-mail of tens of megabytes costs the benchmark
what it would cost a real mail server and not more.

Listens on 127.0.0.1 on a free port, prints "listening on 127.0.0.1:PORT"
first, then serves one connection after another until SIGTERM or SIGINT.
Every login is accepted; each message (dot-stuffing undone) is written to
DIR/message-N.eml.

  smtp_sink.py --capture-dir DIR
"""
import argparse
import os
import signal
import socket
import sys


def serve(conn, capture_dir, count):
    rfile = conn.makefile("rb", buffering=1 << 20)

    def send(text):
        conn.sendall(text.encode("ascii") + b"\r\n")

    send("220 sink.invalid ESMTP ready")
    while True:
        raw = rfile.readline()
        if not raw:
            return count
        line = raw.rstrip(b"\r\n").decode("utf-8", "replace")
        verb = line.split(" ", 1)[0].upper()
        if verb == "EHLO":
            send("250-sink.invalid greets you")
            send("250-AUTH PLAIN")
            send("250 8BITMIME")
        elif verb == "HELO":
            send("250 sink.invalid")
        elif verb == "AUTH":
            if len(line.split()) < 3:  # no initial response: ask for it
                send("334 ")
                if not rfile.readline():
                    return count
            send("235 2.7.0 Authentication successful")
        elif verb in ("MAIL", "RCPT", "RSET", "NOOP"):
            send("250 2.0.0 Ok")
        elif verb == "DATA":
            send("354 End data with <CR><LF>.<CR><LF>")
            parts = []
            while True:
                raw = rfile.readline()
                if not raw:
                    return count
                if raw == b".\r\n" or raw == b".\n":
                    break
                parts.append(raw[1:] if raw.startswith(b".") else raw)
            count += 1
            path = os.path.join(capture_dir, "message-%d.eml" % count)
            with open(path + ".tmp", "wb") as f:
                f.write(b"".join(parts))
            os.rename(path + ".tmp", path)
            send("250 2.0.0 Ok: queued")
        elif verb == "QUIT":
            send("221 2.0.0 Bye")
            return count
        else:
            send("500 5.5.2 Command not recognized")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--capture-dir", required=True)
    opts = ap.parse_args()

    def stop(_signum, _frame):
        sys.exit(0)

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    print("listening on 127.0.0.1:%d" % listener.getsockname()[1], flush=True)
    count = 0
    while True:
        conn, _ = listener.accept()
        with conn:
            try:
                count = serve(conn, opts.capture_dir, count)
            except OSError:
                pass


if __name__ == "__main__":
    main()
