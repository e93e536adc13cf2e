#!/usr/bin/env bash
# Installs what is missing, builds, and starts Mail with the given options
# (for example: ./run.sh --scene wide, or ./run.sh --scene wide --screenshot wide.png).
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh run >&2
scripts/build.sh >&2
exec build/mail "$@"
