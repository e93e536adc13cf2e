#!/usr/bin/env python3
"""Desktop search of a running `mail --scene wide`, as the desktop shell and
scripts reach it: `gdbus call` on org.gnome.Shell.SearchProvider2 and
`mailctl search`.

Run inside its own session bus:  dbus-run-session -- python3 search_e2e.py BUILD_DIR
"""
import ast
import json
import os
import subprocess
import sys
import time

from scene_process import start_scene

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
MAIL = os.path.join(BUILD, "mail")
MAILCTL = os.path.join(BUILD, "mailctl")
PROVIDER = ["--session", "--dest", "net.mailclient.Mail",
            "--object-path", "/net/mailclient/Mail/SearchProvider"]
IFACE = "org.gnome.Shell.SearchProvider2."


def gdbus(method, *args, expect_ok=True):
    done = subprocess.run(["gdbus", "call", *PROVIDER, "--method", IFACE + method, *args],
                          capture_output=True, text=True, timeout=30)
    if expect_ok and done.returncode != 0:
        raise AssertionError(f"gdbus {method} failed: {done.stderr.strip()}")
    if not expect_ok and done.returncode == 0:
        raise AssertionError(f"gdbus {method} should have failed: {done.stdout}")
    return done


def result_ids(*terms):
    # GVariant's text form of (as,) reads as a Python tuple of a list; an
    # empty list carries its type ("@as []").
    text = gdbus("GetInitialResultSet", repr(list(terms))).stdout.strip()
    return ast.literal_eval(text.replace("@as ", ""))[0]


def mailctl(*args):
    return subprocess.run([MAILCTL, *args], capture_output=True, text=True, timeout=30)


def resource(rid):
    done = mailctl("actions", "show", rid)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout)


def label(res, aid):
    return next(a["label"] for a in res["actions"] if a["id"] == aid)


def contains(res, rid):
    return res["id"] == rid or any(contains(c, rid) for c in res.get("children", []))


def main():
    # Without a running Mail, `mailctl search` says so and fails.
    gone = mailctl("search", "dinner")
    assert gone.returncode == 1 and "no running Mail" in gone.stderr, (gone.returncode, gone.stderr)

    window = start_scene(MAIL, "wide", prefix="mail-search-e2e-")
    try:
        deadline = time.time() + 20
        while True:
            probe = subprocess.run(
                ["gdbus", "call", *PROVIDER, "--method", IFACE + "GetInitialResultSet",
                 "['dinner']"], capture_output=True, text=True, timeout=30)
            if probe.returncode == 0 and "mail.message:" in probe.stdout:
                break
            if time.time() > deadline or window.poll() is not None:
                raise AssertionError("Mail's search provider did not appear on the session bus")
            time.sleep(0.2)

        # 1. A subject word finds its message, and its metas describe it.
        dinner = result_ids("dinner")
        assert len(dinner) == 1 and dinner[0].startswith("mail.message:"), dinner
        metas = gdbus("GetResultMetas", repr(dinner)).stdout
        assert "'Dinner on Friday?'" in metas and "'Sam'" in metas, metas
        assert result_ids("no-such-word-anywhere") == []

        # 2. mailctl search prints the same results as JSON.
        found = mailctl("search", "dinner")
        assert found.returncode == 0, found.stderr
        assert json.loads(found.stdout) == [
            {"id": dinner[0], "title": "Dinner on Friday?", "secondary": "Sam"}], found.stdout
        empty = mailctl("search", "no-such-word-anywhere")
        assert empty.returncode == 0 and json.loads(empty.stdout) == [], empty.stdout

        # 3. Activating a result opens the message: it is read afterwards, and a
        # message of another folder brings its folder up with it.
        assert label(resource(dinner[0]), "read") == "Mark read"
        gdbus("ActivateResult", dinner[0], "['dinner']", "0")
        assert label(resource(dinner[0]), "read") == "Mark unread"
        welcome = result_ids("welcome", "first", "week")
        assert len(welcome) == 1, welcome
        assert not contains(resource("mail.folder:archive"), welcome[0])
        gdbus("ActivateResult", welcome[0], "[]", "0")
        assert contains(resource("mail.folder:archive"), welcome[0])

        # 4. Hostile input is refused or searched as text; the window keeps running.
        for terms in ("['NEAR(dinner friday)', 'OR', '*']", "['title:dinner']",
                      repr(["x" * 100_000]), repr(["dinner"] * 5000)):
            gdbus("GetInitialResultSet", terms)
        gdbus("ActivateResult", "mail.mailbox", "[]", "0", expect_ok=False)
        gdbus("ActivateResult", "z" * 100_000, "[]", "0", expect_ok=False)
        gdbus("LaunchSearch", "['friday']", "0")
        assert result_ids("dinner") == dinner
        assert window.poll() is None, "Mail ended while being searched"
    finally:
        window.terminate()
        try:
            window.wait(timeout=10)
        except subprocess.TimeoutExpired:
            window.kill()
    print("desktop search end-to-end: ok")


if __name__ == "__main__":
    main()
