#!/usr/bin/env bash
# Runs the filters benchmark (see bench-drawing.sh). Optional argument: rounds.
exec "$(dirname "$0")/bench-drawing.sh" filters "${1:-5}"
