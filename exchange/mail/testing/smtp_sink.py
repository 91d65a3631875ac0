#!/usr/bin/python3
"""An SMTP sink for the mail client tests: stores every message it accepts
and logs the AUTH commands it sees.

smtp_sink.py PORT DIR [--user U --password P] [--refuse-cram | --no-cram] [--tls CERT KEY] [--discard]
             [--refuse-rcpt]

DIR/mail-N.eml holds the message as received (dot-stuffing removed),
DIR/mail-N.env the sender and the recipients one a line, DIR/auth.log one
line per AUTH command ("AUTH <mechanism> tls=<0|1>") and per result.
"""
import argparse
import hmac
import os
import signal
import ssl
import threading

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import MISSING, SMTP, AuthResult

parser = argparse.ArgumentParser()
parser.add_argument("port", type=int)
parser.add_argument("dir")
parser.add_argument("--user", default="")
parser.add_argument("--password", default="")
parser.add_argument("--refuse-cram", action="store_true")
parser.add_argument("--no-cram", action="store_true")
parser.add_argument("--tls", nargs=2)
parser.add_argument("--discard", action="store_true", help="accept mail without storing it")
parser.add_argument("--refuse-rcpt", action="store_true", help="refuse every recipient")
options = parser.parse_args()

lock = threading.Lock()
count = [0]


def log(line):
    with lock, open(os.path.join(options.dir, "auth.log"), "a") as f:
        f.write(line + "\n")


class Handler:
    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if options.refuse_rcpt:
            return "550 5.1.1 Mailbox unavailable"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if options.discard:
            return "250 2.0.0 OK"
        with lock:
            count[0] += 1
            n = count[0]
        base = os.path.join(options.dir, "mail-%d" % n)
        with open(base + ".eml.part", "wb") as f:
            f.write(envelope.original_content)
        with open(base + ".env", "w") as f:
            f.write("\n".join([envelope.mail_from] + envelope.rcpt_tos) + "\n")
        os.rename(base + ".eml.part", base + ".eml")
        return "250 2.0.0 OK"

    async def auth_CRAM__MD5(self, server, args):
        challenge = b"<%d.%d@sink.test>" % (os.getpid(), count[0])
        answer = await server.challenge_auth(challenge)
        if answer is MISSING:
            return AuthResult(success=False)
        user, _, digest = answer.partition(b" ")
        expected = hmac.new(options.password.encode(), challenge, "md5").hexdigest().encode()
        ok = not options.refuse_cram and user == options.user.encode() and digest == expected
        log("%s CRAM-MD5" % ("OK" if ok else "FAIL"))
        return AuthResult(success=ok, handled=False)


def authenticator(server, session, envelope, mechanism, auth_data):
    ok = auth_data.login == options.user.encode() and auth_data.password == options.password.encode()
    log("%s %s" % ("OK" if ok else "FAIL", mechanism))
    return AuthResult(success=ok)


class LoggingSMTP(SMTP):
    async def smtp_AUTH(self, arg):
        log("AUTH %s tls=%d" % (arg.split(" ")[0] if arg else "", 1 if self._tls_protocol else 0))
        return await super().smtp_AUTH(arg)


class SinkController(Controller):
    def factory(self):
        return LoggingSMTP(self.handler, **self.SMTP_kwargs)


kwargs = dict(authenticator=authenticator, auth_require_tls=False,
              auth_exclude_mechanism=["CRAM-MD5"] if options.no_cram else [])
if options.tls:
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(options.tls[0], options.tls[1])
    kwargs.update(tls_context=context, auth_require_tls=True)

# On a busy machine the server's thread may take long to answer its own
# first connection; the default wait of 5 s would end the sink while its
# socket already listens, and a client would meet a reset.
controller = SinkController(Handler(), hostname="127.0.0.1", port=options.port, ready_timeout=120, **kwargs)
controller.start()
# The test waits for this file, not for the port, which listens before the
# server is started.
with open(os.path.join(options.dir, "ready.tmp"), "w"):
    pass
os.rename(os.path.join(options.dir, "ready.tmp"), os.path.join(options.dir, "ready"))
stop = threading.Event()
signal.signal(signal.SIGTERM, lambda *_: stop.set())
stop.wait()
controller.stop()
