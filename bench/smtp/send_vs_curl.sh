#!/usr/bin/env bash
# Sends a message with a 10 MB attachment to the SMTP peer three times with our
# client (build + submit) and three times with curl (submit of the same bytes),
# and prints the medians, their ratio and our peak memory growth against the
# message size. Goals: ratio <= 1.5, growth < 4x the message size.
# Usage: bench/smtp/send_vs_curl.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
work=$(mktemp -d /tmp/mail-smtp-bench.XXXXXX)
chmod 755 "$work"
trap 'while read -r p; do kill "$p" 2>/dev/null || true; done <"$work/pids"; rm -rf "$work"' EXIT
"$root/tests/peers/smtp/start.sh" "$work" >/dev/null
# shellcheck disable=SC1091
. "$work/env"
port=$MAIL_TEST_SMTP_STARTTLS_PORT

ours=() curls=() line=""
for _ in 1 2 3; do
  line=$("$build/smtp_send_probe" "$port" "$MAIL_TEST_SMTP_CA_FILE" "$work/message.eml")
  ours+=("$(sed -E 's/^seconds=([0-9.]+).*/\1/' <<<"$line")")
done
for _ in 1 2 3; do
  start=$(date +%s.%N)
  curl -sS --ssl-reqd --cacert "$MAIL_TEST_SMTP_CA_FILE" "smtp://localhost:$port" \
    --user alice:secret --mail-from alice@example.org --mail-rcpt bob@example.org \
    --upload-file "$work/message.eml"
  curls+=("$(awk -v a="$(date +%s.%N)" -v b="$start" 'BEGIN { printf "%.3f", a - b }')")
done
median() { printf '%s\n' "$@" | sort -g | sed -n 2p; }
ours_m=$(median "${ours[@]}")
curl_m=$(median "${curls[@]}")
bytes=$(sed -E 's/.*bytes=([0-9]+) .*/\1/' <<<"$line")
growth=$(sed -E 's/.*peak_growth_bytes=([0-9]+).*/\1/' <<<"$line")
echo "message bytes:        $bytes"
echo "mail (build+submit):  ${ours_m} s (median of 3)"
echo "curl (submit only):   ${curl_m} s (median of 3)"
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo "ratio:                $(ratio "$ours_m" "$curl_m") (goal <= 1.5)"
echo "peak memory growth:   $growth bytes = $(ratio "$growth" "$bytes")x the message (goal < 4)"
