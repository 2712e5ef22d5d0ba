#!/usr/bin/python3
"""Submits one test message with SASL XOAUTH2, independently of the program:
the tests use it to check a mail server and the token endpoint stand-in
against each other.

  xoauth2_submit.py --host H --port P --ca FILE --user MAILBOX
                    (--token-file FILE | --client-secret TOKEN_URL CLIENT_ID SECRET)
                    [--scope SCOPE] [--to ADDRESS]

It connects, asks for STARTTLS (trusting only --ca), signs in with
AUTH XOAUTH2 and, when that succeeds, sends one message from MAILBOX to --to.
With --client-secret it first gets a token by the client-credentials grant.
Output, one line: "sent", "refused: CODE TEXT" (exit status 1) or
"error: TEXT" (exit status 2). The token is never printed.
"""

import argparse
import base64
import json
import smtplib
import ssl
import sys
import urllib.error
import urllib.parse
import urllib.request


def get_token(url, client_id, secret, scope, tls):
    form = urllib.parse.urlencode({"grant_type": "client_credentials", "client_id": client_id,
                                   "client_secret": secret, "scope": scope}).encode()
    try:
        with urllib.request.urlopen(urllib.request.Request(url, data=form), context=tls, timeout=60) as r:
            return json.load(r)["access_token"]
    except urllib.error.HTTPError as e:
        raise RuntimeError("token endpoint answered %d: %s" % (e.code, json.load(e).get("error")))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--ca", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--token-file")
    parser.add_argument("--client-secret", nargs=3, metavar=("TOKEN_URL", "CLIENT_ID", "SECRET"))
    parser.add_argument("--scope", default="https://outlook.office365.com/.default")
    parser.add_argument("--to", default="someone@example.test")
    opts = parser.parse_args()
    if bool(opts.token_file) == bool(opts.client_secret):
        parser.error("give one of --token-file and --client-secret")
    tls = ssl.create_default_context(cafile=opts.ca)
    try:
        if opts.token_file:
            with open(opts.token_file) as f:
                token = f.read().strip()
        else:
            token = get_token(*opts.client_secret, opts.scope, tls)
        with smtplib.SMTP(opts.host, opts.port, timeout=60) as smtp:
            smtp.ehlo("client.test")
            smtp.starttls(context=tls)
            smtp.ehlo("client.test")
            offered = smtp.esmtp_features.get("auth", "").upper().split()
            if "XOAUTH2" not in offered:
                print("error: XOAUTH2 not offered (AUTH %s)" % " ".join(offered))
                return 2
            response = base64.b64encode(("user=%s\x01auth=Bearer %s\x01\x01" % (opts.user, token)).encode())
            code, text = smtp.docmd("AUTH", "XOAUTH2 " + response.decode())
            if code == 334:  # an error as JSON; the empty line ends the exchange
                code, text = smtp.docmd("")
            if code != 235:
                print("refused: %d %s" % (code, text.decode("utf-8", "replace").replace("\n", " ")))
                return 1
            message = ("From: <%s>\r\nTo: <%s>\r\nSubject: XOAUTH2 test\r\n\r\nSigned in with a token.\r\n"
                       % (opts.user, opts.to))
            smtp.sendmail(opts.user, [opts.to], message)
        print("sent")
        return 0
    except (OSError, smtplib.SMTPException, RuntimeError, ValueError, KeyError) as e:
        print("error: %s" % e)
        return 2


if __name__ == "__main__":
    sys.exit(main())
