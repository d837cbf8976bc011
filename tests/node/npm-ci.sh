#!/usr/bin/env bash
# Installs a folder's npm packages from its lock file for a test suite's first run. Asks the registry
# once, without retries, beforehand: a machine that can't reach it learns so at once, in one line,
# rather than after npm's minute of retries.
# Usage: npm-ci.sh FOLDER SUITE WHAT (SUITE and WHAT, the packages wanted, name them in the message)
set -euo pipefail
folder=$1 suite=$2 what=$3
if ! answer=$(npm ping --fetch-retries=0 --fetch-timeout=20000 2>&1); then
  registry=$(grep -o 'PING [^ ]*' <<<"$answer" | head -n 1 | cut -d' ' -f2 || true)
  echo "$suite: the npm registry ($registry) can't be reached; the first run installs $what from it" >&2
  exit 1
fi
cd "$folder"
npm ci --no-audit --no-fund --loglevel=error
