#!/usr/bin/env python3
"""Reads and drives a running `mail --scene wide` the way a screen reader does.

Run inside its own session bus:  dbus-run-session -- /usr/bin/python3 access_e2e.py BUILD_DIR
Starts Xvfb and the accessibility bus, then the window with Qt's AT-SPI bridge
on; from this separate process it finds the application "Mail", the folder
tree and the inbox list, opens a message row and archives it through the
AT-SPI action interface, and checks that the tree follows each step. Then a
first start without any account: the welcome's "Add account" is reachable
and pressing it opens the account setup dialog.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

import pyatspi

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
MAIL = os.path.join(BUILD, "mail")
TIMEOUT = 30


def wait_for(what, probe, timeout=TIMEOUT):
    deadline = time.time() + timeout
    while True:
        found = probe()
        if found:
            return found
        if time.time() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.2)


def start_xvfb():
    read, write = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x800x24",
                               "-nolisten", "tcp"], pass_fds=(write,),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    with os.fdopen(read) as pipe:
        number = pipe.readline().strip()
    if not number:
        raise AssertionError("Xvfb did not start")
    return server, ":" + number


def start_accessibility_bus():
    # Qt waits for the accessibility bus but does not start it; asking for its
    # address starts it through the session bus.
    subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus",
                    "/org/a11y/bus", "org.a11y.Bus.GetAddress"],
                   check=True, stdout=subprocess.DEVNULL, timeout=TIMEOUT)


def children(node):
    try:
        return [node.getChildAtIndex(i) for i in range(node.childCount)]
    except Exception:
        return []


def descendants(node, role=None, name=None):
    out = []
    stack = [node]
    while stack:
        current = stack.pop()
        if current is None:
            continue
        try:
            matches = ((role is None or current.getRole() == role) and
                       (name is None or current.name == name))
        except Exception:
            continue
        if matches and current is not node:
            out.append(current)
        stack.extend(reversed(children(current)))
    return out


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for app in children(desktop):
        try:
            if app is not None and app.name == "Mail":
                return app
        except Exception:
            continue
    return None


def in_any_mail(probe):
    # A window that just ended may linger on the bus for a moment.
    desktop = pyatspi.Registry.getDesktop(0)
    for app in children(desktop):
        try:
            if app is not None and app.name == "Mail":
                found = probe(app)
                if found:
                    return found
        except Exception:
            continue
    return None


def one(node, role, name):
    found = descendants(node, role, name)
    return found[0] if found else None


def message_rows(app):
    listing = one(app, pyatspi.ROLE_LIST, "Inbox messages")
    if listing is None:
        return []
    return [c for c in children(listing) if c.getRole() == pyatspi.ROLE_LIST_ITEM]


def press(node):
    actions = node.queryAction()
    names = [actions.getName(i) for i in range(actions.nActions)]
    assert "Press" in names or "press" in [n.lower() for n in names], names
    index = [n.lower() for n in names].index("press")
    assert actions.doAction(index), f"{node.name}: the press action was refused"


def stop(window):
    if window.poll() is not None:
        return
    window.terminate()
    try:
        window.wait(timeout=10)
    except subprocess.TimeoutExpired:
        window.kill()
        window.wait()


def main():
    for tool in ("Xvfb", "dbus-send"):
        if shutil.which(tool) is None:
            raise AssertionError(f"{tool} is missing; run scripts/deps.sh test")
    xvfb, display = start_xvfb()
    home = tempfile.mkdtemp(prefix="mail-a11y-")
    window = None
    try:
        start_accessibility_bus()
        env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb",
                   QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1")
        for var in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"):
            env[var] = os.path.join(home, var.lower())
        window = subprocess.Popen([MAIL, "--scene", "wide"], env=env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)

        # 1. The application, its folder tree and the inbox with its rows.
        app = wait_for("the application Mail on the accessibility bus", application)
        tree = wait_for("the tree Mail folders", lambda: one(app, pyatspi.ROLE_TREE, "Mail folders"))
        # Qt reports tree items as the cells of a tree table.
        folders = [n.name for n in descendants(tree)
                   if n.getRole() in (pyatspi.ROLE_TREE_ITEM, pyatspi.ROLE_TABLE_CELL)]
        assert "Inbox" in folders and "Trash" in folders, folders
        rows = wait_for("message rows in Inbox messages", lambda: message_rows(app))
        assert len(rows) >= 2, [r.name for r in rows]
        for row in rows:
            assert ": " in row.name, row.name
            assert row.getState().contains(pyatspi.STATE_SELECTABLE), row.name
        before = [r.name for r in rows]

        # 2. Pressing a row opens it in the reader.
        target = rows[1]
        subject = target.name.split(": ", 1)[1]
        press(target)
        reading = wait_for(f"the reader showing {subject!r}",
                           lambda: one(app, pyatspi.ROLE_DOCUMENT_FRAME, "Reading: " + subject)
                           or one(app, pyatspi.ROLE_DOCUMENT_TEXT, "Reading: " + subject)
                           or [d for d in descendants(app)
                               if d.name == "Reading: " + subject])
        if isinstance(reading, list):
            reading = reading[0]
        wait_for("the opened row selected",
                 lambda: any(r.name == target.name and r.getState().contains(pyatspi.STATE_SELECTED)
                             for r in message_rows(app)))

        # 3. The reader's Archive button takes the message out of the inbox.
        archive = wait_for("the reader's Archive button",
                           lambda: one(reading, pyatspi.ROLE_PUSH_BUTTON, "Archive"))
        press(archive)
        after = wait_for("the archived row to leave the list",
                         lambda: [r.name for r in message_rows(app)]
                         if len(message_rows(app)) == len(before) - 1 else None)
        assert target.name not in after or before.count(target.name) > 1, after
        assert window.poll() is None, "Mail ended while being read"
        stop(window)

        # 4. A first start has no account: the welcome's button is the way on.
        window = subprocess.Popen([MAIL], env=env, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        add = wait_for("the welcome's Add account button",
                       lambda: in_any_mail(lambda app: one(app, pyatspi.ROLE_PUSH_BUTTON,
                                                           "Add account")))
        press(add)
        wait_for("the account setup dialog",
                 lambda: in_any_mail(lambda app: one(app, None, "Mail account setup")))
        assert window.poll() is None, "Mail ended on the welcome"
    finally:
        if window is not None:
            stop(window)
        xvfb.terminate()
        xvfb.wait(timeout=10)
        shutil.rmtree(home, ignore_errors=True)
    print("accessibility end-to-end: ok")


if __name__ == "__main__":
    main()
