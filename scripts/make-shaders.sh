#!/usr/bin/env bash
# Rebuilds quill/graphics/shader_archive_data.cpp, the built-in shader archive,
# from the shader sources in quill/graphics/shaders/ (run after changing one):
#   scripts/make-shaders.sh [OUTPUT.cpp]
# The assembler is tools/shaders/shader_tool.cpp, built here with the build
# machine's own C++ compiler.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/quill/graphics/shader_archive_data.cpp}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
${HOST_CXX:-c++} -std=c++17 -O1 -Wall -Wextra -I"$root/quill" -o "$work/shader_tool" \
  "$root/tools/shaders/shader_tool.cpp" "$root/quill/file/archive_format.cpp"
"$work/shader_tool" "$root/quill/graphics/shaders" "$out"
