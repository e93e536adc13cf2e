#!/usr/bin/env python3
"""Drives a running `mail --scene wide` only through `mailctl actions`.

Run inside its own session bus:  dbus-run-session -- python3 automation_e2e.py BUILD_DIR
It lists the tree, opens a message, archives it, starts a purge and cancels it,
checking each effect in the next listing, and that bad input is refused while
the window keeps running.
"""
import json
import os
import subprocess
import sys
import time

from scene_process import start_scene

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
MAIL = os.path.join(BUILD, "mail")
MAILCTL = os.path.join(BUILD, "mailctl")


def ctl(*args, expect_ok=True):
    done = subprocess.run([MAILCTL, "actions", *args], capture_output=True, text=True, timeout=30)
    if expect_ok and done.returncode != 0:
        raise AssertionError(f"mailctl actions {' '.join(args)} failed: {done.stderr.strip()}")
    if not expect_ok and done.returncode == 0:
        raise AssertionError(f"mailctl actions {' '.join(args)} should have failed: {done.stdout}")
    return done


def listing():
    return json.loads(ctl("list").stdout)


def find(resource, rid):
    if resource["id"] == rid:
        return resource
    for child in resource.get("children", []):
        found = find(child, rid)
        if found:
            return found
    return None


def messages_under(resource):
    out = []
    for child in resource.get("children", []):
        if child["kind"] == "mail.message":
            out.append(child)
        out.extend(messages_under(child))
    return out


def action(resource, aid):
    return next(a for a in resource["actions"] if a["id"] == aid)


def outcome(done):
    return json.loads(done.stdout.strip().splitlines()[-1])


def main():
    window = start_scene(MAIL, "wide", prefix="mail-e2e-")
    try:
        deadline = time.time() + 20
        while subprocess.run([MAILCTL, "actions", "list"], capture_output=True).returncode != 0:
            if time.time() > deadline or window.poll() is not None:
                raise AssertionError("Mail did not appear on the session bus")
            time.sleep(0.2)

        # 1. The tree: the mailbox, its accounts and folders, the inbox's messages.
        tree = listing()[0]
        assert tree["id"] == "mail.mailbox", tree["id"]
        inbox = find(tree, "mail.folder:inbox")
        unread = [m for m in messages_under(inbox) if action(m, "read")["label"] == "Mark read"]
        assert unread, "the sample inbox has an unread message"
        target = unread[0]["id"]
        assert action(find(tree, target), "delete")["destructive"]

        # 2. Open marks it read.
        assert outcome(ctl("invoke", target, "open"))["outcome"] == "completed"
        assert action(find(listing()[0], target), "read")["label"] == "Mark unread"

        # 3. Archive offers an undo for a few seconds: the toast's Undo,
        # reached over the bus, brings the message back, once.
        assert outcome(ctl("invoke", target, "archive"))["outcome"] == "completed"
        ctl("semantic", "mail.toast:undo", "activate")
        assert find(find(listing()[0], "mail.folder:inbox"), target) is not None
        ctl("semantic", "mail.toast:undo", "activate", expect_ok=False)

        # Archive moves it out of the inbox and into Archive.
        assert outcome(ctl("invoke", target, "archive"))["outcome"] == "completed"
        tree = listing()[0]
        assert find(find(tree, "mail.folder:inbox"), target) is None
        ctl("invoke", "mail.folder:archive", "open")
        assert find(find(listing()[0], "mail.folder:archive"), target) is not None

        # 4. Move to Trash, then a purge waits for the window and is cancelled.
        assert outcome(ctl("invoke", target, "delete"))["outcome"] == "completed"
        ctl("invoke", "mail.folder:trash", "open")
        trash = find(listing()[0], "mail.folder:trash")
        assert action(find(trash, target), "delete")["label"] == "Delete permanently"
        pending = outcome(ctl("invoke", "mail.mailbox", "purge-trashed-messages",
                              json.dumps({"ids": [target[len("mail.message:"):]]})))
        assert pending["outcome"] == "pending", pending
        # Nobody but the person at the window confirms a permanent deletion.
        ctl("semantic", "mail.bulk-purge:confirm", "activate", expect_ok=False)
        ctl("semantic", "mail.bulk-purge:cancel", "activate")
        cancelled = ctl("take", pending["invocation"], expect_ok=False)
        assert outcome(cancelled)["code"] == "mail.purge_cancelled", cancelled.stdout
        assert find(find(listing()[0], "mail.folder:trash"), target) is not None

        # 5. Search on server is offered on the mailbox; the scene reaches no
        # server, so it is refused with a reason rather than left hanging.
        search = action(listing()[0], "search-on-server")
        assert search["label"] == "Search on server", search
        refused = ctl("invoke", "mail.mailbox", "search-on-server",
                      json.dumps({"query": "roadmap"}), expect_ok=False)
        assert "No connected mail account" in refused.stderr, refused.stderr

        # 6. Bad input is refused with a reason and changes nothing.
        too_many = json.dumps({"ids": ["a"] * 257})
        deep = "[" * 5000 + "]" * 5000
        for args in (
            ("invoke", "mail.mailbox", "archive-messages", too_many),
            ("invoke", "mail.mailbox", "archive-messages", "{not json"),
            ("invoke", "mail.mailbox", "archive-messages", deep),
            ("invoke", "mail.mailbox", "archive-messages", json.dumps({"ids": ["x" * 129]})),
            ("invoke", "mail.message:00000000-0000-0000-0000-000000000001", "open"),
            ("invoke", "mail.mailbox", "no-such-action"),
            ("show", "mail.nothing"),
            ("semantic", "mail.bulk:toggle", "increment"),
            ("semantic", "mail.message:" + "z" * 1000, "activate"),
        ):
            done = ctl(*args, expect_ok=False)
            assert done.stderr.strip(), f"{args[:3]} gave no reason"
        for _ in range(50):  # a burst of calls is answered, not queued up forever
            ctl("semantic", "nothing:here", "activate", expect_ok=False)
        assert find(find(listing()[0], "mail.folder:trash"), target) is not None
        assert window.poll() is None, "Mail ended while being driven"
    finally:
        window.terminate()
        try:
            window.wait(timeout=10)
        except subprocess.TimeoutExpired:
            window.kill()

    # 7. Server folders without a role: a window whose account lists some.
    move_into_server_folders()

    # 8. Without a running Mail, mailctl says so and fails.
    gone = ctl("list", expect_ok=False)
    assert "no running Mail" in gone.stderr, gone.stderr
    print("automation end-to-end: ok")


def wait_for_bus(window):
    deadline = time.time() + 20
    while subprocess.run([MAILCTL, "actions", "list"], capture_output=True).returncode != 0:
        if time.time() > deadline or window.poll() is not None:
            raise AssertionError("Mail did not appear on the session bus")
        time.sleep(0.2)


def move_into_server_folders():
    """Each message offers a move into each selectable folder of its account's
    listing, never into a parent that holds no mail; the move takes it out of
    the inbox, and a conversation moves whole."""
    window = start_scene(MAIL, "context_menu_move", prefix="mail-e2e-move-")
    try:
        wait_for_bus(window)
        inbox = find(listing()[0], "mail.folder:inbox")
        messages = messages_under(inbox)
        assert messages, "the sample inbox has messages"
        offered = [a["id"] for a in messages[0]["actions"] if a["id"].startswith("move-to:")]
        assert "move-to:mailbox:Projects/2026" in offered, offered
        assert "move-to:mailbox:Clients" not in offered, offered  # holds only folders
        assert action(messages[0], "move-to:mailbox:Projects/2026")["label"] == \
            "Move to Projects / 2026"
        target = messages[0]["id"]
        done = outcome(ctl("invoke", target, "move-to:mailbox:Projects/2026"))
        assert done["outcome"] == "completed", done
        assert find(find(listing()[0], "mail.folder:inbox"), target) is None
        moved = find(listing()[0], target)
        assert moved is None or all(a["id"] != "move-to:mailbox:Projects/2026"
                                    for a in moved["actions"]), "still offered where it is"
        # A conversation of several messages moves in one change.
        threads = [t for t in find(listing()[0], "mail.folder:inbox")["children"]
                   if t["kind"] == "mail.thread" and len(t["children"]) > 1]
        assert threads, "the sample inbox has a conversation"
        members = [m["id"] for m in threads[0]["children"]]
        done = outcome(ctl("invoke", threads[0]["id"], "move-to:mailbox:Receipts"))
        assert done["outcome"] == "completed", done
        inbox = find(listing()[0], "mail.folder:inbox")
        assert all(find(inbox, m) is None for m in members), "part of it stayed"
        ctl("invoke", target, "move-to:mailbox:Nowhere", expect_ok=False)
        assert window.poll() is None, "Mail ended while being driven"
    finally:
        window.terminate()
        try:
            window.wait(timeout=10)
        except subprocess.TimeoutExpired:
            window.kill()


if __name__ == "__main__":
    main()
