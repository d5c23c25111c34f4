#!/usr/bin/env python3
"""End to end in a real Firefox (ESR): the test extension, installed into a temporary profile,
holds the conversation with the built host by itself when it starts, and hands the replies to a
small report host of the test's, which writes them where the test reads them.

    tests/e2e/firefox_test.py path/to/quenlow

Firefox runs headless with a temporary HOME, so that the host manifests it reads
(~/.mozilla/native-messaging-hosts/) are the test's own.
"""
import json
import os
import subprocess
import sys
import time
import zipfile

from e2e_common import EXTENSION, FIREFOX_ID, HERE, PORT, SINGLE, Checks, World, end, find_browser

PREFS = {
    "xpinstall.signatures.required": False,  # the test extension is not signed (ESR allows it)
    "extensions.autoDisableScopes": 0,
    "extensions.enabledScopes": 15,
    "extensions.update.enabled": False,
    "app.update.enabled": False,
    "browser.shell.checkDefaultBrowser": False,
    "browser.startup.homepage_override.mstone": "ignore",
    "datareporting.policy.dataSubmissionEnabled": False,
    "toolkit.telemetry.enabled": False,
    "app.normandy.enabled": False,
    "browser.safebrowsing.malware.enabled": False,
    "browser.safebrowsing.phishing.enabled": False,
    "network.captive-portal-service.enabled": False,
    "network.connectivity-service.enabled": False,
    "extensions.getAddons.cache.enabled": False,
    "browser.discovery.enabled": False,
}


def main():
    host = os.path.abspath(sys.argv[1])
    firefox = find_browser("FIREFOX", ("firefox-esr", "firefox"), "firefox-esr")
    world = World()
    checks = Checks()
    browser = None
    try:
        report = world.path("report.json")
        world.env["QUENLOW_E2E_REPORT"] = report
        hosts = os.path.join(world.env["HOME"], ".mozilla", "native-messaging-hosts")
        os.makedirs(hosts)
        for name, path in (("com.quenlow.host", host),
                           ("com.quenlow.e2e_report", os.path.join(HERE, "report_host.py"))):
            with open(os.path.join(hosts, name + ".json"), "w") as f:
                json.dump({"name": name, "description": "test", "path": path, "type": "stdio",
                           "allowed_extensions": [FIREFOX_ID]}, f)

        # The extension, with the background scripts Firefox runs and the conversation to hold.
        profile = world.path("profile")
        os.makedirs(os.path.join(profile, "extensions"))
        with open(os.path.join(EXTENSION, "manifest.json")) as f:
            manifest = json.load(f)
        manifest.pop("key", None)
        manifest["background"] = {"scripts": ["background.js", "autorun.js"]}
        with zipfile.ZipFile(os.path.join(profile, "extensions", FIREFOX_ID + ".xpi"), "w") as z:
            z.writestr("manifest.json", json.dumps(manifest))
            z.write(os.path.join(EXTENSION, "background.js"), "background.js")
            z.write(os.path.join(HERE, "autorun.js"), "autorun.js")
            z.writestr("conversation.json", json.dumps({"single": SINGLE, "port": PORT}))
        with open(os.path.join(profile, "user.js"), "w") as f:
            for k, v in PREFS.items():
                f.write(f"user_pref({json.dumps(k)}, {json.dumps(v)});\n")

        started = time.time()
        log = open(world.path("firefox.log"), "w")
        browser = subprocess.Popen([firefox, "--headless", "--no-remote", "--profile", profile,
                                    "about:blank"], env=world.env, stdout=log, stderr=log)
        deadline = time.time() + 90
        while not os.path.exists(report) and time.time() < deadline and browser.poll() is None:
            time.sleep(0.2)
        ended = time.time()
        if not os.path.exists(report):
            checks.check("the extension reported", False, "no report within 90 s")
        else:
            with open(report) as f:
                result = json.load(f)
            checks.conversation(result["single"], result["port"], started, ended)
    finally:
        end(browser, world, checks, "firefox.log")
    sys.exit(checks.finish())


if __name__ == "__main__":
    main()
