# Shared by the real-window tests: a scratch folder, failure counting, a
# private Xvfb on a free display, and waiting for the viewer's window and exit.
# Sourced after `set -u`; a test may start more processes and record them in
# wm_pid for the clean-up.
work=$(mktemp -d)
cleanup() {
  for pid in ${wm_pid:-} ${xvfb_pid:-}; do kill "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Xvfb picks a free display itself and tells us which.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
exec 3>&-
[ -s "$work/display" ] || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
unset SDL_VIDEODRIVER WAYLAND_DISPLAY

find_window() {
  for _ in $(seq 200); do
    ids=$(xdotool search --onlyvisible --name '^Amber Quad Shader Viewer\.\.\.\.$' 2>/dev/null)
    [ -n "$ids" ] && { echo "$ids"; return 0; }
    sleep 0.1
  done
  return 1
}

# Waits up to $2 tenths of a second for the viewer to end; sets $status.
wait_exit() {
  status=timeout
  for _ in $(seq "$2"); do
    if ! kill -0 "$1" 2>/dev/null; then
      wait "$1"
      status=$?
      return
    fi
    sleep 0.1
  done
}
