#!/usr/bin/env bash
# Runs the loading benchmark (see bench-drawing.sh). Optional argument: rounds.
exec "$(dirname "$0")/bench-drawing.sh" loading "$@"
