#!/usr/bin/env python3
"""New mail in the real `mail` window that nobody touches.

Run inside its own session bus, with the Dovecot peer's variables set:
  dbus-run-session -- python3 push_window_e2e.py BUILD_DIR
Starts a keyring and `mail` offscreen in a fresh home, adds the account through
the setup sheet over `mailctl actions`, waits for the inbox, then has another
client (imap_peer.py) file a message in INBOX. The window is left alone for a
while, long enough for IDLE and the fetch it causes but far shorter than the
periodic refresh, and only then asked, once, what its inbox lists.
Exits 77 (skipped) without the peers.
"""
import json
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
MAIL = os.path.join(BUILD, "mail")
MAILCTL = os.path.join(BUILD, "mailctl")
PORT = os.environ.get("MAIL_TEST_IMAP_PORT")
SMTP_PORT = os.environ.get("MAIL_TEST_SMTP_STARTTLS_PORT")
USER = "push2"


def ctl(*args):
    done = subprocess.run([MAILCTL, "actions", *args], capture_output=True, text=True, timeout=30)
    if done.returncode != 0:
        raise AssertionError(f"mailctl actions {' '.join(args)} failed: {done.stderr.strip()}")
    return done.stdout


def labels_under(resource, rid, inside=False):
    inside = inside or resource.get("id") == rid
    if inside and resource.get("kind") == "mail.message":
        yield resource.get("label", "")
    for child in resource.get("children", []):
        yield from labels_under(child, rid, inside)


def inbox():
    return list(labels_under(json.loads(ctl("list"))[0], "mail.folder:inbox"))


def main():
    if not PORT or not SMTP_PORT:
        print("no Dovecot or SMTP peer (run ./test.sh): skipped")
        return 77
    home = tempfile.mkdtemp(prefix="mail-push-")
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", HOME=home,
               MAIL_EXTRA_CA_FILE=os.environ["MAIL_TEST_CA_FILE"] + ":" +
               os.environ["MAIL_TEST_SMTP_CA_FILE"])
    for var in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"):
        env[var] = os.path.join(home, var.lower())
    keyring = os.path.join(home, "keyring")
    os.makedirs(keyring)
    subprocess.run([os.path.join(HERE, "..", "peers", "keyring", "start.sh"), keyring],
                   check=True, env=env)
    window = subprocess.Popen([MAIL], env=env, stdout=subprocess.DEVNULL,
                              stderr=open(os.path.join(home, "mail.log"), "w"))
    try:
        deadline = time.time() + 30
        while subprocess.run([MAILCTL, "actions", "list"], capture_output=True).returncode != 0:
            if time.time() > deadline or window.poll() is not None:
                raise AssertionError("Mail did not appear on the session bus")
            time.sleep(0.2)

        # The account, as a new user adds it.
        ctl("semantic", "mail.welcome:add-account", "activate")
        ctl("semantic", "mail.setup:field:0", "set-value", "Push Two")
        ctl("semantic", "mail.setup:field:1", "set-value", f"{USER}@example.org")
        time.sleep(2)  # the lookup of the address's servers finds nothing here
        for n, value in enumerate([USER, os.environ["MAIL_TEST_IMAP_PASSWORD"], "localhost", PORT,
                                   "localhost", SMTP_PORT], start=2):
            ctl("semantic", f"mail.setup:field:{n}", "set-value", value)
        ctl("semantic", "mail.setup:save", "activate")
        deadline = time.time() + 120
        while len(inbox()) < 2:
            if time.time() > deadline:
                raise AssertionError(f"the inbox never arrived: {ctl('list')[:3000]}")
            time.sleep(0.5)
        time.sleep(3)  # the new-mail watch signs in and idles

        subprocess.run(["/usr/bin/python3", os.path.join(HERE, "imap_peer.py"), PORT, USER,
                        "append", "INBOX", "Pushed to the window", "<pushed-window@example.org>"],
                       check=True, capture_output=True)
        time.sleep(15)  # untouched; the periodic refresh is minutes away
        listed = inbox()
        if "Pushed to the window" not in listed:
            raise AssertionError(f"the pushed message is not listed: {listed}")
        print("pushed message listed without any input")
        return 0
    except AssertionError:
        with open(os.path.join(home, "mail.log")) as log:
            sys.stderr.write(log.read()[-4000:])
        raise
    finally:
        window.terminate()
        try:
            window.wait(10)
        except subprocess.TimeoutExpired:
            window.kill()


sys.exit(main())
