#!/usr/bin/env python3
"""End to end in a real Chromium: the test extension in tests/e2e/extension asks the built host,
which Chromium starts through its native-messaging manifest, about a store made by the real
`pass` with a real GnuPG, and the replies are checked.

    tests/e2e/chromium_test.py path/to/quenlow

Chromium runs headless and is driven over the DevTools protocol on --remote-debugging-pipe. All of
its files, the GnuPG home and the store live in one temporary folder.
"""
import json
import os
import select
import subprocess
import sys
import time

from e2e_common import CHROMIUM_ID, EXTENSION, PORT, SINGLE, Checks, World, end, find_browser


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
    chromium = find_browser("CHROMIUM", ("chromium", "chromium-browser", "google-chrome"), "chromium")
    world = World()
    checks = Checks()
    browser = None
    try:
        # The host's manifest, for this profile only.
        profile = world.path("profile")
        os.makedirs(os.path.join(profile, "NativeMessagingHosts"))
        with open(os.path.join(profile, "NativeMessagingHosts", "com.quenlow.host.json"), "w") as f:
            json.dump({"name": "com.quenlow.host", "description": "test", "path": host,
                       "type": "stdio", "allowed_origins": [f"chrome-extension://{CHROMIUM_ID}/"]}, f)

        to_browser_r, to_browser_w = os.pipe()
        from_browser_r, from_browser_w = os.pipe()
        args = [chromium, "--headless=new", "--remote-debugging-pipe", f"--user-data-dir={profile}",
                f"--load-extension={EXTENSION}", f"--disable-extensions-except={EXTENSION}",
                "--no-first-run", "--disable-gpu", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", "--disable-default-apps",
                "--no-default-browser-check", "about:blank"]
        if os.geteuid() == 0:
            args.append("--no-sandbox")  # Chromium refuses to start as root otherwise

        def fds():
            os.dup2(to_browser_r, 3)
            os.dup2(from_browser_w, 4)

        log = open(world.path("chromium.log"), "w")
        browser = subprocess.Popen(args, env=world.env, preexec_fn=fds, pass_fds=(3, 4),
                                   stdout=subprocess.DEVNULL, stderr=log)
        os.close(to_browser_r)
        os.close(from_browser_w)
        dt = DevTools(to_browser_w, from_browser_r)

        # The extension's service worker, attached once its script has loaded.
        dt.call("Target.setDiscoverTargets", {"discover": True})
        worker = None
        deadline = time.time() + 60
        while worker is None and time.time() < deadline:
            for t in dt.call("Target.getTargets")["targetInfos"]:
                if t["type"] == "service_worker" and CHROMIUM_ID in t["url"]:
                    worker = t
            if worker is None:
                time.sleep(0.2)
        if worker is None:
            raise SystemExit("the test extension's service worker did not start")
        session = dt.call("Target.attachToTarget", {"targetId": worker["targetId"], "flatten": True})["sessionId"]
        try:
            dt.wait_event("Inspector.workerScriptLoaded", session, timeout=5)
        except TimeoutError:
            pass  # it had loaded before we attached
        dt.call("Runtime.enable", session=session)

        started = time.time()
        r = dt.call("Runtime.evaluate", {
            "expression": f"runAll({json.dumps(SINGLE)}, {json.dumps(PORT)})",
            "awaitPromise": True, "returnByValue": True}, session=session, timeout=120)
        ended = time.time()
        if "exceptionDetails" in r:
            raise RuntimeError(json.dumps(r["exceptionDetails"]))
        result = r["result"]["value"]
        checks.conversation(result["single"], result["port"], started, ended)
    finally:
        end(browser, world, checks, "chromium.log")
    sys.exit(checks.finish())


if __name__ == "__main__":
    main()
