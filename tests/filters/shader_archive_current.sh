#!/usr/bin/env bash
# The built-in shader archive kept in the source is what the shader sources
# assemble to today: scripts/make-shaders.sh run again gives the same file.
#   shader_archive_current.sh SOURCE_DIR
set -euo pipefail
root=$1
out=$(mktemp --suffix=.cpp)
trap 'rm -f "$out"' EXIT
timeout 120 bash "$root/scripts/make-shaders.sh" "$out"
if ! cmp -s "$out" "$root/quill/graphics/shader_archive_data.cpp"; then
  echo "quill/graphics/shader_archive_data.cpp is out of date: run scripts/make-shaders.sh" >&2
  exit 1
fi
echo "shader archive up to date"
