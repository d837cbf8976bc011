#!/usr/bin/env bash
# Runs the page tests with node's test runner against Debian's Chromium, on a Node.js of 20.10 or newer
# (../node/node.sh). Installs the npm packages from the lock file the first time (never a browser:
# playwright-core brings none).
set -euo pipefail
cd "$(dirname "$0")"
node=$(bash ../node/node.sh web)
if [[ ! -d node_modules/playwright-core ]]; then
  bash ../node/npm-ci.sh . web playwright-core
fi
exec "$node" --test ./*.test.mjs
