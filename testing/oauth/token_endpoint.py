#!/usr/bin/python3
"""A stand-in OAuth 2.0 token endpoint for the tests (see README.md here).

It plays the Microsoft identity platform v2.0 token endpoint (client-credentials
grant with a client secret or a certificate assertion), Google's token endpoint
(JWT-bearer grant of a service account) and an RFC 7662 introspection endpoint
that mail servers ask whether a token it gave out is good for a mailbox.

It listens over HTTPS on a loopback address on a port the kernel picks and
prints "listening on ADDRESS:PORT" as its first line on standard output.
Standard error gets one line per request; secrets, assertions and tokens stay
out of it (the --request-log file keeps them, for the tests to look at).
"""

import argparse
import base64
import binascii
import datetime
import hashlib
import hmac
import http.server
import json
import os
import ssl
import sys
import threading
import time
import urllib.parse
import uuid

from cryptography import x509
from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import padding, rsa

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from stop_on_sigterm import exit_on_sigterm  # noqa: E402

CLIENT_CREDENTIALS = "client_credentials"
JWT_BEARER_ASSERTION = "urn:ietf:params:oauth:client-assertion-type:jwt-bearer"
JWT_BEARER_GRANT = "urn:ietf:params:oauth:grant-type:jwt-bearer"
CLOCK_SKEW = 300  # seconds both identity platforms allow between clocks
MAX_BODY = 1 << 20
WRITING = threading.Lock()  # held while a request log line is written; SIGTERM waits for it


def b64url_decode(text):
    text = text.encode("ascii") if isinstance(text, str) else text
    return base64.urlsafe_b64decode(text + b"=" * (-len(text) % 4))


def b64url(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode("ascii")


class BadJwt(Exception):
    pass


def parse_jwt(text):
    """(header, claims, signing input, signature) of a compact JWS; BadJwt
    when it is not one. Nothing is verified here."""
    parts = text.split(".")
    if len(parts) != 3:
        raise BadJwt("not three dot-separated parts")
    try:
        header = json.loads(b64url_decode(parts[0]))
        claims = json.loads(b64url_decode(parts[1]))
        signature = b64url_decode(parts[2])
    except (ValueError, binascii.Error, UnicodeDecodeError) as e:
        raise BadJwt("undecodable: %s" % e)
    if not isinstance(header, dict) or not isinstance(claims, dict):
        raise BadJwt("header or claims not a JSON object")
    return header, claims, (parts[0] + "." + parts[1]).encode("ascii"), signature


def rs256_valid(public_key, signing_input, signature):
    if not isinstance(public_key, rsa.RSAPublicKey):
        return False
    try:
        public_key.verify(signature, signing_input, padding.PKCS1v15(), hashes.SHA256())
        return True
    except InvalidSignature:
        return False


class OAuthError(Exception):
    """An OAuth error answer: HTTP status, error code, description and, for
    Microsoft, the AADSTS number."""

    def __init__(self, status, error, description, code=None):
        super().__init__(error)
        self.status, self.error, self.description, self.code = status, error, description, code


def aadsts(status, error, code, text):
    return OAuthError(status, error, "AADSTS%d: %s" % (code, text), code)


def google_error(status, error, text):
    return OAuthError(status, error, text)


class Registry:
    """The applications and service accounts the stand-in knows."""

    def __init__(self, opts):
        self.secrets = {}  # client id -> [secret]
        self.certs = {}  # client id -> {x5t#S256: public key}
        self.accounts = {}  # client e-mail -> {kid: public key}
        self.account_ids = {}  # client e-mail -> client id
        for client_id, secret in opts.client_secret:
            self.secrets.setdefault(client_id, []).append(secret)
        for client_id, path in opts.client_cert:
            with open(path, "rb") as f:
                cert = x509.load_pem_x509_certificate(f.read())
            thumb = b64url(hashlib.sha256(cert.public_bytes(serialization.Encoding.DER)).digest())
            self.certs.setdefault(client_id, {})[thumb] = cert.public_key()
        for path in opts.service_account:
            with open(path, "rb") as f:
                key = json.load(f)
            private = serialization.load_pem_private_key(key["private_key"].encode("ascii"), password=None)
            self.accounts.setdefault(key["client_email"], {})[key["private_key_id"]] = private.public_key()
            self.account_ids[key["client_email"]] = key.get("client_id", "")

    def knows_app(self, client_id):
        return client_id in self.secrets or client_id in self.certs


class TokenIssuer:
    """Signs and checks access tokens. The key is made at start, so a token of
    another run is not valid here."""

    def __init__(self, opts):
        self.key = os.urandom(32)
        self.opts = opts

    def _sign(self, signing_input):
        return b64url(hmac.new(self.key, signing_input.encode("ascii"), hashlib.sha256).digest())

    def _claims(self, client_id, scope, extra):
        now = int(time.time())
        exp = now - 600 if self.opts.expired_tokens else now + self.opts.token_lifetime
        claims = {"iat": now, "nbf": now, "exp": exp, "client_id": client_id, "scope": scope,
                  "mailbox": self.opts.token_mailbox or self.opts.mailbox, "jti": uuid.uuid4().hex}
        claims.update(extra)
        return claims

    def microsoft(self, client_id, scope):
        resource = scope[:-len("/.default")] if scope.endswith("/.default") else scope
        claims = self._claims(client_id, scope, {
            "aud": resource, "iss": "https://sts.windows.net/%s/" % self.opts.tenant, "tid": self.opts.tenant,
            "appid": client_id, "roles": ["SMTP.SendAsApp"], "ver": "1.0"})
        head = b64url(json.dumps({"typ": "JWT", "alg": "HS256"}).encode()) + "." + \
            b64url(json.dumps(claims).encode())
        return head + "." + self._sign(head)

    def google(self, client_id, scope):
        head = "ya29." + b64url(json.dumps(self._claims(client_id, scope, {"azp": client_id})).encode())
        return head + "." + self._sign(head)

    def check(self, token):
        """The claims of a token this process gave out and that is still
        valid, else None."""
        head, dot, sig = token.rpartition(".")
        if not dot or not hmac.compare_digest(self._sign(head), sig):
            return None
        payload = head[len("ya29."):] if head.startswith("ya29.") else head.partition(".")[2]
        try:
            claims = json.loads(b64url_decode(payload))
        except (ValueError, binascii.Error):
            return None
        return claims if claims.get("exp", 0) > time.time() else None


class State:
    """What requests share: registrations, faults still to give, jti seen, the log."""

    def __init__(self, opts):
        self.opts = opts
        self.registry = Registry(opts)
        self.issuer = TokenIssuer(opts)
        self.lock = threading.Lock()
        self.faults = [[status, times] for status, times in opts.fail]
        self.jti_seen = set()
        self.count = 0
        self.log_file = open(opts.request_log, "a", encoding="utf-8") if opts.request_log else None

    def next_fault(self):
        with self.lock:
            while self.faults and self.faults[0][1] <= 0:
                self.faults.pop(0)
            if not self.faults:
                return None
            self.faults[0][1] -= 1
            return self.faults[0][0]

    def first_use_of(self, jti):
        with self.lock:
            if jti in self.jti_seen:
                return False
            self.jti_seen.add(jti)
            return True

    def number(self):
        with self.lock:
            self.count += 1
            return self.count

    def log(self, entry):
        if self.log_file:
            with WRITING:
                self.log_file.write(json.dumps(entry, sort_keys=True) + "\n")
                self.log_file.flush()


def check_time_window(claims, now):
    """Microsoft's check of an assertion's exp and nbf."""
    exp, nbf = claims.get("exp"), claims.get("nbf", claims.get("iat"))
    if not isinstance(exp, (int, float)) or exp + CLOCK_SKEW < now:
        return False
    if nbf is not None and (not isinstance(nbf, (int, float)) or nbf - CLOCK_SKEW > now):
        return False
    return True


def microsoft_token(state, tenant, form, audience):
    """The reply to a client-credentials request: (200, JSON) or OAuthError."""
    opts = state.opts
    bad_client = opts.invalid_client_status
    if tenant != opts.tenant:
        raise aadsts(400, "invalid_request", 90002, "Tenant '%s' not found. Check to make sure you have the correct "
                     "tenant ID and are signing into the correct cloud." % tenant)
    for name in ("grant_type", "client_id", "scope"):
        if not form.get(name):
            raise aadsts(400, "invalid_request", 900144,
                         "The request body must contain the following parameter: '%s'." % name)
    if form["grant_type"] != CLIENT_CREDENTIALS:
        raise aadsts(400, "unsupported_grant_type", 70003,
                     "The app requested an unsupported grant type '%s'." % form["grant_type"])
    client_id = form["client_id"]
    if not state.registry.knows_app(client_id):
        raise aadsts(400, "unauthorized_client", 700016,
                     "Application with identifier '%s' was not found in the directory '%s'. This can happen if the "
                     "application has not been installed by the administrator of the tenant or consented to by any "
                     "user in the tenant. You may have sent your authentication request to the wrong tenant."
                     % (client_id, tenant))
    secret, assertion = form.get("client_secret"), form.get("client_assertion")
    if bool(secret) == bool(assertion):
        raise aadsts(400, "invalid_request", 7000218,
                     "The request body must contain the following parameter: 'client_assertion' or 'client_secret'.")
    if secret:
        known = state.registry.secrets.get(client_id, [])
        if not any(hmac.compare_digest(secret.encode(), s.encode()) for s in known):
            raise aadsts(bad_client, "invalid_client", 7000215,
                         "Invalid client secret provided. Ensure the secret being sent in the request is the client "
                         "secret value, not the client secret ID, for a secret added to app '%s'." % client_id)
        how = "client secret"
    else:
        if form.get("client_assertion_type") != JWT_BEARER_ASSERTION:
            raise aadsts(400, "invalid_request", 700025,
                         "Client is public so neither 'client_assertion' nor 'client_secret' should be presented.")
        check_client_assertion(state, client_id, assertion, audience)
        how = "certificate"
    if form["scope"] != opts.microsoft_scope:
        raise aadsts(400, "invalid_scope", 70011,
                     "The provided request must include a 'scope' input parameter. The provided value for the input "
                     "parameter 'scope' is not valid. The scope %s is not valid." % form["scope"])
    token = state.issuer.microsoft(client_id, form["scope"])
    return {"token_type": "Bearer", "expires_in": opts.token_lifetime, "ext_expires_in": opts.token_lifetime,
            "access_token": token}, how


def check_client_assertion(state, client_id, assertion, audience):
    status = state.opts.invalid_client_status

    def bad(text, code=700027):
        return aadsts(status, "invalid_client", code, text)

    try:
        header, claims, signing_input, signature = parse_jwt(assertion)
    except BadJwt as e:
        raise bad("Client assertion failed signature validation. The assertion is not a JWT (%s)." % e)
    if header.get("alg") != "RS256":
        raise bad("Client assertion failed signature validation. Unsupported algorithm '%s'." % header.get("alg"))
    thumb = header.get("x5t#S256")
    keys = state.registry.certs.get(client_id, {})
    if not thumb:
        raise bad("Client assertion failed signature validation. The header has no 'x5t#S256' thumbprint.")
    if thumb not in keys:
        raise bad("The certificate with identifier used to sign the client assertion is not registered on "
                  "application. [Reason - The key was not found., Thumbprint of key used by client: '%s']" % thumb)
    if not rs256_valid(keys[thumb], signing_input, signature):
        raise bad("Client assertion failed signature validation.")
    if claims.get("iss") != client_id or claims.get("sub") != client_id:
        raise bad("Client assertion application identifier doesn't match 'client_id' parameter. Review the "
                  "documentation at https://docs.microsoft.com/en-us/azure/active-directory/develop/"
                  "active-directory-certificate-credentials .", 700021)
    if claims.get("aud") != audience:
        raise bad("Client assertion audience claim does not match Realm issuer. Review the documentation at "
                  "https://docs.microsoft.com/en-us/azure/active-directory/develop/"
                  "active-directory-certificate-credentials .")
    if not check_time_window(claims, time.time()):
        raise bad("Client assertion is not within its valid time range. Current time: %s, assertion valid from "
                  "%s, expiry time of assertion %s." % (iso(time.time()), iso(claims.get("nbf")),
                                                       iso(claims.get("exp"))), 700024)
    jti = claims.get("jti")
    if not isinstance(jti, str) or not jti:
        raise bad("Client assertion failed validation. The 'jti' claim is missing.")
    if not state.first_use_of(jti):
        raise bad("Client assertion failed validation. The 'jti' claim '%s' was used before; a client "
                  "assertion may be used once." % jti)


def iso(t):
    if not isinstance(t, (int, float)):
        return "(none)"
    return datetime.datetime.fromtimestamp(t, datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%S.0000000Z")


def google_token(state, form, audience):
    opts = state.opts
    if form.get("grant_type") != JWT_BEARER_GRANT:
        raise google_error(400, "unsupported_grant_type", "Invalid grant_type: %s" % form.get("grant_type", ""))
    assertion = form.get("assertion")
    if not assertion:
        raise google_error(400, "invalid_request", "Missing required parameter: assertion")
    try:
        header, claims, signing_input, signature = parse_jwt(assertion)
    except BadJwt:
        raise google_error(400, "invalid_request", "Invalid JWT assertion.")
    bad_signature = google_error(400, "invalid_grant", "Invalid JWT Signature.")
    keys = state.registry.accounts.get(claims.get("iss"))
    if header.get("alg") != "RS256" or not keys or header.get("kid") not in keys:
        raise bad_signature
    if not rs256_valid(keys[header["kid"]], signing_input, signature):
        raise bad_signature
    if claims.get("aud") != audience:
        raise google_error(400, "invalid_grant", "Invalid JWT: Failed audience check. The expected value was %s"
                           % audience)
    iat, exp, now = claims.get("iat"), claims.get("exp"), time.time()
    if not isinstance(iat, (int, float)) or not isinstance(exp, (int, float)) or exp - iat > 3600 or \
            exp < iat or exp + CLOCK_SKEW < now or iat - CLOCK_SKEW > now:
        raise google_error(400, "invalid_grant", "Invalid JWT: Token must be a short-lived token (60 minutes) and in "
                           "a reasonable timeframe. Check your iat and exp values in the JWT claim.")
    if not isinstance(claims.get("sub"), str) or claims["sub"].lower() != opts.mailbox.lower():
        raise google_error(400, "invalid_grant", "Invalid email or User ID")
    scope = claims.get("scope")
    if not isinstance(scope, str) or opts.google_scope not in scope.split() or \
            any(s != opts.google_scope for s in scope.split()):
        raise google_error(400, "invalid_scope", "Invalid OAuth scope or ID token audience provided.")
    if opts.no_delegation:
        raise google_error(401, "unauthorized_client", "Client is unauthorized to retrieve access tokens using this "
                           "method, or client not authorized for any of the scopes requested.")
    token = state.issuer.google(state.registry.account_ids.get(claims["iss"], claims["iss"]), scope)
    return {"access_token": token, "expires_in": opts.token_lifetime, "token_type": "Bearer"}, "service account"


def introspect(state, form):
    claims = state.issuer.check(form.get("token", ""))
    if claims is None:
        return {"active": False}
    return {"active": True, "username": claims["mailbox"], "email": claims["mailbox"], "exp": claims["exp"],
            "iat": claims["iat"], "scope": claims["scope"], "client_id": claims["client_id"], "token_type": "Bearer"}


def error_body(err):
    if err.code is None:
        return {"error": err.error, "error_description": err.description}
    trace, correlation = str(uuid.uuid4()), str(uuid.uuid4())
    stamp = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M:%SZ")
    return {"error": err.error,
            "error_description": "%s\r\nTrace ID: %s\r\nCorrelation ID: %s\r\nTimestamp: %s"
                                 % (err.description, trace, correlation, stamp),
            "error_codes": [err.code], "timestamp": stamp, "trace_id": trace, "correlation_id": correlation,
            "error_uri": "https://login.microsoftonline.com/error?code=%d" % err.code}


FAULT_BODIES = {
    429: aadsts(429, "temporarily_unavailable", 50196, "The server terminated an operation because it encountered a "
                "client request loop. Please contact your app vendor."),
    503: aadsts(503, "temporarily_unavailable", 90033, "A transient error has occurred. Please try again."),
    500: aadsts(500, "temporarily_unavailable", 90033, "A transient error has occurred. Please try again."),
}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def version_string(self):
        return "marvok-token-endpoint"

    def setup(self):
        self.request.settimeout(30)
        self.request = self.server.tls.wrap_socket(self.request, server_side=True)
        super().setup()

    def log_message(self, fmt, *args):
        pass  # each request is logged once, by note()

    def note(self, status, what):
        sys.stderr.write("%s %s -> %s (%s)\n" % (self.command, self.path.split("?")[0], status, what))
        sys.stderr.flush()

    def reply(self, status, body, headers=()):
        data = json.dumps(body).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json; charset=utf-8")
        self.send_header("Cache-Control", "no-store")
        self.send_header("Content-Length", str(len(data)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(data)

    def read_form(self):
        """The form fields (first value of each), or None when the body is
        not form-encoded."""
        length = int(self.headers.get("Content-Length") or 0)
        if length > MAX_BODY:
            return None, ""
        body = self.rfile.read(length).decode("utf-8", "replace") if length else ""
        ctype = (self.headers.get("Content-Type") or "").split(";")[0].strip().lower()
        if ctype != "application/x-www-form-urlencoded":
            return None, ctype
        try:
            pairs = urllib.parse.parse_qsl(body, keep_blank_values=True, strict_parsing=bool(body))
        except ValueError:
            return None, ctype
        form = {}
        for name, value in pairs:
            form.setdefault(name, value)
        return form, ctype

    def do_GET(self):
        self.reply(405, {"error": "invalid_request", "error_description": "Use POST."}, [("Allow", "POST")])
        self.note(405, "GET")

    def do_POST(self):
        state = self.server.state
        n = state.number()
        path = self.path.split("?")[0]
        parts = path.strip("/").split("/")
        is_microsoft = len(parts) == 4 and parts[1:] == ["oauth2", "v2.0", "token"]
        is_google = path == "/token"
        form, ctype = self.read_form()
        entry = {"n": n, "method": "POST", "path": path, "content_type": ctype, "form": form or {}}
        assertion = (form or {}).get("client_assertion") or (form or {}).get("assertion")
        if assertion:
            try:
                header, claims, _, _ = parse_jwt(assertion)
                entry["assertion"] = {"header": header, "claims": claims}
            except BadJwt:
                entry["assertion"] = None
        status, error, what, headers, body = 200, "", "", [], None
        if path == "/introspect":
            body = introspect(state, form or {})
            what = "active" if body["active"] else "inactive"
        elif is_microsoft or is_google:
            fault = state.next_fault()
            if fault == "hang":
                entry.update(status=0, error="hang")
                state.log(entry)
                self.note("no answer", "--fail hang")
                self.request.settimeout(None)
                while self.request.recv(4096):  # until the client gives up
                    pass
                self.close_connection = True
                return
            if state.opts.echo_secrets:
                sent = [v for k, v in sorted((form or {}).items())
                        if k in ("client_secret", "client_assertion", "assertion")]
                forms = []
                for v in sent:
                    raw = v.encode()
                    forms += [v, urllib.parse.quote(v, safe=""), base64.b64encode(b"x" + raw).decode(),
                              base64.urlsafe_b64encode(b"xy" + raw).decode().rstrip("=")]
                entry.update(status=400, error="invalid_client")
                state.log(entry)
                self.note(400, "--echo-secrets")
                self.reply(400, {"error": "invalid_client", "error_description": "you sent " + " ".join(forms)})
                return
            if state.opts.redirect or state.opts.reply:
                status = 307 if state.opts.redirect else int(state.opts.reply[0])
                entry.update(status=status, error="--redirect" if state.opts.redirect else "--reply")
                state.log(entry)
                self.note(status, entry["error"])
                data = b""
                if state.opts.reply:
                    with open(state.opts.reply[1], "rb") as f:
                        data = f.read()
                self.send_response(status)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(data)))
                if state.opts.redirect:
                    self.send_header("Location", state.opts.redirect)
                self.end_headers()
                self.wfile.write(data)
                return
            if fault == "close":
                entry.update(status=0, error="closed")
                state.log(entry)
                self.note("closed", "--fail close")
                self.close_connection = True
                return
            try:
                if fault is not None:
                    if fault == 429 or (fault == 503 and self.server.state.opts.retry_after is not None):
                        headers.append(("Retry-After", str(state.opts.retry_after or 1)))
                    raise FAULT_BODIES[fault]
                host = self.headers.get("Host") or "%s:%d" % self.server.server_address[:2]
                audience = "https://" + host + path
                if form is None:
                    if is_microsoft:
                        raise aadsts(400, "invalid_request", 900144,
                                     "The request body must contain the following parameter: 'grant_type'.")
                    raise google_error(400, "invalid_request", "Invalid Content-Type: %s" % ctype)
                if is_microsoft:
                    body, what = microsoft_token(state, parts[0], form, audience)
                else:
                    body, what = google_token(state, form, audience)
            except OAuthError as e:
                status, error, body = e.status, e.error, error_body(e)
                what = e.error + (" AADSTS%d" % e.code if e.code else "")
        else:
            status, error, body, what = 404, "not_found", {"error": "not_found"}, "no such endpoint"
        entry.update(status=status, error=error)
        state.log(entry)
        self.reply(status, body, headers)
        self.note(status, what)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    block_on_close = False  # server_close() would otherwise wait for every open connection

    def handle_error(self, request, client_address):
        sys.stderr.write("connection ended: %s\n" % sys.exc_info()[1])


def fault_status(text):
    if text in ("close", "hang"):
        return text
    if text.isdigit() and int(text) in FAULT_BODIES:
        return int(text)
    raise argparse.ArgumentTypeError("STATUS is 429, 503, 500, close or hang")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tls-cert", required=True)
    parser.add_argument("--tls-key", required=True)
    parser.add_argument("--listen", default="127.0.0.1")
    parser.add_argument("--tenant", default="marvok-test-tenant")
    parser.add_argument("--mailbox", default="reports@example.test")
    parser.add_argument("--client-secret", nargs=2, action="append", default=[], metavar=("CLIENT_ID", "SECRET"))
    parser.add_argument("--client-cert", nargs=2, action="append", default=[], metavar=("CLIENT_ID", "CERT_PEM"))
    parser.add_argument("--service-account", action="append", default=[], metavar="KEY_JSON")
    parser.add_argument("--microsoft-scope", default="https://outlook.office365.com/.default")
    parser.add_argument("--google-scope", default="https://mail.google.com/")
    parser.add_argument("--no-delegation", action="store_true")
    parser.add_argument("--token-lifetime", type=int, default=3599, metavar="SECONDS")
    parser.add_argument("--expired-tokens", action="store_true")
    parser.add_argument("--token-mailbox", metavar="ADDRESS")
    parser.add_argument("--fail", nargs=2, action="append", default=[], metavar=("STATUS", "N"))
    parser.add_argument("--retry-after", type=int, metavar="SECONDS")
    parser.add_argument("--invalid-client-status", type=int, choices=(400, 401), default=400)
    parser.add_argument("--request-log", metavar="FILE")
    parser.add_argument("--redirect", metavar="URL")
    parser.add_argument("--echo-secrets", action="store_true")
    parser.add_argument("--reply", nargs=2, metavar=("STATUS", "FILE"))
    opts = parser.parse_args()
    if not opts.listen.startswith("127."):
        parser.error("--listen takes a loopback address (127.x.x.x)")
    faults = []
    for status, times in opts.fail:
        try:
            faults.append((fault_status(status), int(times)))
        except (argparse.ArgumentTypeError, ValueError):
            parser.error("--fail takes STATUS N: STATUS 429, 503, 500, close or hang, N a count")
    opts.fail = faults

    exit_on_sigterm(lambda: WRITING.acquire(timeout=5))
    server = Server((opts.listen, 0), Handler)
    server.tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    server.tls.load_cert_chain(opts.tls_cert, opts.tls_key)
    server.state = State(opts)
    print("listening on %s:%d" % (opts.listen, server.server_address[1]), flush=True)
    try:
        server.serve_forever()
    finally:
        server.server_close()


if __name__ == "__main__":
    main()
