#!/usr/bin/env bash
# Runs the benchmark against the given xsd2cwmp binary (default: build/xsd2cwmp).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
exec python3 "$here/run.py" "${1:-$here/../build/xsd2cwmp}" "${2:-7}"
