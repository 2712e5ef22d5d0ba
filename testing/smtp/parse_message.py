#!/usr/bin/python3
"""Reads a delivered report e-mail with Python's own MIME parser, as an
independent check of the bytes our client produced.

Usage: parse_message.py MESSAGE.eml OUTDIR
Prints "name=value" lines about the structure and writes the decoded HTML
page to OUTDIR/page.html and the decoded attachment to OUTDIR/attachment.bin
(the last one when there are several), and each attachment also to
OUTDIR/attached-FILENAME.
"""

import email
import email.policy
import os
import sys


def main():
    path, outdir = sys.argv[1], sys.argv[2]
    with open(path, "rb") as f:
        msg = email.message_from_binary_file(f, policy=email.policy.default)
    out = []
    for name in ("From", "To", "Subject", "Date", "MIME-Version", "Message-ID"):
        out.append("header.%s=%s" % (name, msg[name]))
    # The parser's own reading of the Message-ID (RFC 5322 msg-id): a
    # malformed one leaves defects on the header.
    if msg["Message-ID"] is not None:
        out.append("header.Message-ID.defects=%d" % len(msg["Message-ID"].defects))
    out.append("content_type=%s" % msg.get_content_type())
    out.append("defects=%d" % len(msg.defects))
    parts = list(msg.iter_parts()) if msg.is_multipart() else []
    out.append("parts=%d" % len(parts))
    for i, part in enumerate(parts):
        out.append("part%d.content_type=%s" % (i, part.get_content_type()))
        out.append("part%d.charset=%s" % (i, part.get_content_charset()))
        out.append("part%d.encoding=%s" % (i, part["Content-Transfer-Encoding"]))
        out.append("part%d.disposition=%s" % (i, part.get_content_disposition()))
        out.append("part%d.filename=%s" % (i, part.get_filename()))
        out.append("part%d.defects=%d" % (i, len(part.defects)))
        payload = part.get_payload(decode=True)
        name = "page.html" if part.get_content_type() == "text/html" else "attachment.bin"
        with open(os.path.join(outdir, name), "wb") as f:
            f.write(payload)
        if part.get_filename():
            with open(os.path.join(outdir, "attached-" + os.path.basename(part.get_filename())), "wb") as f:
                f.write(payload)
    print("\n".join(out))


if __name__ == "__main__":
    main()
