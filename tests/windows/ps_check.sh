#!/usr/bin/env bash
# Static checks of the PowerShell install script (there is no PowerShell here to run it): the
# checker first proves on faults.ps1 that it finds each kind of fault, then checks the scripts.
#   tests/windows/ps_check.sh browser/install.ps1
set -euo pipefail
here=$(cd "$(dirname "$0")/ps_check" && pwd)
work=${PS_CHECK_DIR:-$here/../../../build/ps-check}
mkdir -p "$work"
cp "$here/package.json" "$here/check.cjs" "$work/"
if [ ! -d "$work/node_modules/tree-sitter-powershell" ] || [ ! -d "$work/node_modules/web-tree-sitter" ]; then
  for try in 1 2 3; do  # the registry may drop a connection now and then
    (cd "$work" && npm install --no-audit --no-fund --no-package-lock --ignore-scripts --loglevel=error >/dev/null) && break
    [ $try = 3 ] && { echo "ps_check: npm install failed" >&2; exit 1; }
    sleep 5
  done
fi
node "$work/check.cjs" --expect "$here/faults.ps1"
node "$work/check.cjs" "$@"
echo "PowerShell checks passed: $*"
