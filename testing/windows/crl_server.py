#!/usr/bin/python3
"""A certificate authority's web server for the Windows revocation tests.

Serves the files of DIR over plain HTTP, as a CA serves the CRL that its
certificates name, on 127.0.0.1 at a free port. Prints "listening on
127.0.0.1:PORT" as its first line on standard output, then serves until it
is stopped (SIGTERM: exit status 0 at once), writing "GET /path STATUS" to standard error for each request, so
that a test can see whether the CRL was fetched.

Usage: crl_server.py DIR
"""

import http.server
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from stop_on_sigterm import exit_on_sigterm  # noqa: E402


def serve(folder):
    class Handler(http.server.SimpleHTTPRequestHandler):
        def __init__(self, *args, **kwargs):
            super().__init__(*args, directory=folder, **kwargs)

        def log_request(self, code="-", size="-"):
            print(f"{self.command} {self.path} {code}", file=sys.stderr, flush=True)

    exit_on_sigterm()
    server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
    print(f"listening on 127.0.0.1:{server.server_address[1]}", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    serve(sys.argv[1])
