#!/usr/bin/env python3
"""Reference answers for the mail library tests, from Python's own codecs
and email package. Every mode prints plain lines of hexadecimal fields that
the C++ tests read; modes that check our output read it from a file.
"""
import base64
import binascii
import email
import email.policy
import email.utils
import quopri
import random
import sys
from email.message import EmailMessage


def hx(data):
    return data.hex() if data else "-"


def unhex(field):
    return b"" if field == "-" else bytes.fromhex(field)


def codecs(seed):
    """Random data of 0-300 bytes with Python's encodings of it."""
    rng = random.Random(int(seed))
    for n in list(range(0, 301, 7)) + [1, 2, 3, 53, 54, 55]:
        data = bytes(rng.randrange(256) for _ in range(n))
        b64_lines = base64.encodebytes(data).split(b"\n")[:-1]
        qp_lines = binascii.b2a_qp(data, istext=False).split(b"\n")
        uu = binascii.b2a_uu(data[:45]).rstrip(b"\n")
        print(hx(data), hx(base64.b64encode(data)), ",".join(hx(l) for l in b64_lines) or "-",
              ",".join(hx(l) for l in qp_lines), hx(uu))


def check_codecs(path):
    """Lines "data base64 qp-lines" from our encoders: decoded by Python."""
    bad = 0
    for line in open(path):
        data, b64, qp = (unhex(f) for f in line.split())
        if base64.b64decode(b64, validate=True) != data:
            bad += 1
            print("base64", hx(data))
        lines = data + b"\r\n"
        text = lines.replace(b"\r\n", b"\n")
        if quopri.decodestring(qp.replace(b"|", b"\r\n") + b"\r\n") != lines:
            bad += 1
            print("quopri", hx(data))
        if binascii.a2b_qp(qp.replace(b"|", b"\n") + b"\n") != text:
            bad += 1
            print("a2b_qp", hx(data))
    print("bad", bad)


TABLE_CODECS = [
    "iso8859-1", "iso8859-2", "iso8859-3", "iso8859-4", "iso8859-5",
    "iso8859-6", "iso8859-7", "iso8859-8", "iso8859-9", "iso8859-10",
    "iso8859-13", "iso8859-14", "iso8859-15",
    "cp1250", "cp1251", "cp1252", "cp1253", "cp1254", "cp1255", "cp1256",
    "cp1257", "cp1258", "koi8-r", None, "cp852",
]


def tables():
    """Bytes 128-255 of each 8-bit set as code points (fffd: undefined)."""
    for name in TABLE_CODECS:
        if name is None:
            print("-")
            continue
        points = []
        for b in range(128, 256):
            try:
                points.append("%04x" % ord(bytes([b]).decode(name)))
            except UnicodeDecodeError:
                points.append("fffd")
        print(" ".join(points))


def utf8(seed):
    """Malformed and well-formed UTF-8 with Python's replacing decoder."""
    rng = random.Random(int(seed))
    pieces = [b"\xc0\xaf", b"\xe0\x80\xaf", b"\xed\xa0\x80", b"\xf4\x90\x80\x80",
              b"\xf0\x9f\x98", b"\x80", b"\xbf\xbf", b"\xfe", b"\xff", b"\xc2",
              b"\xe2\x82", "é€𝄞я".encode(), b"a", b"\xf8\x88\x80\x80\x80"]
    cases = [p for p in pieces]
    for _ in range(300):
        cases.append(b"".join(rng.choice(pieces) for _ in range(rng.randrange(1, 6))))
        cases.append(bytes(rng.randrange(256) for _ in range(rng.randrange(1, 12))))
    for data in cases:
        text = data.decode("utf-8", "replace")
        print(hx(data), hx(text.encode("utf-32-be")))


def utf7_read(path):
    """Our UTF-7 bytes decoded by Python, as UTF-32BE."""
    for line in open(path):
        print(hx(unhex(line.strip()).decode("utf-7").encode("utf-32-be")))


def walk(message, out):
    for part in message.walk():
        fields = [part.get_content_type(), part.get_content_charset() or "-",
                  part.get_filename() or "-"]
        payload = b"-" if part.is_multipart() else part.get_payload(decode=True)
        if part.get_content_type() == "message/rfc822":
            payload = b"-"
        out.append("part " + " ".join(hx(f.encode()) if f != "-" else "-" for f in fields)
                   + " " + hx(payload or b""))
        for defect in part.defects:
            out.append("defect " + hx(type(defect).__name__.encode()))
        if part is not message:
            for _, value in part.items():
                for defect in getattr(value, "defects", ()):
                    out.append("defect " + hx(type(defect).__name__.encode()) + " "
                               + hx(str(defect).encode()))


def summary(raw):
    message = email.message_from_bytes(raw, policy=email.policy.default)
    out = []
    for name in ("Subject", "From", "To", "Cc", "Organization"):
        value = message.get(name)
        if value is not None:
            out.append("header %s %s" % (name, hx(str(value).encode("utf-8"))))
    for _, value in message.items():
        for defect in getattr(value, "defects", ()):
            out.append("defect " + hx(type(defect).__name__.encode()) + " " + hx(str(defect).encode()))
    for defect in message.defects:
        out.append("defect " + hx(type(defect).__name__.encode()))
    walk(message, out)
    longest = max(len(line) for line in raw.split(b"\r\n"))
    out.append("longest %d" % longest)
    return out


def read_message(path):
    """Python's view of a message we composed."""
    print("\n".join(summary(open(path, "rb").read())))


def make_messages(directory):
    """Messages written by Python's email; each file gets Python's view."""
    rng = random.Random(7)
    messages = []

    m = EmailMessage()
    m["Subject"] = "Отчёт по полисам: итоги года, " + "длинная тема " * 8
    m["From"] = "Иванов Иван <ivan@example.org>"
    m["To"] = '"Petrov, Petr" <petr@example.org>, anna@example.org'
    m.set_content("Привет, мир!\nВторая строка — с тире.\n" * 20, charset="utf-8",
                  cte="base64")
    messages.append(m)

    m = EmailMessage()
    m["Subject"] = "plain"
    m["From"] = "a@example.org"
    m["To"] = "b@example.org"
    m.set_content("Текст в koi8-r\n", charset="koi8-r", cte="quoted-printable")
    m.add_alternative("<p>Текст в utf-8 €</p>\n", subtype="html", charset="utf-8",
                      cte="quoted-printable")
    m.add_attachment(bytes(rng.randrange(256) for _ in range(1000)),
                     maintype="application", subtype="pdf", filename="report, final.pdf")
    m.add_attachment(b"abc\r\n" * 10, maintype="application", subtype="octet-stream",
                     filename="data.bin")
    inner = EmailMessage()
    inner["Subject"] = "inner"
    inner["From"] = "c@example.org"
    inner.set_content("inner text\n")
    m.add_attachment(inner)
    messages.append(m)

    m = EmailMessage()
    m["Subject"] = "cp1251 with a euro"
    m["From"] = "a@example.org"
    m.set_content("Цена 5 € и ещё 𝄞\n", charset="utf-8", cte="8bit")
    messages.append(m)

    m = EmailMessage()
    m["Subject"] = "windows-1251 8bit"
    m["From"] = "a@example.org"
    m.set_content("Проверка\n", charset="windows-1251", cte="8bit")
    messages.append(m)

    for i, m in enumerate(messages):
        raw = m.as_bytes(policy=email.policy.default.clone(linesep="\r\n"))
        with open("%s/%d.eml" % (directory, i), "wb") as f:
            f.write(raw)
        print("message %d" % i)
        print("\n".join(summary(raw)))


def dates_table():
    """Instants over two years in five zones with Python's mail date texts."""
    from datetime import datetime, timedelta, timezone
    from zoneinfo import ZoneInfo
    start = datetime(2025, 1, 1, tzinfo=timezone.utc)
    for zone_name in ("Europe/Moscow", "Europe/London", "America/New_York",
                      "Asia/Kolkata", "Australia/Adelaide"):
        zone = ZoneInfo(zone_name)
        for hours in range(0, 2 * 366 * 24, 23):
            local = (start + timedelta(hours=hours)).astimezone(zone)
            naive = local.replace(tzinfo=None)
            other = naive.replace(fold=1 - local.fold).replace(tzinfo=zone)
            ambiguous = other.utcoffset() != local.utcoffset()
            print(zone_name, naive.strftime("%Y %m %d %H %M %S"), int(ambiguous),
                  email.utils.format_datetime(local).replace(" ", "_"))


if __name__ == "__main__":
    mode, args = sys.argv[1], sys.argv[2:]
    {"codecs": codecs, "check-codecs": check_codecs, "tables": tables, "utf8": utf8,
     "utf7-read": utf7_read, "read-message": read_message,
     "make-messages": make_messages, "dates-table": dates_table}[mode](*args)
