#!/usr/bin/python3
"""Every test server and stand-in under testing/ exits with status 0 soon
after SIGTERM, whatever connections are open: one that never speaks, one
stuck halfway through a TLS handshake, and one in the middle of a request.

  servers_stop_test.py TDS_SERVER_BINARY

The bound for "soon" is what ServerProcess allows (60 s), so that a loaded
machine meets it; a server that waits for its connections never does.
"""
import os
import select
import socket
import ssl
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
PY = "/usr/bin/python3"
TDS_SERVER = sys.argv.pop(1) if len(sys.argv) > 1 else None
STOP_BOUND = 60


def tool(*names):
    return os.path.join(ROOT, "testing", *names)


class ServersStop(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory(prefix="marvok-servers-stop-")
        cls.dir = cls.work.name
        subprocess.run(["/bin/sh", tool("smtp", "make_test_certs.sh"), os.path.join(cls.dir, "certs")], check=True,
                       stdout=subprocess.DEVNULL)
        os.makedirs(os.path.join(cls.dir, "mail"))
        os.makedirs(os.path.join(cls.dir, "www"))

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def cert(self, name):
        return os.path.join(self.dir, "certs", name)

    def servers(self):
        tls = ["--tls-cert", self.cert("server.pem"), "--tls-key", self.cert("server.key")]
        table = [
            ("smtp_test_server", [PY, tool("smtp", "smtp_test_server.py"), "--ext", "AUTH PLAIN"] + tls +
             ["--record", os.path.join(self.dir, "record")]),
            ("token_endpoint", [PY, tool("oauth", "token_endpoint.py")] + tls + ["--tls"]),
            ("connect_proxy", [PY, tool("oauth", "connect_proxy.py")]),
            ("crl_server", [PY, tool("windows", "crl_server.py"), os.path.join(self.dir, "www")]),
        ]
        try:
            import aiosmtpd  # noqa: F401
            table.append(("aiosmtpd_server", [PY, tool("smtp", "aiosmtpd_server.py"), "--capture-dir",
                                              os.path.join(self.dir, "mail"), "--user", "u", "--password", "p"] + tls))
        except ImportError:
            pass
        if TDS_SERVER:
            data = os.path.join(ROOT, "testing", "aeos-fixture", "small.sql")
            table.append(("tds-test-server", [TDS_SERVER, "--data", data, "--user", "u", "--password", "p"]))
        return table

    def test_each_exits_at_once_with_connections_open(self):
        for name, argv in self.servers():
            speaks_tls = argv[-1] == "--tls"
            if speaks_tls:
                argv = argv[:-1]
            with self.subTest(name):
                err = tempfile.TemporaryFile()
                proc = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=err)
                held = []
                try:
                    ready, _, _ = select.select([proc.stdout], [], [], 60)
                    line = proc.stdout.readline().decode() if ready else ""
                    self.assertTrue(line.startswith("listening on 127."), line)
                    host, port = line.split()[-1].rsplit(":", 1)
                    for opening in (b"", b"\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03",
                                    b"EHLO x\r\nPOST /token HTTP/1.1\r\nContent-Length: 100\r\n\r\nab"):
                        s = socket.create_connection((host, int(port)), timeout=30)
                        held.append(s)
                        if opening:
                            s.sendall(opening)
                    if speaks_tls:
                        # A request whose body never comes, inside TLS: a handler is waiting for it.
                        tls = ssl.create_default_context(cafile=self.cert("ca.pem"))
                        s = tls.wrap_socket(socket.create_connection((host, int(port)), timeout=30),
                                            server_hostname="localhost")
                        held.append(s)
                        s.sendall(b"POST /token HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\nab")
                    # A first answer (or none) shows the server is holding them.
                    select.select(held, [], [], 1)
                    proc.terminate()
                    try:
                        status = proc.wait(STOP_BOUND)
                    except subprocess.TimeoutExpired:
                        proc.kill()
                        proc.wait()
                        status = "still running %d s after SIGTERM" % STOP_BOUND
                    err.seek(0)
                    self.assertEqual(status, 0, err.read().decode("utf-8", "replace"))
                finally:
                    for s in held:
                        s.close()
                    if proc.poll() is None:
                        proc.kill()
                        proc.wait()
                    proc.stdout.close()
                    err.close()


if __name__ == "__main__":
    unittest.main()
