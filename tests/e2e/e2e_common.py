"""What the browser end-to-end tests share: a temporary world with a GnuPG key and a store made by
the real `pass`, the conversation to hold with the host, and the checks of its replies."""
import base64
import hashlib
import hmac
import json
import os
import shutil
import signal
import struct
import subprocess
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
EXTENSION = os.path.join(HERE, "extension")
CHROMIUM_ID = "hflpjijdbjmdnnclmpkohpaiphiffeda"
FIREFOX_ID = "host-test@quenlow.invalid"
TOTP_SECRET = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"  # RFC 6238's SHA-1 key, "12345678901234567890"

ENTRIES = {
    "example.com/alice": f"s3cret <&> pw\nuser: alice@example.com\nurl: https://example.com\ntotp: {TOTP_SECRET}\n",
    "example.com/bob": "hunter2\n",
    "shop/example.com/carol": "carol's\n",
    "mail/inbox.example.org": "other\n",
}

# A store whose full list (about 1.4 MB as JSON) would pass the 1 MiB a browser accepts.
BIG_STORE_ENTRIES = 40000
BIG_IDS = sorted(f"big:site-{i:05d}-account.example.org" for i in range(BIG_STORE_ENTRIES))

# Each request on its own (a new host for each), then several over one port (one host).
SINGLE = [
    {"action": "match_domain", "domain": "login.example.com"},
    {"action": "search", "domain": "mail/"},
    {"action": "search", "domain": "crl", "settings": {"use_fuzzy_search": True}},
    {"action": "search", "domain": "zzz", "settings": {"use_fuzzy_search": True}},
    {"action": "get", "entry": "default:example.com/alice"},
    {"action": "get", "entry": "default:example.com/bob"},
    {"action": "get", "entry": "default:nothing"},
    {"action": "search", "domain": "", "settings": {"customStores": [{"name": "big", "path": "~/big"}]}},
]
PORT = [
    {"action": "match_domain", "domain": "inbox.example.org"},
    {"action": "get", "entry": "default:shop/example.com/carol"},
    {"action": "search", "domain": "inbox", "settings": {"use_fuzzy_search": True}},
]


def totp(at):
    key = base64.b32decode(TOTP_SECRET)
    mac = hmac.new(key, struct.pack(">Q", int(at) // 30), hashlib.sha1).digest()
    off = mac[-1] & 15
    return f"{(struct.unpack('>I', mac[off:off + 4])[0] & 0x7FFFFFFF) % 1000000:06d}"


class World:
    """A temporary folder holding the browser's home and caches, GnuPG's home and the store."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="quenlow-e2e-")
        self.env = dict(os.environ)
        self.env.update({
            "HOME": self.path("home"),
            "XDG_CONFIG_HOME": self.path("config"),
            "XDG_CACHE_HOME": self.path("cache"),
            "GNUPGHOME": self.path("gnupg"),
            "PASSWORD_STORE_DIR": self.path("store"),
        })
        for d in ("home", "config", "cache"):
            os.makedirs(self.path(d))
        os.makedirs(self.path("gnupg"), mode=0o700)
        self.run("gpg", "--batch", "--passphrase", "", "--quick-gen-key",
                 "Quenlow E2E <e2e@quenlow.invalid>", "future-default", "default", "never")
        self.run("pass", "init", "e2e@quenlow.invalid")
        for name, text in ENTRIES.items():
            self.run("pass", "insert", "-m", name, input=text.encode())
        os.makedirs(self.path("home", "big"))
        for entry in BIG_IDS:
            open(self.path("home", "big", entry[len("big:"):] + ".gpg"), "w").close()

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def run(self, *args, **kw):
        return subprocess.run(args, env=self.env, check=True, capture_output=True, **kw)

    def close(self):
        subprocess.run(["gpgconf", "--kill", "gpg-agent"], env=self.env, capture_output=True)
        shutil.rmtree(self.dir, ignore_errors=True)


class Checks:
    def __init__(self):
        self.passed = self.failed = 0

    def check(self, what, ok, detail=""):
        if ok:
            self.passed += 1
        else:
            self.failed += 1
            print(f"FAILED: {what} {detail}", flush=True)

    def conversation(self, single, port, started, ended):
        """Checks the replies to SINGLE and PORT; the get of alice ran between started and ended."""
        want = [
            ["default:example.com/alice", "default:example.com/bob", "default:shop/example.com/carol"],
            ["default:mail/inbox.example.org"],
            ["default:shop/example.com/carol"],
            None,
        ]
        names = ["match_domain", "search by pattern", "fuzzy search", "fuzzy search, nothing"]
        for i, name in enumerate(names):
            self.check(name, len(single) > i and single[i] == want[i], single[i] if len(single) > i else "missing")
        login = single[4] if len(single) > 4 else None
        self.check("get", isinstance(login, dict) and login.get("p") == "s3cret <&> pw" and
                   login.get("u") == "alice@example.com" and login.get("url") == "https://example.com" and
                   login.get("label") == "alice@example.com", login)
        self.check("one-time code", isinstance(login, dict) and
                   login.get("digits") in {totp(t) for t in range(int(started), int(ended) + 2)}, login)
        self.check("get guesses the user name", len(single) > 5 and single[5] ==
                   {"u": "bob", "p": "hunter2", "digits": "", "label": "", "url": ""})
        self.check("errors reach the extension", len(single) > 6 and single[6] == "Unable to find the item on disk")
        big = single[7] if len(single) > 7 else None
        self.check("a list too long for one message comes cut to what fits",
                   isinstance(big, list) and 20000 < len(big) < BIG_STORE_ENTRIES and big == BIG_IDS[:len(big)] and
                   len(json.dumps(big, separators=(",", ":"))) + 1 <= 1024 * 1024,
                   big if not isinstance(big, list) else f"{len(big)} entries")
        self.check("one port, several messages", port == [
            ["default:mail/inbox.example.org"],
            {"u": "carol", "p": "carol's", "digits": "", "label": "", "url": ""},
            ["default:mail/inbox.example.org"],
        ], port)

    def finish(self):
        print(f"{self.passed} passed, {self.failed} failed")
        return 1 if self.failed else 0


def find_browser(setting, names, package):
    """The browser program: the one the environment variable `setting` names, else the first of
    names found on PATH."""
    for name in (os.environ.get(setting), *names):
        if name and shutil.which(name):
            return shutil.which(name)
    raise SystemExit(f"{names[0]} not found: install it (apt-get install {package}) or set {setting}")


def end(browser, world, checks, log_name):
    """Ends the browser by its own process id, shows its log if a check failed, removes the world."""
    if browser is not None:
        browser.send_signal(signal.SIGTERM)
        try:
            browser.wait(timeout=15)
        except subprocess.TimeoutExpired:
            browser.kill()
            browser.wait()
    log = world.path(log_name)
    if checks.failed and os.path.exists(log):
        print(open(log).read()[-3000:])
    world.close()
