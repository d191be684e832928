#!/usr/bin/env bash
# Runs the benchmark against the given xsd2cwmp binary (default: build/xsd2cwmp), over RUNS
# alternating rounds (default 41), and against a REFERENCE binary when one is given.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
exec python3 "$here/run.py" "${1:-$here/../build/xsd2cwmp}" "${2:-41}" ${3:+"$3"}
