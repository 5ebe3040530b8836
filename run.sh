#!/usr/bin/env bash
# Installs what is missing, builds Amber and runs it on samples/.
#   ./run.sh          the sample programs (samples/*.cg) on samples/image.bmp
#   ./run.sh NAME     the gallery program samples/gallery/NAME/, copied beside
#                     the picture into a scratch folder (build/run-NAME/)
# With a display Amber opens its window; edit the .cg files while it runs.
# Without one it renders offscreen for a while and saves the last frame.
set -euo pipefail
cd "$(dirname "$0")"
root=$PWD
. scripts/packages.sh
amber_ensure_packages

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAMBER_BENCH=OFF >/dev/null
cmake --build build --target amber -j"${AMBER_JOBS:-$(nproc)}"

program_dir=$root/samples
if [ $# -ge 1 ]; then
  # The gallery: each program in its own folder, run beside a copy of the picture.
  gallery=$root/samples/gallery/$1
  if [ ! -d "$gallery" ]; then
    echo "No gallery program '$1'. There are:"
    find "$root/samples/gallery" -mindepth 1 -maxdepth 1 -type d -printf '  %f\n' | sort
    exit 2
  fi
  program_dir=$root/build/run-$1
  rm -rf "$program_dir"
  mkdir -p "$program_dir"
  cp "$root/samples/image.bmp" "$program_dir/"
  # A gallery folder holds the programs it changes; the samples give the rest.
  cp "$root/samples/vertex_shader.cg" "$root/samples/pixel_shader.cg" "$program_dir/"
  cp "$gallery"/* "$program_dir/"
  echo "Running gallery program '$1' in $program_dir (edit its .cg files there)"
fi

status=0
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ] || [ -n "${SDL_VIDEODRIVER:-}" ]; then
  (cd "$program_dir" && exec "$root/build/code/amber") || status=$?
else
  capture=${AMBER_CAPTURE:-$root/build/amber-capture.png}
  frames=${AMBER_FRAMES:-300}
  echo "No display: rendering $frames frames offscreen."
  (cd "$program_dir" && SDL_VIDEODRIVER=offscreen AMBER_FRAMES=$frames AMBER_CAPTURE=$capture \
    exec "$root/build/code/amber") || status=$?
  if [ -f "$capture" ]; then
    echo "The last frame is in $capture"
  else
    echo "No picture was written to $capture"
  fi
fi
case $status in
  0) ;;
  3) echo "Amber ended at a failed check (Abort): exit status 3" ;;
  5) echo "Amber could not make its window: exit status 5 (0x80004005 on Windows)" ;;
  *) echo "Amber ended with exit status $status" ;;
esac
exit $status
