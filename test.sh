#!/usr/bin/env bash
# Installs what the tests need, starts the test services (every script in scripts/services: database
# servers, print spooler, label printer application), builds Tagmill twice (release, and with
# AddressSanitizer + UndefinedBehaviorSanitizer) and runs every test in both builds; the release build
# is also checked with clang-tidy, and its Debian package is built, checked, installed and removed again.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps --test

# Every test service is the run's own (its own scheduler, database server, folders and socket), found
# through this file; nothing of the machine's own services is changed, and runs at once do not meet.
services_env="$(mktemp /tmp/tagmill-services.XXXXXX)"
services=(scripts/services/*)
stop_services() {
    for s in "${services[@]}"; do [ -x "$s" ] && "$s" stop "$services_env" || true; done
    rm -f "$services_env"
}
trap stop_services EXIT
for s in "${services[@]}"; do
    [ -x "$s" ] || continue
    echo "Starting test service: $(basename "$s")"
    "$s" start "$services_env"
done
# shellcheck disable=SC1090
source "$services_env"

jobs="$(nproc)"
for preset in default asan; do
    echo "=== build: $preset ==="
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
    echo "=== tests: $preset ==="
    ctest --preset "$preset" -j "$jobs"
    if [ "$preset" = default ]; then
        echo "=== package: $preset ==="
        ./scripts/check-package "$preset"
        echo "=== clang-tidy ==="
        ./scripts/tidy build/default
    fi
done
