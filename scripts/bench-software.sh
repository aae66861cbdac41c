#!/usr/bin/env bash
# Runs the software renderer benchmark (see bench-drawing.sh). Optional argument: seconds per measurement.
exec "$(dirname "$0")/bench-drawing.sh" software "$@"
