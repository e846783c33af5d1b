#!/usr/bin/env bash
# A person's input on the main window, through xdotool on a private Xvfb screen: typing
# into the link edit, the wheel over the column, the title bar's maximize, minimize and
# close buttons, in English and in Persian (whose buttons stand at the left). A
# screenshot after each step goes to the output folder, for a person to look at.
#   window_input.sh HARNESS PREFIX OUTPUT
set -u
harness=$1 prefix=$2 out=$3
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
export WINEPREFIX=$prefix WINEDEBUG=-all
mkdir -p "$out"
rm -f "$out"/*.png "$out"/state.txt
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

xvfb_pid=""
for n in $(seq 190 289); do
  [ -e "/tmp/.X$n-lock" ] && continue
  Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 50); do [ -S "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
  if kill -0 "$xvfb_pid" 2>/dev/null; then export DISPLAY=":$n"; break; fi
  xvfb_pid=""
done
[ -n "$xvfb_pid" ] || { echo "no free display"; exit 1; }
# The prefix is this test's own: Wine's desktop and tray of an earlier run belong to a
# screen that is gone, so they go first, and everything goes at the end; after a passing
# run the prefix too (about 700 MB, made again by the next run).
wineserver -k 2>/dev/null
finish() {
  wineserver -k 2>/dev/null
  kill "$xvfb_pid" 2>/dev/null
  [ "$failures" -eq 0 ] && rm -rf "$prefix"
}
trap finish EXIT

# A prefix of its own, whose windows Wine manages itself: with no window manager on the
# screen, a maximize that waits for one would never reach the X window.
"$(dirname "$0")/../../../scripts/wine-run" "$prefix" \
  reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null

# Every xdotool call is bounded: a stuck one fails the step instead of the whole test.
xdo() { timeout 20 xdotool "$@" || fail "xdotool $1 did not finish"; }
# The colour name of one pixel of a screenshot.
pixel() { convert "$out/$1.png" -format "%[pixel:p{$2,$3}]" info: 2>/dev/null; }
state() { sed -n "s/^$1=//p" "$out/state.txt" 2>/dev/null; }
# Waits up to 10 s for state KEY to read VALUE.
expect_state() {
  for _ in $(seq 50); do [ "$(state "$1")" = "$2" ] && return 0; sleep 0.2; done
  fail "$3: $1 is '$(state "$1")', not '$2'"
}
# Waits up to 20 s for the process to end.
wait_exit() {
  for _ in $(seq 100); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.2; done
  return 1
}
shot() { sleep 0.5; import -window root "$out/$1.png"; echo "$1: link edit at $(state edit)"; }

run_language() {
  local lang=$1
  rm -f "$out/state.txt"
  "$wine" "$harness" "$lang" "Z:${out//\//\\}" &
  local pid=$!
  local window=""
  for _ in $(seq 100); do
    window=$(xdotool search --onlyvisible --name '^Orvanta VPN$' 2>/dev/null | head -n 1)
    [ -n "$window" ] && [ -f "$out/state.txt" ] && break
    sleep 0.3
  done
  [ -n "$window" ] || { fail "$lang: no window"; kill "$pid"; return; }
  eval "$(xdotool getwindowgeometry --shell "$window")"
  local left=$X top=$Y width=$WIDTH
  # The buttons' centres from the trailing edge: close 23, maximize 69, minimize 115 DIPs.
  local close_x=$((left + width - 23)) maximize_x=$((left + width - 69)) minimize_x=$((left + width - 115))
  if [ "$lang" = fa ]; then
    close_x=$((left + 23)) maximize_x=$((left + 69)) minimize_x=$((left + 115))
  fi
  shot "$lang-1-add-screen"
  local first_edit
  first_edit=$(state edit)

  # The link edit has the focus as soon as the Add screen shows it.
  xdo type --delay 30 'vless://user@example.com:443#Test'
  expect_state link 'vless://user@example.com:443#Test' "$lang typing"
  shot "$lang-2-typed"

  xdo mousemove $((left + width / 2)) $((top + 400)) click 5 click 5 click 4
  expect_state wheel 1 "$lang wheel"
  shot "$lang-3-wheel"

  xdo mousemove "$maximize_x" $((top + 20)) sleep 0.3 click 1
  expect_state maximized 1 "$lang maximize"
  shot "$lang-4-maximized"
  maximized_edit[$lang]=$(state edit)
  eval "$(xdotool getwindowgeometry --shell "$window")"
  [ "$WIDTH" -gt "$width" ] || fail "$lang: maximized width $WIDTH"
  echo "$lang maximized: window at $X,$Y, $WIDTH x $HEIGHT"
  # Maximized, the buttons stand at the edge of the larger window.
  if [ "$lang" = fa ]; then xdo mousemove $((X + 69)) $((Y + 20)) sleep 0.3 click 1
  else xdo mousemove $((X + WIDTH - 69)) $((Y + 20)) sleep 0.3 click 1; fi
  expect_state maximized 0 "$lang restore"
  shot "$lang-5-restored"
  [ "$(state edit)" = "$first_edit" ] || fail "$lang: the link edit did not come back to $first_edit"

  if [ "$lang" = fa ]; then
    xdo mousemove "$minimize_x" $((top + 20)) sleep 0.3 click 1
    expect_state minimized 1 "$lang minimize"
    shot "$lang-6-minimized"
    "$wine" taskkill /f /im "$(basename "$harness")" >/dev/null 2>&1
    wait_exit "$pid" || { fail "$lang: the harness did not end"; kill "$pid"; }
  else
    # One right click on Wine's tray icon opens the menu once: Escape leaves none open.
    xdo mousemove 13 31 sleep 0.5 mousedown 3 sleep 0.2 mouseup 3
    shot "$lang-7-tray-menu"
    [ "$(pixel "$lang-7-tray-menu" 145 60)" = "srgb(255,255,255)" ] || fail "$lang: no tray menu"
    xdo key Escape
    shot "$lang-8-menu-dismissed"
    [ "$(pixel "$lang-8-menu-dismissed" 145 60)" = "srgb(0,0,0)" ] || fail "$lang: a menu is still open"
    xdo mousemove "$close_x" $((top + 20)) sleep 0.3 click 1
    if ! wait_exit "$pid"; then
      fail "$lang: close did not quit"
      kill "$pid"
    else
      wait "$pid" || fail "$lang: the harness ended with $?"
    fi
    shot "$lang-6-closed"
  fi
}

declare -A maximized_edit
run_language en
run_language fa
# The edit of the right-to-left frame is the left-to-right one mirrored about the width.
IFS=', x' read -r en_left _ en_right _ _ en_width _ <<<"${maximized_edit[en]:-}"
IFS=', x' read -r fa_left _ fa_right _ <<<"${maximized_edit[fa]:-}"
if [ -z "${en_width:-}" ] || [ "$fa_left" != $((en_width - en_right)) ] ||
   [ "$fa_right" != $((en_width - en_left)) ]; then
  fail "the Persian edit ${maximized_edit[fa]:-} is not the English ${maximized_edit[en]:-} mirrored"
fi
echo "screenshots: $out"
[ "$failures" -eq 0 ]
