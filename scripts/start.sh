#!/usr/bin/env bash
# Sets up, builds, installs the VST3 bundle where DAWs look for it and starts
# the standalone program.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# The program opens a window; without a display it could only fail once the
# set-up and the build are done.
if [ -z "${DISPLAY:-}" ]; then
    echo "start.sh: no display for the program's window: DISPLAY is not set (run it in a desktop session or under xvfb-run; bash scripts/build.sh builds without starting)" >&2
    exit 1
fi

bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" --target Pelorbank_Standalone Pelorbank_VST3

bundle="$root/build/formats/Pelorbank_artefacts/Release/VST3/Pelorbank Limiter.vst3"
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Pelorbank Limiter.vst3"
cp -R "$bundle" "$HOME/.vst3/"
echo "installed $HOME/.vst3/Pelorbank Limiter.vst3"

exec "$root/build/formats/Pelorbank_artefacts/Release/Standalone/Pelorbank Limiter" "$@"
