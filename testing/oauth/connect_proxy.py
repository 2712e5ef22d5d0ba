#!/usr/bin/python3
"""An HTTP proxy for the token request's tests: CONNECT only, a tunnel to
127.0.0.x, with an optional Basic login.

  connect_proxy.py [--listen 127.0.0.1] [--credentials USER:PASSWORD] [--log FILE]

Prints "listening on ADDR:PORT" first. A CONNECT without the right
Proxy-Authorization gets 407 (with Proxy-Authenticate: Basic); a CONNECT to
a host that is not a 127.x.x.x address or localhost gets 403. --log FILE gets
one line per CONNECT: "CONNECT HOST:PORT STATUS". Exits with status 0 on
SIGTERM at once, whatever tunnels are open.
"""
import argparse
import base64
import os
import select
import socket
import sys
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from stop_on_sigterm import exit_on_sigterm  # noqa: E402


class Proxy:
    def __init__(self, opts):
        self.opts = opts
        self.lock = threading.Lock()

    def log(self, line):
        if not self.opts.log:
            return
        with self.lock, open(self.opts.log, "a") as f:
            f.write(line + "\n")

    def serve(self, conn):
        with conn:
            conn.settimeout(30)
            head = b""
            while b"\r\n\r\n" not in head:
                chunk = conn.recv(4096)
                if not chunk or len(head) > 65536:
                    return
                head += chunk
            lines = head.split(b"\r\n\r\n", 1)[0].decode("latin-1").split("\r\n")
            parts = lines[0].split()
            if len(parts) != 3 or parts[0] != "CONNECT":
                conn.sendall(b"HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n")
                return
            target = parts[1]
            headers = {}
            for line in lines[1:]:
                name, _, value = line.partition(":")
                headers[name.strip().lower()] = value.strip()
            if self.opts.credentials:
                want = "Basic " + base64.b64encode(self.opts.credentials.encode()).decode()
                if headers.get("proxy-authorization") != want:
                    self.log("CONNECT %s 407" % target)
                    conn.sendall(b"HTTP/1.1 407 Proxy Authentication Required\r\n"
                                 b"Proxy-Authenticate: Basic realm=\"test\"\r\nContent-Length: 0\r\n\r\n")
                    return
            host, _, port = target.rpartition(":")
            if not (host.startswith("127.") or host == "localhost") or not port.isdigit():
                self.log("CONNECT %s 403" % target)
                conn.sendall(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n")
                return
            try:
                upstream = socket.create_connection((host, int(port)), timeout=30)
            except OSError:
                self.log("CONNECT %s 502" % target)
                conn.sendall(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n")
                return
            self.log("CONNECT %s 200" % target)
            with upstream:
                conn.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
                rest = head.split(b"\r\n\r\n", 1)[1]
                if rest:
                    upstream.sendall(rest)
                pair = {conn: upstream, upstream: conn}
                while True:
                    ready, _, _ = select.select(list(pair), [], [], 30)
                    if not ready:
                        return
                    for s in ready:
                        data = s.recv(65536)
                        if not data:
                            return
                        pair[s].sendall(data)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--listen", default="127.0.0.1")
    parser.add_argument("--credentials", metavar="USER:PASSWORD")
    parser.add_argument("--log", metavar="FILE")
    opts = parser.parse_args()
    if not opts.listen.startswith("127."):
        parser.error("--listen takes a loopback address (127.x.x.x)")
    exit_on_sigterm()
    proxy = Proxy(opts)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((opts.listen, 0))
    listener.listen(16)
    print("listening on %s:%d" % (opts.listen, listener.getsockname()[1]), flush=True)
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=proxy.serve, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    main()
