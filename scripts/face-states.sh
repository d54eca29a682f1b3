#!/usr/bin/env bash
# Renders the face in many states into one folder, for comparing two builds
# byte for byte (cmp) or for looking at: bash scripts/face-states.sh OUTDIR [BUILD]
set -euo pipefail
out="${1:?usage: face-states.sh OUTDIR [BUILD]}"
build="${2:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build}"
snap="$build/bin/pelorbank-snapshot"
mkdir -p "$out"

# name, then the snapshot's arguments
states=(
    "idle-s1|--scale 1"
    "idle-s0.75|--scale 0.75"
    "music-s0.75|--scale 0.75 --play music --seconds 6 drive=6"
    "music-s1|--scale 1 --play music --seconds 6 drive=8"
    "music-s1.5|--scale 1.5 --play music --seconds 6 drive=8"
    "music-s2|--scale 2 --play music --seconds 6 drive=8"
    "panel-s1|--scale 1 --panel --play music --seconds 4 drive=4"
    "panel-s2|--scale 2 --panel --play music --seconds 4 drive=4"
    "learn-s1|--scale 1 --learn --play music --seconds 6"
    "learn-s2|--scale 2 --learn --play music --seconds 6"
    "bypass-s1|--scale 1 --play music --seconds 4 drive=8 bypass=1"
    "delta-s1|--scale 1 --play music --seconds 4 drive=10 listen=Delta"
    "unity-s2|--scale 2 --play music --seconds 4 drive=10 listen=Unity"
    "codec-s1|--scale 1 --play music --seconds 4 drive=6 listen=Codec codec_margin_auto=1"
    "clear-s1|--scale 1 --play music --seconds 4 drive=8 style=Clear"
    "punch-s2|--scale 2 --play music --seconds 4 drive=12 style=Punch"
    "dense-s1.5|--scale 1.5 --play music --seconds 4 drive=12 style=Dense"
    "live-s1|--scale 1 --play music --seconds 4 drive=8 quality=Live"
    "tone-s2|--scale 2 --play tone --seconds 3 ceiling=-3 target_kind=PLR"
    "hot-s1|--scale 1 --play music --seconds 8 drive=24 ceiling=-0.1 release=90 attack=5 link=0"
)
for entry in "${states[@]}"; do
    name="${entry%%|*}"
    # shellcheck disable=SC2086
    "$snap" "$out/$name.png" ${entry#*|} > /dev/null
done
echo "face-states: ${#states[@]} states in $out"
