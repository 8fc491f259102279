#!/usr/bin/env bash
# Installs what is missing, builds Tagmill and starts it. The first start creates the settings folder
# (~/.config/tdx_ini3) from the default files, which point at the bundled sample database.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps
cmake --preset default >/dev/null
cmake --build --preset default --target tagmill
exec ./build/default/tagmill "$@"
