#!/usr/bin/env bash
# Runs the page tests with node's test runner against Debian's Chromium. Installs the npm packages
# from the lock file the first time (never a browser: playwright-core brings none).
set -euo pipefail
cd "$(dirname "$0")"
if [[ ! -d node_modules/playwright-core ]]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
exec node --test ./*.test.mjs
