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

# Xvfb picks a free display itself and tells us which.  Without -noreset it
# resets once its last client leaves, and a viewer started during the reset
# finds no display: between one case's viewer and the next there is no client.
exec 3>"$work/display"
Xvfb -displayfd 3 -noreset -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
# Runs the command until it succeeds or $1 seconds pass.  The deadlines are
# generous: a loaded machine may take many seconds to start a program or to
# let the manager act, and a check that holds returns at once.
eventually() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

eventually 60 test -s "$work/display"
exec 3>&-
[ -s "$work/display" ] || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
unset SDL_VIDEODRIVER WAYLAND_DISPLAY

viewer_windows() {
  ids=$(xdotool search --onlyvisible --name '^Amber Quad Shader Viewer\.\.\.\.$' 2>/dev/null)
  [ -n "$ids" ]
}
find_window() { eventually 60 viewer_windows && echo "$ids"; }

# Waits up to $2 seconds for the viewer to end; sets $status.
gone() { ! kill -0 "$1" 2>/dev/null; }
wait_exit() {
  status=timeout
  if eventually "$2" gone "$1"; then
    wait "$1"
    status=$?
  fi
}

# Focuses a window; xdotool's --sync would wait for ever when the focus
# never arrives.
focus_window() { timeout 10 xdotool windowfocus --sync "$1" 2>/dev/null || xdotool windowfocus "$1"; }
