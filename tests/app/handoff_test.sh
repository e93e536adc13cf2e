#!/usr/bin/env bash
# A second `mail` with a mailto: URI hands it to the running window over the
# session bus and ends at once; without a running window it would open its own.
# The URI must not cost the person what they were typing: text typed into an
# open compose panel is still there afterwards, as the stored draft.
# Usage: handoff_test.sh path/to/mail path/to/mailctl   (run inside dbus-run-session)
set -euo pipefail
mail=$1
mailctl=$2
home=$(mktemp -d)
trap 'kill "$first" 2>/dev/null || true; wait "$first" 2>/dev/null || true; rm -rf "$home"' EXIT
export HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR=$home/run
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

"$mail" >"$home/first.log" 2>&1 &
first=$!
for _ in $(seq 100); do
  "$mailctl" actions list >/dev/null 2>&1 && break
  sleep 0.1
done

# The person opens a new message and types a subject and a body.
typed="Typed before the handoff"
"$mailctl" actions invoke mail.mailbox compose >/dev/null
"$mailctl" actions semantic mail.compose:subject set-value "$typed" >/dev/null
"$mailctl" actions semantic mail.compose:body set-value "Half a thought" >/dev/null

start=$(date +%s)
timeout 20 "$mail" 'mailto:a@example.com?subject=Hi%20there&body=x' >"$home/second.log" 2>&1
[ $(( $(date +%s) - start )) -lt 10 ] || { echo "the second instance did not end promptly"; exit 1; }
grep -q 'launch handed over' "$home/first.log" || {
  echo "the running window never received the URI"; cat "$home/first.log" "$home/second.log"; exit 1; }
grep -q 'window shown' "$home/second.log" && { echo "the second instance opened a window"; exit 1; }

# The typed message is the stored draft now, listed in Drafts under its subject.
"$mailctl" actions invoke mail.folder:drafts open >/dev/null
"$mailctl" actions list | /usr/bin/python3 -c '
import json, sys
typed = sys.argv[1]
def labels(resource):
    yield resource.get("label", "")
    for child in resource.get("children", []):
        yield from labels(child)
drafts = [r for r in json.load(sys.stdin)[0]["children"] if r["id"] == "mail.folder:drafts"]
assert drafts, "no Drafts folder in the resource tree"
found = list(labels(drafts[0]))
assert typed in found, f"the typed message is gone from Drafts: {found}"
' "$typed" || { echo "the mailto: URI replaced the typed message"; cat "$home/first.log"; exit 1; }
echo "handed over, typed message kept"
