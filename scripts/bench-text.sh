#!/usr/bin/env bash
# Runs the text benchmark (see bench-drawing.sh). Optional argument: seconds per measurement.
exec "$(dirname "$0")/bench-drawing.sh" text "$@"
