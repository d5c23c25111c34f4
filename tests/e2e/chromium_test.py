#!/usr/bin/env python3
"""End to end in a real Chromium: the test extension in tests/e2e/extension asks the built host,
which Chromium starts through its native-messaging manifest, about a store made by the real
`pass` with a real GnuPG, and the replies are checked.

    tests/e2e/chromium_test.py path/to/quenlow

Chromium runs headless and is driven over the DevTools protocol on --remote-debugging-pipe. All of
its files, the GnuPG home and the store live in one temporary folder.
"""
import base64
import hashlib
import hmac
import json
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
EXTENSION = os.path.join(HERE, "extension")
EXTENSION_ID = "hflpjijdbjmdnnclmpkohpaiphiffeda"
TOTP_SECRET = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"  # RFC 6238's SHA-1 key, "12345678901234567890"

passed = 0
failed = 0


def check(what, ok, detail=""):
    global passed, failed
    if ok:
        passed += 1
    else:
        failed += 1
        print(f"FAILED: {what} {detail}", flush=True)


def totp(at):
    key = base64.b32decode(TOTP_SECRET)
    mac = hmac.new(key, struct.pack(">Q", int(at) // 30), hashlib.sha1).digest()
    off = mac[-1] & 15
    code = (struct.unpack(">I", mac[off:off + 4])[0] & 0x7FFFFFFF) % 1000000
    return f"{code:06d}"


def find_chromium():
    for name in (os.environ.get("CHROMIUM"), "chromium", "chromium-browser", "google-chrome"):
        if name and shutil.which(name):
            return shutil.which(name)
    sys.exit("chromium not found: install it (apt-get install chromium) or set CHROMIUM")


class DevTools:
    """The DevTools protocol over the pipe pair Chromium reads on fd 3 and writes on fd 4."""

    def __init__(self, to_browser, from_browser):
        self.out = to_browser
        self.inp = from_browser
        self.buf = b""
        self.next_id = 0
        self.events = []

    def send(self, method, params=None, session=None):
        self.next_id += 1
        msg = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            msg["sessionId"] = session
        os.write(self.out, json.dumps(msg).encode() + b"\0")
        return self.next_id

    def read(self, timeout):
        deadline = time.time() + timeout
        while b"\0" not in self.buf:
            import select
            left = deadline - time.time()
            if left <= 0 or not select.select([self.inp], [], [], left)[0]:
                raise TimeoutError("no message from the browser")
            chunk = os.read(self.inp, 1 << 16)
            if not chunk:
                raise EOFError("the browser closed the pipe")
            self.buf += chunk
        raw, self.buf = self.buf.split(b"\0", 1)
        return json.loads(raw)

    def call(self, method, params=None, session=None, timeout=30):
        wanted = self.send(method, params, session)
        deadline = time.time() + timeout
        while True:
            msg = self.read(max(0.1, deadline - time.time()))
            if msg.get("id") == wanted:
                if "error" in msg:
                    raise RuntimeError(f"{method}: {msg['error']}")
                return msg.get("result", {})
            self.events.append(msg)

    def wait_event(self, method, session=None, timeout=30):
        for i, e in enumerate(self.events):
            if e.get("method") == method and (session is None or e.get("sessionId") == session):
                return self.events.pop(i)
        deadline = time.time() + timeout
        while True:
            msg = self.read(max(0.1, deadline - time.time()))
            if msg.get("method") == method and (session is None or msg.get("sessionId") == session):
                return msg
            self.events.append(msg)


def main():
    host = os.path.abspath(sys.argv[1])
    chromium = find_chromium()
    work = tempfile.mkdtemp(prefix="quenlow-e2e-")
    env = dict(os.environ)
    env.update({
        "HOME": os.path.join(work, "home"),
        "XDG_CONFIG_HOME": os.path.join(work, "config"),
        "XDG_CACHE_HOME": os.path.join(work, "cache"),
        "GNUPGHOME": os.path.join(work, "gnupg"),
        "PASSWORD_STORE_DIR": os.path.join(work, "store"),
    })
    for d in ("home", "config", "cache"):
        os.makedirs(os.path.join(work, d))
    os.makedirs(env["GNUPGHOME"], mode=0o700)
    browser = None
    try:
        # A key without a passphrase, and a store made by pass.
        run = lambda *a, **k: subprocess.run(a, env=env, check=True, capture_output=True, **k)
        run("gpg", "--batch", "--passphrase", "", "--quick-gen-key",
            "Quenlow E2E <e2e@quenlow.invalid>", "future-default", "default", "never")
        run("pass", "init", "e2e@quenlow.invalid")
        entries = {
            "example.com/alice": f"s3cret <&> pw\nuser: alice@example.com\nurl: https://example.com\ntotp: {TOTP_SECRET}\n",
            "example.com/bob": "hunter2\n",
            "shop/example.com/carol": "carol's\n",
            "mail/inbox.example.org": "other\n",
        }
        for name, text in entries.items():
            run("pass", "insert", "-m", name, input=text.encode())

        # The host's manifest, for this profile only.
        profile = os.path.join(work, "profile")
        hosts = os.path.join(profile, "NativeMessagingHosts")
        os.makedirs(hosts)
        with open(os.path.join(hosts, "com.quenlow.host.json"), "w") as f:
            json.dump({"name": "com.quenlow.host", "description": "test", "path": host,
                       "type": "stdio",
                       "allowed_origins": [f"chrome-extension://{EXTENSION_ID}/"]}, f)

        to_browser_r, to_browser_w = os.pipe()
        from_browser_r, from_browser_w = os.pipe()
        args = [chromium, "--headless=new", "--remote-debugging-pipe", f"--user-data-dir={profile}",
                f"--load-extension={EXTENSION}", f"--disable-extensions-except={EXTENSION}",
                "--enable-unsafe-extension-debugging", "--no-first-run", "--disable-gpu",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--disable-default-apps", "--no-default-browser-check", "about:blank"]
        if os.geteuid() == 0:
            args.append("--no-sandbox")  # Chromium refuses to start as root otherwise

        def fds():
            os.dup2(to_browser_r, 3)
            os.dup2(from_browser_w, 4)

        browser = subprocess.Popen(args, env=env, preexec_fn=fds, pass_fds=(3, 4),
                                   stdout=subprocess.DEVNULL, stderr=open(os.path.join(work, "chromium.log"), "w"))
        os.close(to_browser_r)
        os.close(from_browser_w)
        dt = DevTools(to_browser_w, from_browser_r)

        # The extension's service worker, attached once its script has loaded.
        dt.call("Target.setDiscoverTargets", {"discover": True})
        worker = None
        deadline = time.time() + 60
        while worker is None and time.time() < deadline:
            for t in dt.call("Target.getTargets")["targetInfos"]:
                if t["type"] == "service_worker" and EXTENSION_ID in t["url"]:
                    worker = t
            if worker is None:
                time.sleep(0.2)
        if worker is None:
            try:
                dt.call("Extensions.loadUnpacked", {"path": EXTENSION})
            except RuntimeError as e:
                print(f"loading the extension failed: {e}")
            raise SystemExit("the test extension's service worker did not start")
        session = dt.call("Target.attachToTarget", {"targetId": worker["targetId"], "flatten": True})["sessionId"]
        try:
            dt.wait_event("Inspector.workerScriptLoaded", session, timeout=5)
        except TimeoutError:
            pass  # already loaded before we attached
        dt.call("Runtime.enable", session=session)

        def evaluate(expr):
            r = dt.call("Runtime.evaluate", {"expression": expr, "awaitPromise": True,
                                             "returnByValue": True}, session=session, timeout=60)
            if "exceptionDetails" in r:
                raise RuntimeError(json.dumps(r["exceptionDetails"]))
            return r["result"]["value"]

        def ask(request):
            got = evaluate(f"ask({json.dumps(request)})")
            return got.get("reply", {"error": got.get("error")})

        # A new host for every message.
        check("match_domain", ask({"action": "match_domain", "domain": "login.example.com"}) ==
              ["default:example.com/alice", "default:example.com/bob", "default:shop/example.com/carol"],
              ask({"action": "match_domain", "domain": "login.example.com"}))
        check("search by pattern", ask({"action": "search", "domain": "mail/"}) == ["default:mail/inbox.example.org"])
        check("fuzzy search", ask({"action": "search", "domain": "crl",
                                   "settings": {"use_fuzzy_search": True}}) == ["default:shop/example.com/carol"])
        check("fuzzy search, nothing", ask({"action": "search", "domain": "zzz",
                                            "settings": {"use_fuzzy_search": True}}) is None)
        before = time.time()
        login = ask({"action": "get", "entry": "default:example.com/alice"})
        after = time.time()
        check("get", isinstance(login, dict) and login.get("p") == "s3cret <&> pw" and
              login.get("u") == "alice@example.com" and login.get("url") == "https://example.com" and
              login.get("label") == "alice@example.com", login)
        check("one-time code", isinstance(login, dict) and login.get("digits") in (totp(before), totp(after)), login)
        check("get guesses the user name", ask({"action": "get", "entry": "default:example.com/bob"}) ==
              {"u": "bob", "p": "hunter2", "digits": "", "label": "", "url": ""})
        check("errors reach the extension", ask({"action": "get", "entry": "default:nothing"}) ==
              "Unable to find the item on disk")

        # One host for several messages over a port.
        got = evaluate("askOnPort(" + json.dumps([
            {"action": "match_domain", "domain": "inbox.example.org"},
            {"action": "get", "entry": "default:shop/example.com/carol"},
            {"action": "search", "domain": "inbox", "settings": {"use_fuzzy_search": True}},
        ]) + ")")
        check("one port, several messages", got.get("replies") == [
            ["default:mail/inbox.example.org"],
            {"u": "carol", "p": "carol's", "digits": "", "label": "", "url": ""},
            ["default:mail/inbox.example.org"],
        ], got)
    finally:
        if browser is not None:
            browser.send_signal(signal.SIGTERM)
            try:
                browser.wait(timeout=10)
            except subprocess.TimeoutExpired:
                browser.kill()
                browser.wait()
        subprocess.run(["gpgconf", "--kill", "gpg-agent"], env=env, capture_output=True)
        if failed and os.path.exists(os.path.join(work, "chromium.log")):
            print(open(os.path.join(work, "chromium.log")).read()[-3000:])
        shutil.rmtree(work, ignore_errors=True)
    print(f"{passed} passed, {failed} failed")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
