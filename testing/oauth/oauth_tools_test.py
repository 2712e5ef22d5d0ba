#!/usr/bin/python3
"""Tests of the OAuth test tools themselves: the token endpoint stand-in must
refuse what the real identity platforms refuse (or a client bug passes the
product's tests), and the SMTP test server must take only a good XOAUTH2
token for its mailbox. Run by CTest; needs /usr/bin/openssl and
python3-cryptography."""

import base64
import hashlib
import json
import os
import select
import smtplib
import ssl
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.parse
import urllib.request
import uuid

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import padding

HERE = os.path.dirname(os.path.abspath(__file__))
SMTP_DIR = os.path.join(os.path.dirname(HERE), "smtp")
TENANT = "marvok-test-tenant"
MAILBOX = "reports@example.test"
CLIENT_ID = "3f0c6a5e-1b2d-4c8e-9a7f-5d6e4b3c2a10"
SECRET = "Qv8~tEsT.secret-Value_0123456789abcdEFGH"
MS_SCOPE = "https://outlook.office365.com/.default"
GOOGLE_SCOPE = "https://mail.google.com/"
SA_EMAIL = "marvok-report@marvok-test.iam.gserviceaccount.com"

WORK = None  # the module's temporary folder: certs/ and oauth/


def setUpModule():
    global WORK
    WORK = tempfile.TemporaryDirectory(prefix="marvok-oauth-tools-")
    subprocess.run(["/bin/sh", os.path.join(SMTP_DIR, "make_test_certs.sh"), path("certs")], check=True)
    subprocess.run(["/bin/sh", os.path.join(HERE, "make_oauth_fixtures.sh"), path("oauth")], check=True)


def tearDownModule():
    WORK.cleanup()


def path(*names):
    return os.path.join(WORK.name, *names)


class Server:
    """A tool started for one test; stopped (and checked for exit status 0) at cleanup."""

    def __init__(self, test, argv):
        self.err = tempfile.TemporaryFile()
        self.proc = subprocess.Popen(["/usr/bin/python3"] + argv, stdout=subprocess.PIPE, stderr=self.err)
        test.addCleanup(self.stop, test)
        ready, _, _ = select.select([self.proc.stdout], [], [], 30)
        line = self.proc.stdout.readline().decode() if ready else ""
        if not line.startswith("listening on 127."):
            test.fail("no ready line (%r); stderr: %s" % (line, self.stderr()))
        self.host, port = line.split()[-1].rsplit(":", 1)
        self.port = int(port)

    def stderr(self):
        self.err.seek(0)
        return self.err.read().decode("utf-8", "replace")

    def stop(self, test):
        self.proc.terminate()
        try:
            status = self.proc.wait(60)  # the tools exit at once; 60 s is for a loaded machine
        except subprocess.TimeoutExpired:
            self.proc.kill()
            status = self.proc.wait()
        self.proc.stdout.close()
        text = self.stderr()
        self.err.close()
        test.assertEqual(status, 0, "stderr: " + text)


def b64url(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode()


def load_key(pem_path):
    with open(pem_path, "rb") as f:
        return serialization.load_pem_private_key(f.read(), password=None)


def thumbprint(cert_path):
    with open(cert_path, "rb") as f:
        cert = x509.load_pem_x509_certificate(f.read())
    return b64url(hashlib.sha256(cert.public_bytes(serialization.Encoding.DER)).digest())


def sign_jwt(header, claims, key):
    head = b64url(json.dumps(header).encode()) + "." + b64url(json.dumps(claims).encode())
    return head + "." + b64url(key.sign(head.encode(), padding.PKCS1v15(), hashes.SHA256()))


class Endpoint:
    def __init__(self, test, *extra):
        self.log = path("requests-%s.jsonl" % uuid.uuid4().hex)
        self.server = Server(test, [
            os.path.join(HERE, "token_endpoint.py"), "--tls-cert", path("certs", "server.pem"),
            "--tls-key", path("certs", "server.key"), "--tenant", TENANT, "--mailbox", MAILBOX,
            "--client-secret", CLIENT_ID, SECRET, "--client-cert", CLIENT_ID, path("oauth", "client-cert.pem"),
            "--service-account", path("oauth", "service-account.json"), "--request-log", self.log] + list(extra))
        self.base = "https://%s:%d" % (self.server.host, self.server.port)
        self.ms_url = self.base + "/%s/oauth2/v2.0/token" % TENANT
        self.google_url = self.base + "/token"
        self.tls = ssl.create_default_context(cafile=path("certs", "ca.pem"))

    def post(self, url, form):
        """(status, JSON reply, headers)."""
        data = urllib.parse.urlencode(form).encode()
        request = urllib.request.Request(url, data=data)
        try:
            with urllib.request.urlopen(request, context=self.tls, timeout=30) as r:
                return r.status, json.load(r), r.headers
        except urllib.error.HTTPError as e:
            return e.code, json.load(e), e.headers

    def introspect(self, token):
        return self.post(self.base + "/introspect", {"token": token})[1]

    def requests(self):
        with open(self.log) as f:
            return [json.loads(line) for line in f]


def ms_claims(aud, **changes):
    now = int(time.time())
    claims = {"aud": aud, "iss": CLIENT_ID, "sub": CLIENT_ID, "jti": str(uuid.uuid4()),
              "nbf": now, "iat": now, "exp": now + 300}
    claims.update(changes)
    return {k: v for k, v in claims.items() if v is not None}


def ms_form(assertion, **changes):
    form = {"grant_type": "client_credentials", "client_id": CLIENT_ID, "scope": MS_SCOPE,
            "client_assertion_type": "urn:ietf:params:oauth:client-assertion-type:jwt-bearer",
            "client_assertion": assertion}
    form.update(changes)
    return form


class MicrosoftTest(unittest.TestCase):
    def test_certificate_assertions(self):
        ep = Endpoint(self)
        key, other_key = load_key(path("oauth", "client.pem")), load_key(path("oauth", "other-client.pem"))
        x5t = thumbprint(path("oauth", "client-cert.pem"))
        other_x5t = thumbprint(path("oauth", "other-client-cert.pem"))
        good_header = {"alg": "RS256", "typ": "JWT", "x5t#S256": x5t}
        hour = 3600
        now = int(time.time())
        # name, header, claims, signing key, expected AADSTS code (None: a token)
        cases = [
            ("good", good_header, ms_claims(ep.ms_url), key, None),
            ("audience of another tenant", good_header,
             ms_claims(ep.base + "/other-tenant/oauth2/v2.0/token"), key, 700027),
            ("audience of the v1 endpoint", good_header, ms_claims(ep.base + "/%s/oauth2/token" % TENANT), key, 700027),
            ("expired", good_header, ms_claims(ep.ms_url, nbf=now - 2 * hour, iat=now - 2 * hour, exp=now - hour),
             key, 700024),
            ("not valid yet", good_header, ms_claims(ep.ms_url, nbf=now + hour, exp=now + 2 * hour), key, 700024),
            ("no exp", good_header, ms_claims(ep.ms_url, exp=None), key, 700024),
            ("thumbprint of an unregistered certificate", dict(good_header, **{"x5t#S256": other_x5t}),
             ms_claims(ep.ms_url), other_key, 700027),
            ("no thumbprint", {"alg": "RS256", "typ": "JWT"}, ms_claims(ep.ms_url), key, 700027),
            ("SHA-1 thumbprint only", {"alg": "RS256", "typ": "JWT", "x5t": x5t}, ms_claims(ep.ms_url), key, 700027),
            ("signed by another key", good_header, ms_claims(ep.ms_url), other_key, 700027),
            ("iss another application", good_header, ms_claims(ep.ms_url, iss="someone-else"), key, 700021),
            ("sub another application", good_header, ms_claims(ep.ms_url, sub="someone-else"), key, 700021),
            ("no jti", good_header, ms_claims(ep.ms_url, jti=None), key, 700027),
        ]
        for name, header, claims, signer, code in cases:
            with self.subTest(name):
                status, reply, _ = ep.post(ep.ms_url, ms_form(sign_jwt(header, claims, signer)))
                if code is None:
                    self.assertEqual(status, 200, reply)
                    self.assertEqual(reply["token_type"], "Bearer")
                    info = ep.introspect(reply["access_token"])
                    self.assertTrue(info["active"])
                    self.assertEqual(info["username"], MAILBOX)
                    self.assertGreater(info["exp"], time.time() + 3000)
                else:
                    self.assertEqual((status, reply["error"]), (400, "invalid_client"), reply)
                    self.assertTrue(reply["error_description"].startswith("AADSTS%d: " % code), reply)
                    self.assertEqual(reply["error_codes"], [code])
        with self.subTest("a signature altered after signing"):
            token = sign_jwt(good_header, ms_claims(ep.ms_url), key)
            head, sig = token.rsplit(".", 1)
            forged = head[:-2] + ("A" if head[-2] != "A" else "B") + head[-1] + "." + sig
            status, reply, _ = ep.post(ep.ms_url, ms_form(forged))
            self.assertEqual((status, reply["error"]), (400, "invalid_client"), reply)
        with self.subTest("an assertion used twice"):
            assertion = sign_jwt(good_header, ms_claims(ep.ms_url), key)
            self.assertEqual(ep.post(ep.ms_url, ms_form(assertion))[0], 200)
            status, reply, _ = ep.post(ep.ms_url, ms_form(assertion))
            self.assertEqual((status, reply["error_codes"]), (400, [700027]), reply)

    def test_client_secret_and_request_errors(self):
        ep = Endpoint(self, "--invalid-client-status", "401")
        form = {"grant_type": "client_credentials", "client_id": CLIENT_ID, "scope": MS_SCOPE,
                "client_secret": SECRET}
        cases = [
            ("good", form, ep.ms_url, 200, None, None),
            ("wrong secret", dict(form, client_secret=SECRET + "x"), ep.ms_url, 401, "invalid_client", 7000215),
            ("unknown application", dict(form, client_id="0000-unknown"), ep.ms_url, 400, "unauthorized_client",
             700016),
            ("scope without /.default", dict(form, scope="https://outlook.office365.com/SMTP.Send"), ep.ms_url, 400,
             "invalid_scope", 70011),
            ("Google's scope", dict(form, scope=GOOGLE_SCOPE), ep.ms_url, 400, "invalid_scope", 70011),
            ("no scope", {k: v for k, v in form.items() if k != "scope"}, ep.ms_url, 400, "invalid_request", 900144),
            ("another grant", dict(form, grant_type="password"), ep.ms_url, 400, "unsupported_grant_type", 70003),
            ("secret and assertion", dict(form, client_assertion="x.y.z"), ep.ms_url, 400, "invalid_request",
             7000218),
            ("another tenant", form, ep.base + "/common2/oauth2/v2.0/token", 400, "invalid_request", 90002),
        ]
        for name, fields, url, status, error, code in cases:
            with self.subTest(name):
                got, reply, _ = ep.post(url, fields)
                self.assertEqual(got, status, reply)
                if error is None:
                    self.assertEqual(ep.introspect(reply["access_token"])["username"], MAILBOX)
                    continue
                self.assertEqual(reply["error"], error)
                first_line = reply["error_description"].split("\r\n")[0]
                self.assertTrue(first_line.startswith("AADSTS%d: " % code), first_line)
                self.assertIn("\r\nTrace ID: ", reply["error_description"])
        # The log keeps every field as sent, for the tests that follow a secret.
        self.assertEqual(ep.requests()[0]["form"]["client_secret"], SECRET)
        self.assertNotIn(SECRET, ep.server.stderr())

    def test_faults_then_a_token(self):
        ep = Endpoint(self, "--fail", "429", "1", "--fail", "503", "2", "--retry-after", "7")
        form = {"grant_type": "client_credentials", "client_id": CLIENT_ID, "scope": MS_SCOPE,
                "client_secret": SECRET}
        got = []
        for _ in range(4):
            status, reply, headers = ep.post(ep.ms_url, form)
            got.append((status, headers.get("Retry-After"), reply.get("error")))
        self.assertEqual(got, [(429, "7", "temporarily_unavailable"), (503, "7", "temporarily_unavailable"),
                               (503, "7", "temporarily_unavailable"), (200, None, None)])
        self.assertEqual([r["status"] for r in ep.requests()], [429, 503, 503, 200])

    def test_dropped_and_unanswered_requests(self):
        ep = Endpoint(self, "--fail", "close", "1", "--fail", "hang", "1")
        form = urllib.parse.urlencode({"grant_type": "client_credentials", "client_id": CLIENT_ID,
                                       "scope": MS_SCOPE, "client_secret": SECRET}).encode()
        with self.assertRaises(ConnectionError):  # closed without an answer
            urllib.request.urlopen(urllib.request.Request(ep.ms_url, data=form), context=ep.tls, timeout=30)
        with self.assertRaises(TimeoutError):  # never answered: the client's own time limit ends it
            urllib.request.urlopen(urllib.request.Request(ep.ms_url, data=form), context=ep.tls, timeout=3)
        self.assertEqual(ep.post(ep.ms_url, {"grant_type": "client_credentials", "client_id": CLIENT_ID,
                                             "scope": MS_SCOPE, "client_secret": SECRET})[0], 200)
        self.assertEqual([r["error"] for r in ep.requests()], ["closed", "hang", ""])

    def test_tokens_expired_or_for_another_mailbox(self):
        form = {"grant_type": "client_credentials", "client_id": CLIENT_ID, "scope": MS_SCOPE,
                "client_secret": SECRET}
        ep = Endpoint(self, "--expired-tokens")
        status, reply, _ = ep.post(ep.ms_url, form)
        self.assertEqual(status, 200)
        self.assertEqual(ep.introspect(reply["access_token"]), {"active": False})
        ep = Endpoint(self, "--token-mailbox", "someone@example.test")
        token = ep.post(ep.ms_url, form)[1]["access_token"]
        self.assertEqual(ep.introspect(token)["username"], "someone@example.test")
        # Altered or foreign tokens are not active.
        self.assertEqual(ep.introspect(token[:-3] + "abc"), {"active": False})
        self.assertEqual(ep.introspect("ya29.not-ours"), {"active": False})


class GoogleTest(unittest.TestCase):
    def test_service_account_assertions(self):
        ep = Endpoint(self)
        with open(path("oauth", "service-account.json")) as f:
            account = json.load(f)
        with open(path("oauth", "other-service-account.json")) as f:
            other = json.load(f)
        key = serialization.load_pem_private_key(account["private_key"].encode(), password=None)
        other_key = serialization.load_pem_private_key(other["private_key"].encode(), password=None)
        header = {"alg": "RS256", "typ": "JWT", "kid": account["private_key_id"]}
        now = int(time.time())

        def claims(**changes):
            c = {"iss": SA_EMAIL, "sub": MAILBOX, "scope": GOOGLE_SCOPE, "aud": ep.google_url,
                 "iat": now, "exp": now + 3600}
            c.update(changes)
            return {k: v for k, v in c.items() if v is not None}

        cases = [
            ("good", header, claims(), key, 200, None),
            ("key of another key file", dict(header, kid=other["private_key_id"]), claims(), other_key, 400,
             "invalid_grant"),
            ("signed by another key", header, claims(), other_key, 400, "invalid_grant"),
            ("no kid", {"alg": "RS256", "typ": "JWT"}, claims(), key, 400, "invalid_grant"),
            ("unknown service account", header, claims(iss="x@y.iam.gserviceaccount.com"), key, 400,
             "invalid_grant"),
            ("audience of the Microsoft URL", header, claims(aud=ep.ms_url), key, 400, "invalid_grant"),
            ("longer than an hour", header, claims(exp=now + 3601), key, 400, "invalid_grant"),
            ("expired", header, claims(iat=now - 7200, exp=now - 3600), key, 400, "invalid_grant"),
            ("no sub", header, claims(sub=None), key, 400, "invalid_grant"),
            ("another mailbox", header, claims(sub="boss@example.test"), key, 400, "invalid_grant"),
            ("Microsoft's scope", header, claims(scope=MS_SCOPE), key, 400, "invalid_scope"),
        ]
        for name, head, body, signer, status, error in cases:
            with self.subTest(name):
                form = {"grant_type": "urn:ietf:params:oauth:grant-type:jwt-bearer",
                        "assertion": sign_jwt(head, body, signer)}
                got, reply, _ = ep.post(ep.google_url, form)
                self.assertEqual(got, status, reply)
                if error:
                    self.assertEqual(reply["error"], error)
                    continue
                self.assertTrue(reply["access_token"].startswith("ya29."))
                info = ep.introspect(reply["access_token"])
                self.assertEqual((info["active"], info["username"], info["scope"]), (True, MAILBOX, GOOGLE_SCOPE))

    def test_without_delegation(self):
        ep = Endpoint(self, "--no-delegation")
        with open(path("oauth", "service-account.json")) as f:
            account = json.load(f)
        key = serialization.load_pem_private_key(account["private_key"].encode(), password=None)
        now = int(time.time())
        assertion = sign_jwt({"alg": "RS256", "kid": account["private_key_id"]},
                             {"iss": SA_EMAIL, "sub": MAILBOX, "scope": GOOGLE_SCOPE, "aud": ep.google_url,
                              "iat": now, "exp": now + 3600}, key)
        status, reply, _ = ep.post(ep.google_url, {"grant_type": "urn:ietf:params:oauth:grant-type:jwt-bearer",
                                                   "assertion": assertion})
        self.assertEqual((status, reply["error"]), (401, "unauthorized_client"))


def xoauth2(user, token):
    return base64.b64encode(("user=%s\x01auth=Bearer %s\x01\x01" % (user, token)).encode()).decode()


class SmtpXoauth2Test(unittest.TestCase):
    def server(self, ep, refusal):
        record = path("smtp-%s.record" % uuid.uuid4().hex)
        server = Server(self, [os.path.join(SMTP_DIR, "smtp_test_server.py"), "--record", record,
                               "--ext", "AUTH PLAIN XOAUTH2", "--tls-cert", path("certs", "server.pem"),
                               "--tls-key", path("certs", "server.key"), "--auth-after-tls",
                               "--xoauth2-introspect", ep.base + "/introspect", "--xoauth2-ca", path("certs", "ca.pem"),
                               "--xoauth2-refusal", refusal])
        return server, record

    def connect(self, server):
        """A connection after STARTTLS and EHLO, checked for AUTH only after TLS."""
        client = smtplib.SMTP(server.host, server.port, timeout=30)
        self.addCleanup(client.close)
        client.ehlo("client.test")
        self.assertFalse(client.has_extn("auth"), "AUTH listed before STARTTLS")
        client.starttls(context=ssl.create_default_context(cafile=path("certs", "ca.pem")))
        client.ehlo("client.test")
        self.assertIn("XOAUTH2", client.esmtp_features["auth"])
        return client

    def token(self, ep):
        form = {"grant_type": "client_credentials", "client_id": CLIENT_ID, "scope": MS_SCOPE,
                "client_secret": SECRET}
        return ep.post(ep.ms_url, form)[1]["access_token"]

    def test_exchange_online(self):
        ep = Endpoint(self)
        token = self.token(ep)
        other = Endpoint(self, "--token-mailbox", "boss@example.test")
        server, record = self.server(ep, "microsoft")
        for name, user, tok, reply in [
            ("good token", MAILBOX, token, 235),
            ("user name in other case", MAILBOX.upper(), token, 235),
            ("another mailbox's user", "boss@example.test", token, 535),
            ("token of another mailbox", "boss@example.test", self.token(other), 535),
            ("altered token", MAILBOX, token[:-1] + ("A" if token[-1] != "A" else "B"), 535),
        ]:
            with self.subTest(name):
                client = self.connect(server)
                try:
                    code, text = client.docmd("AUTH", "XOAUTH2 " + xoauth2(user, tok))
                finally:
                    client.close()  # the server takes the next connection only after this one
                self.assertEqual(code, reply, text)
                if code == 535:
                    self.assertTrue(text.startswith(b"5.7.3 Authentication unsuccessful"), text)
                with open(record) as f:
                    log = f.read()
                self.assertIn("C: AUTH XOAUTH2 <redacted>\n", log)
                self.assertNotIn(tok, log)

    def test_gmail_refusal_and_response_after_334(self):
        ep = Endpoint(self, "--expired-tokens")
        server, record = self.server(ep, "google")
        client = self.connect(server)
        self.assertEqual(client.docmd("AUTH", "XOAUTH2")[0], 334)
        code, text = client.docmd(xoauth2(MAILBOX, self.token(ep)))
        self.assertEqual(code, 334)
        self.assertEqual(json.loads(base64.b64decode(text)),
                         {"status": "400", "schemes": "Bearer", "scope": "https://mail.google.com/"})
        code, text = client.docmd("")
        self.assertEqual(code, 535)
        self.assertTrue(text.startswith(b"5.7.8 Username and Password not accepted"), text)
        with open(record) as f:
            self.assertIn("XOAUTH2: user=%s refused (token not active)" % MAILBOX, f.read())

    def test_relay_without_auth(self):
        for name, tls in [("with STARTTLS", True), ("without STARTTLS", False)]:
            with self.subTest(name):
                argv = [os.path.join(SMTP_DIR, "smtp_test_server.py"), "--ext", "8BITMIME"]
                if tls:
                    argv += ["--tls-cert", path("certs", "server.pem"), "--tls-key", path("certs", "server.key")]
                server = Server(self, argv)
                client = smtplib.SMTP(server.host, server.port, timeout=30)
                self.addCleanup(client.close)
                client.ehlo("client.test")
                self.assertEqual(client.has_extn("starttls"), tls)
                self.assertFalse(client.has_extn("auth"))
                self.assertEqual(client.docmd("AUTH", "PLAIN AGEAYg==")[0], 503)
                self.assertEqual(client.sendmail("a@x.test", ["b@y.test"], "Subject: t\r\n\r\nbody\r\n"), {})


if __name__ == "__main__":
    unittest.main()
