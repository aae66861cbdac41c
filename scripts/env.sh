# Shared locations for the set-up, build, run and test scripts.
QUILL_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
QUILL_CACHE=${QUILL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quill}
QUILL_WINEPREFIX=${QUILL_WINEPREFIX:-$QUILL_CACHE/wineprefix64}
QUILL_WINE=/usr/lib/wine/wine64
QUILL_WINESERVER=/usr/lib/wine/wineserver
QUILL_BUILD=${QUILL_BUILD:-$QUILL_ROOT/build}
export QUILL_ROOT QUILL_CACHE QUILL_WINEPREFIX QUILL_WINE QUILL_WINESERVER QUILL_BUILD

# The ALSA file sink that stands in for a sound card: writes DIR/asound.conf,
# which sends everything played to DIR/sound.raw, and prints the
# ALSA_CONFIG_PATH that selects it.
quill_sound_sink() {
  printf 'pcm.!default { type file; slave.pcm "null"; file "%s/sound.raw"; format "raw" }\n' "$1" >"$1/asound.conf"
  echo "/usr/share/alsa/alsa.conf:$1/asound.conf"
}
