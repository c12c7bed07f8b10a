#!/bin/sh
# One virtual X display and one Wine server for all the Windows tests of a
# build tree, started before they run and stopped after them (ctest fixture,
# see tests/CMakeLists.txt). cmake/wine-run.sh points Wine at them.
#
# One display for the whole run, not one per test: the tests share the
# prefix's wineserver, whose desktop process stays on the display it was
# started on, so a per-test display that goes away would take the desktop of
# every later test with it.
#
# One server for the whole run, kept with -p: Debian's wineserver wrapper
# starts the server with -p0, so it shuts down the moment its last program
# ends, and between two tests the next test's program may connect while it
# does. One that has connected but is not yet taken in when the server closes
# its socket dies before any of its code runs ("wine client error:0: recvmsg:
# Connection reset by peer"); one that comes a moment later waits for the old
# server to go. Wine's own background programs (services, the desktop) are
# started here as well, on the display, once the server is up.
#
# Both actions end every Wine process of the prefix first (wineserver -k), so
# no desktop process is left on a display that is gone.
#
# Usage: wine-display.sh start|stop STATE_DIR   (WINEPREFIX in the environment)
set -eu
action=$1
state=$2
export WINEDEBUG="${WINEDEBUG:--all}"

stop_display() {
  wineserver -k 2>/dev/null || true
  # Only our own server: its number may since have gone to someone else's.
  if [ -s "$state/pid" ]; then
    pid=$(cat "$state/pid")
    if [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = Xvfb ]; then kill "$pid" 2>/dev/null || true; fi
  fi
  rm -f "$state/display" "$state/pid"
}

case $action in
  start)
    stop_display
    mkdir -p "$state"
    : >"$state/display.new"
    # Xvfb picks a free display number itself and writes it once it accepts
    # connections; detached, so that ctest does not wait for it.
    # TARNVAULT_DISPLAY_SIZE (WIDTHxHEIGHT) gives a larger screen, for
    # pictures of windows at a high DPI.
    setsid Xvfb -displayfd 3 -screen 0 "${TARNVAULT_DISPLAY_SIZE:-1280x1024}x24" -nolisten tcp \
      </dev/null >"$state/xvfb.log" 2>&1 3>"$state/display.new" &
    # Without job control this job leads no process group, so setsid does
    # not fork: it becomes Xvfb, and $! is the server.
    echo $! >"$state/pid"
    tries=0
    until [ -s "$state/display.new" ]; do
      tries=$((tries + 1))
      if [ "$tries" -gt 100 ]; then
        echo "Xvfb did not start:" >&2
        cat "$state/xvfb.log" >&2
        exit 1
      fi
      sleep 0.1
    done
    number=$(tr -d ' \n' <"$state/display.new")
    rm -f "$state/display.new"
    echo "$number" >"$state/display"
    echo "virtual display :$(cat "$state/display")"
    # The server and Wine's background programs keep the standard error they
    # were started with open for as long as they run: a file, not ctest's
    # pipe, or ctest would wait for them to end.
    if ! { wineserver -p &&
           TARNVAULT_DISPLAY_FILE="$state/display" "$(dirname "$0")/wine-run.sh" cmd /c exit
         } </dev/null >"$state/wine.log" 2>&1; then
      echo "the Wine server did not start:" >&2
      cat "$state/wine.log" >&2
      exit 1
    fi
    echo "wine server for $WINEPREFIX"
    ;;
  stop)
    stop_display
    ;;
  *)
    echo "usage: $0 start|stop STATE_DIR" >&2
    exit 2
    ;;
esac
