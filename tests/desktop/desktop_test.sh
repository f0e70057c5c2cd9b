#!/usr/bin/env bash
# The desktop program in a real X server: starts corvale under its own Xvfb
# display, types at it with XTest (xdotool), captures the window from the X
# server and checks what it shows against the headless runner's screenshots
# of the same input, the accelerators and check marks (through the
# CORVALE_MENU_REPORT hook), a disk inserted through the file chooser, and
# the BEEP written by SDL's disk audio driver. Exits 77 (skipped) when Xvfb
# cannot start.
# Usage: desktop_test.sh CORVALE CORVALE_HEADLESS PROGRAM_FOLDER
set -uo pipefail
corvale=$(realpath "$1") headless=$(realpath "$2") program=$(realpath "$3")
xtools=$(dirname "$(realpath "$0")")/xtools.py
for tool in Xvfb xdotool import convert python3 xclip xset; do
  if ! command -v $tool >/dev/null; then echo "SKIPPED: $tool is not installed (scripts/setup installs it)"; exit 77; fi
done
work=$(mktemp -d)
export ASAN_OPTIONS=detect_leaks=0  # GTK's libraries keep their caches to the end
# A home of its own: the program's folder, GTK's recent files and every other
# file a desktop program writes go there, never into the user's.
export HOME="$work/home"
unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_STATE_HOME
mkdir -p "$HOME"
display=""
for n in $(seq 90 140); do
  [ -e /tmp/.X$n-lock ] && continue
  Xvfb :$n -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  xvfb=$!
  sleep 0.5
  if kill -0 $xvfb 2>/dev/null && DISPLAY=:$n xdotool getdisplaygeometry >/dev/null 2>&1; then display=:$n; break; fi
  kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null
done
if [ -z "$display" ]; then echo "SKIPPED: Xvfb could not start"; exit 77; fi
export DISPLAY=$display
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
passed=0 failed=0
check() {  # name condition...
  local name=$1; shift
  if "$@"; then echo "ok: $name"; passed=$((passed + 1)); else
    echo "FAILED: $name"; failed=$((failed + 1))
    [ -n "${DESKTOP_TEST_KEEP:-}" ] && import -window root "$DESKTOP_TEST_KEEP/failed$failed.png" 2>/dev/null
  fi
}

# Starts corvale on a copy of the program folder (with the options in
# start_args); sets $pid and $window.
start_args=()
start() {
  rm -rf "$work/program"; cp -r "$program" "$work/program"
  launch "$work" --dir "$work/program" "${start_args[@]}"
}
# Starts corvale in the folder given, with the arguments given.
launch() {  # cwd args...
  local cwd=$1; shift
  rm -f "$work/sound.raw" "$work/menu.txt"
  local delay=()  # SDL's disk driver sleeps this many ms a pull (its default: the pull's length, rounded down)
  [ -n "${disk_delay:-}" ] && delay=(SDL_DISKAUDIODELAY="$disk_delay")
  (cd "$cwd" && exec env SDL_AUDIODRIVER="${audio_driver:-disk}" SDL_DISKAUDIOFILE="$work/sound.raw" "${delay[@]}" \
    CORVALE_MENU_REPORT="$work/menu.txt" CORVALE_REPORT_START=1 "$corvale" "$@") >"$work/out.txt" 2>&1 &
  pid=$!
  window=""
  for _ in $(seq 100); do
    window=$(xdotool search --name "^Corvale 2.1$" 2>/dev/null | head -1)
    [ -n "$window" ] && break
    sleep 0.1
  done
  sleep 2
  xdotool windowfocus "$window" 2>/dev/null
  sleep 0.3
}
finish() {  # Alt+Q, then the exit status in $status
  xdotool key alt+q
  for _ in $(seq 50); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  if kill -0 $pid 2>/dev/null; then
    echo "corvale did not end after Alt+Q"
    kill $pid; sleep 1; kill -9 $pid 2>/dev/null
  fi
  wait $pid; status=$?
}
# The picture's client area against a headless screenshot: at most 1% of
# the pixels may differ (the cursor flashes). The area's place in the window
# comes from the report's "area X Y W H" line.
same_picture() {  # capture.png headless.png
  python3 - "$1" "$2" "$work/menu.txt" <<'PY'
import subprocess, sys
def ppm(path):
    data = subprocess.run(["convert", path, "ppm:-"], capture_output=True, check=True).stdout
    parts = data.split(b"\n", 3)
    w, h = map(int, parts[1].split()); return w, h, parts[3]
cw, ch, c = ppm(sys.argv[1]); hw, hh, h = ppm(sys.argv[2])
left, top = 0, 0
for line in open(sys.argv[3]):
    if line.startswith("area "): left, top = map(int, line.split()[1:3])
if cw < left + hw or ch < top + hh: print("capture %dx%d smaller than %dx%d at %d,%d" % (cw, ch, hw, hh, left, top)); sys.exit(1)
diff = 0
for y in range(hh):
    a = c[((top + y) * cw + left) * 3:((top + y) * cw + left + hw) * 3]; b = h[(y * hw) * 3:(y * hw + hw) * 3]
    if a != b: diff += sum(1 for i in range(0, len(a), 3) if a[i:i + 3] != b[i:i + 3])
print("pixels differing: %d of %d" % (diff, hw * hh)); sys.exit(0 if diff * 100 <= hw * hh else 1)
PY
}
# A line of the report as the program shows it now (it writes the report
# again whenever the menus or the status bar change).
reported() {  # line (a whole line, as grep -x takes it)
  grep -qx -- "$1" "$work/menu.txt" 2>/dev/null
}
# Waits up to $2 seconds (default 5) for a line of the report.
shows_status() {  # line [seconds]
  local tries=$(( ${2:-5} * 20 ))
  for _ in $(seq $tries); do reported "$1" && return 0; sleep 0.05; done
  return 1
}
# The client area's size from the report, as "WxH".
area_size() { awk '/^area / {print $4 "x" $5}' "$work/menu.txt"; }

# 1. The prompt, HELP, an accelerator's check mark, the BEEP, Alt+Q; the
# status bar's lights through the report.
(cd "$program" && "$headless" --frames 150 --screenshot "$work/prompt.png" >/dev/null 2>&1)
(cd "$program" && "$headless" --frames 250 --type 'HELP\n@100' --screenshot "$work/help.png" >/dev/null 2>&1)
start
# Waits up to 15 s for the window to show a headless screenshot's picture.
shows() {  # headless.png
  for _ in $(seq 30); do
    import -window "$window" "$work/shot.png" 2>/dev/null && same_picture "$work/shot.png" "$1" && return 0
    sleep 0.5
  done
  return 1
}
check "the window shows the monitor's prompt" shows "$work/prompt.png"
check "the status bar: CAPS LOCK lit at the start, as the machine drives it" shows_status "status caps on"
check "SHIFT LOCK out" reported "status shift off"
check "drive 0 names its disc" reported "status disc0 demo"
check "the speed at real speed" bash -c "grep -qE '^status speed (9[5-9]|10[0-9]|11[0-5])$' '$work/menu.txt'"
xdotool type --delay 100 help; xdotool key Return
check "HELP and RETURN put the command list on the screen" shows "$work/help.png"
# The BEEP, typed again (at most twice more) should a keystroke be lost. The
# machine is paced by the audio device's clock while its sound is heard, so
# the tone in the file is 1000 Hz on the file's own 48 kHz however fast or
# slow the disk driver consumes (by default it sleeps 5 ms a 5.3 ms pull, so
# it runs about 7% fast, and by more or less as the host is loaded): the pitch
# must be right within 0.5%, and any gap, drop or repeat in the stream would
# show as a wrong pitch or a broken cycle.
beep_heard() {
  python3 - "$work/sound.raw" <<'PY'
import struct, sys
d = open(sys.argv[1], "rb").read(); n = len(d) // 2; s = struct.unpack("<%dh" % n, d)
peak = max(abs(x) for x in s) if n else 0
if peak < 1000: print("silent"); sys.exit(1)
loud = [i for i in range(n) if abs(s[i]) > peak / 4]; a, b = loud[0], loud[-1]
# The middle half of the tone, each sample against the mean of the 48 around
# it (one cycle at 1 kHz), so the output stage's DC settling does not count.
q = (b - a) // 4; lo, hi = a + q, b - q
d = [s[i] - sum(s[i - 24:i + 24]) / 48 for i in range(lo, hi)]
# Rising zero crossings placed between samples: cycles over the time they span.
t = [i - 1 + -d[i - 1] / (d[i] - d[i - 1]) for i in range(1, len(d)) if d[i - 1] < 0 <= d[i]]
f = (len(t) - 1) * 48000 / (t[-1] - t[0]) if len(t) > 2 else 0
# Every cycle whole: no period more than 2% off the mean (a dropped or
# repeated block, or a gap of silence, breaks one).
periods = [t[i] - t[i - 1] for i in range(1, len(t))]
worst = max(abs(p - 48000 / f) for p in periods) / (48000 / f) if f else 1
print("tone %.2f Hz for %.2f s, worst cycle %.1f%% off" % (f, (b - a) / 48000, 100 * worst))
sys.exit(0 if abs(f - 1000) < 5 and worst < 0.02 and (b - a) / 48000 > 0.3 else 1)
PY
}
for _ in 1 2 3; do
  xdotool type --delay 100 beep; xdotool key Return; sleep 3
  beep_heard >/dev/null 2>&1 && break
done
check "SDL's disk driver got the BEEP at 1000 Hz (within 0.5%), every cycle whole" beep_heard
# CAT reads the catalogue through the 8271 at the drive's own speed: its light
# comes on while the motor runs and goes out after.
xdotool type --delay 100 cat; xdotool key Return
check "drive 0's light during the disc read" shows_status "status drive0 on"
check "and out after it" shows_status "status drive0 off"
check "drive 1's light stayed out" reported "status drive1 off"
xdotool key alt+e; sleep 0.5   # 100% Speed Cap (321) off
finish
check "Alt+Q ends the program with status 0" test "$status" -eq 0
check "Alt+E took the check mark off 100% Speed Cap" grep -qx "check 321 0" "$work/menu.txt"
check "the other check marks are as they were (Sound on)" grep -qx "check 161 1" "$work/menu.txt"

# 2. A disk image inserted through the file chooser (Alt+X) names drive 0's menu;
# and the BEEP again from a device 11% slow (256 samples every 6 ms or more):
# the machine follows it, so the pitch on its clock is still 1000 Hz.
disk_delay=6 start
for _ in 1 2 3; do
  xdotool type --delay 100 beep; xdotool key Return; sleep 3
  beep_heard >/dev/null 2>&1 && break
done
check "a slower device got the BEEP at 1000 Hz too" beep_heard
mkdir -p "$work/disks"; cp "$program/Disks/demo.ssd" "$work/disks/mygame.ssd"
# Waits for a dialog by its title and gives it the focus; sets $dialog.
dialog() {  # title
  dialog=""
  for _ in $(seq 100); do
    dialog=$(xdotool search --name "$1" 2>/dev/null | head -1)
    [ -n "$dialog" ] && break
    sleep 0.1
  done
  [ -n "$dialog" ] && xdotool windowfocus "$dialog" 2>/dev/null
  sleep 0.3
  [ -n "$dialog" ]
}
xdotool key alt+x
dialog "Insert"
xdotool key ctrl+l; sleep 0.5   # the chooser's location entry
xdotool type --delay 30 "$work/disks/mygame.ssd"; sleep 0.5; xdotool key Return; sleep 1
xdotool windowfocus "$window" 2>/dev/null; sleep 0.3
check "the inserted disk names its drive in the status bar" shows_status "status disc0 mygame"
finish
check "the inserted disk shows in the drive menu's caption" grep -qx "title 4 Drive: 0 \[mygame\]" "$work/menu.txt"
check "and the program still ended with status 0" test "$status" -eq 0

# Opens a menu with a click on its title (the menu bar's titles from System
# on, as the default font lays them out) and goes Down to its item (separators
# and greyed items are skipped); a menu opened by a click has nothing selected.
titles=(28 90 146 210 302 400 464 509 554 599)
menu() {  # menu-position downs
  xdotool mousemove --window "$window" "${titles[$1]}" 10 click 1; sleep 0.5
  for _ in $(seq "$2"); do xdotool key Down; sleep 0.1; done
  xdotool key Return; sleep 0.5
}
size() { xdotool getwindowgeometry "$window" | awk '/Geometry/ {print $2}'; }
# A pixel of the screen as "R,G,B".
pixel() {  # x y
  import -window root -crop 1x1+$1+$2 -depth 8 txt:- 2>/dev/null | awk 'NR == 2 {print $2}' | tr -d '()' | cut -d, -f1-3
}
light() { [ "$(pixel "$1" "$2" | awk -F, '{print ($1 > 150 && $2 > 150 && $3 > 150)}')" = 1 ]; }
dark() { ! light "$@"; }
# The screen's text, through Display's Copy Screen Text and the clipboard.
screen_text() {
  menu 1 12
  xclip -o -selection clipboard 2>/dev/null
}

# 2a. The steady window: MODE changes leave the window as it is; the sizes,
# named by their real sizes, marked while the window is at them; a state
# saved as "s1" is "s1.state", asked about before it is replaced, and loaded
# again; Shift let go before its key types one character; keys typed while
# paused are not typed afterwards.
start
windowed=$(size)
check "1x: the client area is 640 x 576" test "$(area_size)" = 640x576
check "and 1x is marked, as a radio item" bash -c "grep -qx 'check 133 1' '$work/menu.txt' && grep -qx 'radio 133' '$work/menu.txt'"
check "the sizes name their sizes" grep -qx "text 134 2× (1280 × 1152)" "$work/menu.txt"
xdotool type --delay 100 "mode 1"; xdotool key Return; sleep 1
check "MODE 1 leaves the window's size" test "$(size)" = "$windowed"
xdotool type --delay 100 "mode 7"; xdotool key Return; sleep 1
check "and so does MODE 7" test "$(size)" = "$windowed"
menu 1 2   # Display: 2x
sleep 1
check "2x: the client area is 1280 x 1152" test "$(area_size)" = 1280x1152
check "and 2x is marked alone" bash -c "grep -qx 'check 134 1' '$work/menu.txt' && grep -qx 'check 133 0' '$work/menu.txt' && grep -qx 'check 139 0' '$work/menu.txt'"
xdotool windowsize "$window" 700 600; sleep 1.5
check "resized by hand, no size is marked" bash -c "grep -qx 'check 133 0' '$work/menu.txt' && grep -qx 'check 134 0' '$work/menu.txt' && grep -qx 'check 139 0' '$work/menu.txt'"
menu 1 2   # 2x again
sleep 1
check "choosing 2x applies it again" test "$(area_size)" = 1280x1152
check "and marks it" shows_status "check 134 1"
xdotool key alt+d; sleep 1   # Hide Vertical Overscan
check "Hide Vertical Overscan: 2x is 1280 x 1024, and still marked" bash -c "test \"\$(awk '/^area / {print \$4 \"x\" \$5}' '$work/menu.txt')\" = 1280x1024 && grep -qx 'check 134 1' '$work/menu.txt'"
check "and the sizes say so" grep -qx "text 133 1× (640 × 512)" "$work/menu.txt"
xdotool key alt+d; sleep 0.5
menu 1 1   # 1x
sleep 1
check "1x again" test "$(area_size)" = 640x576
check "the window's own size again" test "$(size)" = "$windowed"
# Save State: the dialog opens in States/; "s1" and the first Return save s1.state.
xdotool key alt+F5
dialog "^Save State$"
xdotool type --delay 50 s1; sleep 0.3; xdotool key Return; sleep 1.5
check "a state saved as s1 is States/s1.state" test -s "$work/program/States/s1.state"
check "and the status bar says so" shows_status "status notice State saved: States/s1.state"
xdotool windowfocus "$window" 2>/dev/null; sleep 0.3
saved=$(stat -c %Y.%s "$work/program/States/s1.state")
sleep 1.1
# Again as s1: a question before s1.state is replaced; Return takes its Cancel.
xdotool key alt+F5
dialog "^Save State$"
xdotool type --delay 50 s1; sleep 0.3; xdotool key Return; sleep 1
xdotool key Return; sleep 0.5   # the question's default: Cancel
xdotool key Escape; sleep 0.5   # and the chooser closed
check "saving over it asks first (Cancel kept the file)" test "$(stat -c %Y.%s "$work/program/States/s1.state")" = "$saved"
xdotool windowfocus "$window" 2>/dev/null; sleep 0.3
xdotool type --delay 100 help; xdotool key Return; sleep 1
xdotool key alt+F6
dialog "^Load State$"
xdotool type --delay 50 s1.state; sleep 0.5; xdotool key Return; sleep 1.5
xdotool windowfocus "$window" 2>/dev/null; sleep 0.3
check "Load State found s1.state in States/ and loaded it" shows_status "status notice State loaded: States/s1.state"
text=$(screen_text)
check "the screen as it was saved (no HELP list)" bash -c "! grep -q 'HELP' <<<\"\$0\"" "$text"
# Shift let go before its key (XTest sends "key shift+apostrophe" so): one @.
xdotool key shift+apostrophe; sleep 0.3; xdotool key shift+apostrophe; sleep 0.3
# Paused (Alt+P), typed keys are not the machine's, then or after.
xdotool key alt+p; sleep 0.5
check "Pause shows in the status bar" shows_status "status paused on"
xdotool type --delay 100 xyz; sleep 0.5
xdotool key alt+p; sleep 1
check "and goes when it ends" shows_status "status paused off"
text=$(screen_text)
check "shift+apostrophe typed one @ each time, nothing typed while paused" bash -c "grep -qx '> @@' <<<\"\$0\"" "$text"
finish
check "and it ended with status 0" test "$status" -eq 0

# 2b. No sound device (SDL_AUDIODRIVER naming none): a notice, no box, and
# the first frame painted at once.
audio_driver=nosuchdriver start
check "no sound device: the first frame is painted at once" grep -q "first frame painted at" "$work/out.txt"
check "no box was opened" bash -c "! xdotool search --name 'Corvale: ' >/dev/null 2>&1"
check "the status bar says why there is no sound" shows_status "status notice Sound initialization failed. Sound will be disabled."
check "and the program runs" shows "$work/prompt.png"
finish
check "and ends with status 0" test "$status" -eq 0

# 3. The full-screen cycle: Alt+Space to full screen with the menu bar, again
# without it, again back to the window; Window Display (138) from full screen.
start
windowed=$(size)
check "the status bar shows in the window" shows_status "status bar shown"
xdotool key alt+space; sleep 1
check "Alt+Space: full screen" test "$(size)" = 1280x1024
check "with the menu bar at the top" light 3 3
check "and the status bar" shows_status "status bar shown"
xdotool key alt+space; sleep 1
check "Alt+Space again: still full screen" test "$(size)" = 1280x1024
check "without the menu bar" dark 3 3
check "or the status bar: the picture alone" shows_status "status bar hidden"
xdotool key alt+space; sleep 1
check "the third Alt+Space: the window again" test "$(size)" = "$windowed"
check "with its status bar" shows_status "status bar shown"
xdotool key alt+space; sleep 1
menu 1 6   # Display: Window Display (the size items are greyed in full screen)
check "Window Display goes back to the window from full screen" test "$(size)" = "$windowed"

# 4. The cursor hides after 3 s still over the picture and shows on a move.
xdotool mousemove --window "$window" 300 300; sleep 0.2; xdotool mousemove --window "$window" 320 300
check "the cursor shows while it moves" bash -c "! python3 $xtools cursor-hidden"
sleep 4.5
check "and hides after 3 s without moving" python3 "$xtools" cursor-hidden
xdotool mousemove --window "$window" 330 310; sleep 0.5
check "and shows again when it moves" bash -c "! python3 $xtools cursor-hidden"

# 5. Paste (Ctrl+V) types the clipboard; Copy Screen Text takes the screen's text.
printf 'HELP\n' | xclip -selection clipboard; sleep 0.3
xdotool mousemove --window "$window" 300 300
xdotool key ctrl+v
check "Ctrl+V typed the clipboard's HELP and RETURN" shows "$work/help.png"
menu 1 12  # Display: Copy Screen Text
(cd "$program" && "$headless" --frames 250 --type 'HELP\n@100' --text) | sed 's/ *$//' | awk '{l[NR] = $0; if ($0 != "") n = NR} END {for (i = 1; i <= n; i++) print l[i]}' >"$work/help.txt"
xclip -o -selection clipboard >"$work/copied.txt" 2>/dev/null
check "Copy Screen Text put the screen's text on the clipboard" diff "$work/help.txt" "$work/copied.txt"

# 6. Show FPS draws the frame rate over the picture's lower right corner.
menu 1 11  # Display: Show FPS
sleep 2
import -window "$window" "$work/fps.png" 2>/dev/null
read -r ax ay aw ah < <(awk '/^area / {print $2, $3, $4, $5}' "$work/menu.txt")
fps_white=$(convert "$work/fps.png" -crop 86x16+$((ax + aw - 86))+$((ay + ah - 16)) -fill black +opaque white -format "%[fx:mean*w*h]" info: 2>/dev/null)
check "Show FPS draws its text on white in the corner ($fps_white white)" awk -v n="${fps_white:-0}" 'BEGIN {exit !(n > 200)}'

# 7. The About box (Help, its one item) shows the program's picture; a click closes it.
menu 9 1
about=$(xdotool search --name "^About Corvale$" 2>/dev/null | head -1)
check "the About box opened" test -n "$about"
if [ -n "$about" ]; then
  import -window "$about" "$work/about.png" 2>/dev/null
  yellow=$(convert "$work/about.png" -fill black +opaque "rgb(255,255,0)" -fill white -opaque "rgb(255,255,0)" -format "%[fx:mean*w*h]" info: 2>/dev/null)
  check "with its picture (the name in yellow dots: $yellow pixels)" awk -v n="${yellow:-0}" 'BEGIN {exit !(n > 500)}'
  xdotool mousemove --window "$about" 50 50 click 1; sleep 0.5
  check "and a click closed it" bash -c "! xdotool search --name '^About Corvale$' >/dev/null 2>&1"
fi

# 7b. Preferences (System, its 17th item): each control is a menu command's,
# so a change in the window is the menu's and a menu's change is the window's.
# Places in the window as the default font lays it out.
menu 0 17
if dialog "^Preferences$"; then
  prefs=$dialog
  check "Preferences opened" test -n "$prefs"
  fast_tape=(232 420)   # Discs and tapes: Fast Tape's box
  volume_low=(237 97)   # Sound: the volume slider's 0% end
  # A check box's look (off its tick): ticked is the theme's blue, not ticked white.
  ticked() {
    local px py
    read -r px py < <(xdotool getwindowgeometry "$prefs" | awk '/Position/ {split($2, p, ","); print p[1], p[2]}')
    [ "$(pixel $((px + fast_tape[0] - 5)) $((py + fast_tape[1] - 5)) | awk -F, '{print ($3 > 150 && $1 < 150)}')" = 1 ]
  }
  not() { ! "$@"; }
  check "Fast Tape is not ticked" not ticked
  xdotool mousemove --window "$prefs" "${fast_tape[@]}" click 1; sleep 1
  check "ticking it in Preferences marks the Tape menu's Fast Tape" shows_status "check 406 1"
  check "and the box is ticked" ticked
  xdotool mousemove --window "$prefs" "${volume_low[@]}" click 1; sleep 1
  check "the volume slider's end is the Sound menu's Mute" shows_status "check 3400 1"
  xdotool windowfocus "$window" 2>/dev/null; sleep 0.3
  menu 3 6   # Tape: Fast Tape
  check "Fast Tape taken off in the menu" shows_status "check 406 0"
  check "takes the tick out of Preferences" not ticked
  menu 2 6   # Sound: 100%
  check "and the Sound menu's 100% moves the slider back" shows_status "check 3404 1"
else
  check "Preferences opened" false
fi
xdotool windowfocus "$window" 2>/dev/null; sleep 0.3

# 7c. Rewind: the System menu names the key (F11, no BBC key's) and has
# Rewind 5 Seconds; rewind is on and run ahead off to begin with.
check "the System menu shows the rewind key" reported "text 3501 Rewind (Hold F11)"
check "and Rewind 5 Seconds" reported "text 3500 Rewind 5 Seconds"
check "rewind is on, run ahead off" bash -c "grep -qx 'check 3501 1' '$work/menu.txt' && grep -qx 'check 3502 1' '$work/menu.txt'"

# 8. Caps Lock on while the program runs is off after it ends.
xdotool key Caps_Lock; sleep 0.3
check "Caps Lock is on" bash -c "xset q | grep -q 'Caps Lock: *on'"
finish
check "the program ended with status 0" test "$status" -eq 0
check "and Caps Lock is off after it" bash -c "xset q | grep -q 'Caps Lock: *off'"
check "Show FPS was on at the end" grep -qx "check 163 1" "$work/menu.txt"

# 8a. F11 held runs the machine back a frame a frame, each shown (about 50
# frames a second in the status bar), its sound muted; let go, it runs on from
# there. System > Rewind 5 Seconds goes back 5 s. The monitor's TIME (seconds
# since power-up) marks the machine's time (which stands still while a menu is
# open, as for Copy Screen Text): TIME typed, BEEP typed 7 s later and F11 held
# for 5 s from just after it, the screen is as it was after TIME (the BEEP
# typed gone), the BEEP's tone in the sound file stops with the key, and the
# next TIME comes after the first, under 10 s after it (without going back the
# machine would have run some 16 s between them). Then ABC typed 6 s
# later and Rewind 5 Seconds: the screen as it was after that TIME; and a
# BEEP after it is heard.
start
# The screen's text without Copy Screen Text's trailing blank lines.
text_now() { screen_text | sed 's/ *$//' | awk '{l[NR] = $0; if ($0 != "") n = NR} END {for (i = 1; i <= n; i++) print l[i]}'; }
# The seconds of the last "Time: N s" line of a screen's text.
machine_time() { sed -n 's/^Time: \([0-9.]*\) s$/\1/p' <<<"$1" | tail -1; }
sound_bytes() { stat -c %s "$work/sound.raw" 2>/dev/null || echo 0; }
xdotool type --delay 100 time; xdotool key Return; sleep 1
after_time=$(text_now)
check "TIME says the machine's time" test -n "$(machine_time "$after_time")"
sleep 7
xdotool type --delay 100 beep; xdotool key Return; sleep 0.4
held=$(sound_bytes)
xdotool keydown F11; sleep 2.5
fps_held=$(awk '/^status fps / {print $3}' "$work/menu.txt")
sleep 2.5; let_go=$(sound_bytes); xdotool keyup F11; sleep 0.5
check "F11 held: each frame shown on the way back ($fps_held fps)" test "${fps_held:-0}" -ge 40 -a "${fps_held:-0}" -le 60
check "and the screen went back to before the BEEP was typed" test "$(text_now)" = "$after_time"
# The loudest sample of the sound file between two of its byte offsets.
peak() {  # from to
  python3 - "$work/sound.raw" "$1" "$2" <<'PY'
import struct, sys
d = open(sys.argv[1], "rb").read(); a, b = max(int(sys.argv[2]) // 2, 0), int(sys.argv[3]) // 2
s = struct.unpack("<%dh" % (len(d) // 2), d[:len(d) // 2 * 2])[a:b]
print(max(abs(x) for x in s) if s else 0)
PY
}
# The tone before the key went down, then silence from a tenth of a second on
# until it was let go (the machine ran the BEEP's frames again, unheard).
before=$(peak $((held - 19200)) "$held") during=$(peak $((held + 9600)) "$let_go")
check "the BEEP's tone stopped while F11 was held (peak $before before, $during while held)" \
  test "$before" -gt 1000 -a "$during" -lt 100 -a $((let_go - held)) -gt $((4 * 96000))
xdotool type --delay 100 time; xdotool key Return; sleep 1
after_hold=$(text_now)
ran=$(machine_time "$after_time") ran_on=$(machine_time "$after_hold")
check "let go, the machine ran on from there: TIME $ran, then $ran_on" \
  awk -v a="$ran" -v b="$ran_on" 'BEGIN {exit !(b > a && b < a + 10)}'
check "below the screen gone back to" \
  test "$after_hold" = "$(sed '$d' <<<"$after_time")"$'\n'"> TIME"$'\n'"Time: $ran_on s"$'\n'">"
sleep 6; xdotool type --delay 100 abc; sleep 0.3
check "ABC typed at the prompt" test "$(text_now | tail -1)" = "> ABC"
menu 0 12  # System: Rewind 5 Seconds
check "Rewind 5 Seconds went back to before ABC was typed" test "$(text_now)" = "$after_hold"
again=$(sound_bytes)
xdotool type --delay 100 beep; xdotool key Return; sleep 2
check "and the sound is heard again: the next BEEP's tone" test "$(peak "$again" "$(sound_bytes)")" -gt 1000
finish
check "and the program ended with status 0" test "$status" -eq 0

# 9. A disk image dropped on the window (XDND) goes into drive 0.
start
cp "$program/Disks/demo.ssd" "$work/disks/dropped.ssd"
check "the window took the drop" python3 "$xtools" drop "$window" "$work/disks/dropped.ssd"
sleep 0.5
finish
check "the dropped disk shows in the drive menu's caption" grep -qx "title 4 Drive: 0 \\[dropped\\]" "$work/menu.txt"
check "and is in the recent disks" grep -qx "recent $work/disks/dropped.ssd" "$work/menu.txt"

# 10. The drive menu's Catalogue... lists the disc's files in a dialog; the
# tape menu's Tape Catalogue... lists the tape's and puts the tape at the
# file picked with the keyboard (Down, then Return).
start
mkdir -p "$work/program/Tapes"; cp "$work/program/Tapes/DEMO" "$work/program/Tapes/SECOND"
printf 'SECOND 2800 2800' >"$work/program/Tapes/SECOND.inf"
waits_for() {  # window title: waits up to 10 s for it, focuses it
  for _ in $(seq 100); do
    found=$(xdotool search --name "^$1\$" 2>/dev/null | head -1)
    [ -n "$found" ] && { xdotool windowfocus "$found" 2>/dev/null; sleep 0.5; return 0; }
    sleep 0.1
  done
  return 1
}
menu 4 7   # Drive 0: Catalogue...
check "the drive's Catalogue dialog opened" waits_for "Catalogue of Drive: 0"
xdotool key Escape; sleep 0.5
menu 3 4   # Tape: Tape Catalogue...
check "the Tape Catalogue dialog opened" waits_for "Tape Catalogue"
xdotool key Down; sleep 0.3; xdotool key Return; sleep 0.5
xdotool windowfocus "$window" 2>/dev/null; sleep 0.3
finish
check "the disc's files were listed" grep -qx "row \$.HELLO 002000 002000 000024 002 " "$work/menu.txt"
check "the tape's two files were listed" bash -c "grep -q '^row 0:02 0 DEMO ' '$work/menu.txt' && grep -q '^row .* SECOND ' '$work/menu.txt'"
check "and the second was picked" bash -c "grep -A3 '^table Tape Catalogue' '$work/menu.txt' | grep -qx 'chosen 1'"

# 11. SIGTERM (a logout, kill) ends the program as closing its window does.
start
kill -TERM $pid
for _ in $(seq 50); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
ended=1; kill -0 $pid 2>/dev/null && { ended=0; kill -9 $pid; }
wait $pid; status=$?
check "SIGTERM ends the program" test $ended -eq 1
check "with status 0" test "$status" -eq 0

# 12. Started from / with no folder, as a launcher starts it: the user's own
# folder is made in the (temporary) home, a window opens and no box; the
# status bar's notice says the built-in monitor runs.
user_folder="$HOME/.local/share/corvale"
launch /
check "a window opened" test -n "$window"
boxes=$(xdotool search --name "Corvale: (Warning|Abort) Message" 2>/dev/null | head -1)
check "and no box" test -z "$boxes"
check "the user's folder was made from the default folder" test -s "$user_folder/corvale.config" -a -s "$user_folder/Roms/corvale.rom" -a -d "$user_folder/States"
check "the monitor's prompt shows" shows "$work/prompt.png"
menu 3 6   # Tape: Fast Tape on, a setting to find again
finish
check "it ended with status 0" test "$status" -eq 0
check "the notice named the folder for the ROM images" grep -qxF "status notice Built-in monitor: put the BBC's ROM images in $user_folder/Roms, or use System > ROMs..., to run BBC software." "$work/menu.txt"
check "the setting was saved beside the configuration" grep -qx "FASTTAPE 1" "$user_folder/corvale.settings"

# 13. The next start finds the setting again; a disc image named on the
# command line goes into drive 0 and boots as SHIFT+BREAK boots it: its
# $.!BOOT (boot option 3) runs HELLO, which prints; then the monitor's CAT
# reads the disc. The pictures to match come from the headless runner with
# Auto Boot on, whose boot of an inserted disc is the same power-up with SHIFT.
python3 - "$work/disks/named.ssd" <<'PY'
import sys
image = bytearray(4 * 256)
image[0:8] = b"NAMED   "
hello = bytes([0xA2, 0x08, 0xA0, 0x20, 0x20, 0x03, 0xFF, 0x60]) + b"Booted from the command line\0"
boot = b"RUN HELLO\r"
# (name, load, exec, bytes, start sector), the highest start sector first
files = [("HELLO", 0x2000, 0x2000, hello, 3), ("!BOOT", 0, 0, boot, 2)]
for i, (name, load, run, data, start) in enumerate(files):
    image[8 + 8 * i:16 + 8 * i] = name.ljust(7).encode() + b"$"
    image[0x108 + 8 * i:0x110 + 8 * i] = bytes([load & 255, load >> 8, run & 255, run >> 8, len(data), 0, 0, start])
    image[256 * start:256 * start + len(data)] = data
image[0x105] = 8 * len(files)
image[0x106] = 0x30 | 3  # boot option 3 (*EXEC), 800 sectors
image[0x107] = 0x20
open(sys.argv[1], "wb").write(image)
PY
rm -rf "$work/autoboot"; cp -r "$program" "$work/autoboot"; echo "DRIVE0 AUTOBOOT 1" >>"$work/autoboot/corvale.config"
(cd "$work/autoboot" && "$headless" --frames 150 --disk0 "$work/disks/named.ssd" --screenshot "$work/booted.png" >/dev/null 2>&1)
(cd "$work/autoboot" && "$headless" --frames 150 --disk0 "$work/disks/named.ssd" --text 2>/dev/null) | sed 's/ *$//' | awk '{l[NR] = $0; if ($0 != "") n = NR} END {for (i = 1; i <= n; i++) print l[i]}' >"$work/booted.txt"
(cd "$work/autoboot" && "$headless" --frames 250 --disk0 "$work/disks/named.ssd" --type 'CAT\n@150' --screenshot "$work/cat.png" >/dev/null 2>&1)
launch / "$work/disks/named.ssd"
check "the window shows the headless runner's booted screen" shows "$work/booted.png"
menu 1 12  # Display: Copy Screen Text (two lines of text are under 1% of the picture)
xclip -o -selection clipboard >"$work/copied.txt" 2>/dev/null
check "its !BOOT ran HELLO, which printed (the screen's text)" bash -c "diff '$work/booted.txt' '$work/copied.txt' && grep -qx 'Booted from the command line' '$work/copied.txt'"
xdotool type --delay 100 cat; xdotool key Return
check "the named disc is in drive 0: CAT lists it" shows "$work/cat.png"
finish
check "the setting toggled before is found again" grep -qx "check 406 1" "$work/menu.txt"
check "the named disc shows in the drive menu's caption" grep -qx "title 4 Drive: 0 \[named\]" "$work/menu.txt"
check "GTK's recent files went into the temporary home" bash -c "! grep -rqs '$work/disks' \"\$(getent passwd \$(id -un) | cut -d: -f6)/.local/share/recently-used.xbel\""

# 14. The debugger window (Alt+B): a breakpoint typed into it at the HELP
# command's handler stops the machine when HELP is typed; Run (F5) lets it go
# on to print the list; closing the window leaves the machine running.
start_args=(--symbols "$work/program/Symbols/corvale_os.dbg")
start
start_args=()
help_address=$(awk '$3 == ".CmdHelp" {print substr($2, 3)}' "$work/program/Symbols/corvale_os.lbl")
xdotool key alt+b
debugger=""
for _ in $(seq 50); do
  debugger=$(xdotool search --name "^Corvale Debugger" 2>/dev/null | head -1)
  [ -n "$debugger" ] && break
  sleep 0.1
done
check "Alt+B opened the debugger window" test -n "$debugger"
title() { xdotool getwindowname "$debugger" 2>/dev/null; }
# Waits up to 10 s for the debugger's title to be the one given.
titled() {
  for _ in $(seq 100); do [ "$(title)" = "$1" ] && return 0; sleep 0.1; done
  echo "title: $(title)"; return 1
}
check "it shows the machine running" titled "Corvale Debugger - Running"
xdotool windowmove "$debugger" 700 0; sleep 0.3   # clear of the machine's window
xdotool windowfocus "$debugger"; sleep 0.3
xdotool type --delay 50 CmdHelp; xdotool key Return; sleep 0.5   # its breakpoint entry
xdotool windowfocus "$window"; sleep 0.3
xdotool type --delay 100 help; xdotool key Return
check "typing HELP stops the machine at the breakpoint set from the window" \
  titled "Corvale Debugger - Breakpoint at $help_address (CmdHelp)"
xdotool windowfocus "$debugger"; sleep 0.3
xdotool key F5
check "Run lets it go on" titled "Corvale Debugger - Running"
check "and HELP's list is on the screen" shows "$work/help.png"
python3 "$xtools" close "$debugger"; sleep 0.5
check "closing the debugger hides it" bash -c "! xdotool search --onlyvisible --name '^Corvale Debugger' >/dev/null 2>&1"
xdotool windowfocus "$window"; sleep 0.3
finish
check "and the program still runs and ends with status 0" test "$status" -eq 0

# 15. The DAP server of the desktop program: the machine waits for the
# client's configurationDone, a pause stops it (the debugger window would say
# so) and the client's requests are answered while it is held.
start_args=(--dap 0)
start
start_args=()
port=$(sed -n 's/^DAP server listening on 127.0.0.1:\([0-9]*\)$/\1/p' "$work/out.txt")
check "--dap 0 says its port" test -n "$port"
dap_session() {
  python3 - "$port" <<'PY'
import json, re, socket, sys, time
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=10)
buffer = b""
def send(seq, command, arguments=None):
    body = json.dumps({"seq": seq, "type": "request", "command": command, "arguments": arguments or {}}).encode()
    s.sendall(b"Content-Length: %d\r\n\r\n" % len(body) + body)
def message():
    global buffer
    while True:
        m = re.match(rb"Content-Length: (\d+)\r\n\r\n", buffer)
        if m and len(buffer) >= m.end() + int(m.group(1)):
            body, buffer = buffer[m.end():m.end() + int(m.group(1))], buffer[m.end() + int(m.group(1)):]
            return json.loads(body)
        buffer += s.recv(65536)
def response(seq):
    while True:
        m = message()
        if m.get("type") == "response" and m["request_seq"] == seq: return m
def event(name):
    while True:
        m = message()
        if m.get("type") == "event" and m["event"] == name: return m
send(1, "initialize"); response(1); event("initialized")
before = response(send(2, "variables", {"variablesReference": 1}) or 2)["body"]["variables"]
assert [v["value"] for v in before if v["name"] == "Cycles"] == ["0"], before
send(3, "configurationDone"); response(3)
time.sleep(1)
send(4, "pause"); response(4)
assert event("stopped")["body"]["reason"] == "pause"
started = time.time()
send(5, "stackTrace", {"threadId": 1}); frames = response(5)["body"]["stackFrames"]
assert frames and frames[0]["instructionPointerReference"].startswith("0x"), frames
assert time.time() - started < 1, "answered while held"
send(6, "continue"); response(6)
send(7, "disconnect"); response(7)
print("DAP session done")
PY
}
check "a DAP client drives the desktop program" dap_session
finish
check "and it still ends with status 0" test "$status" -eq 0

echo "desktop: $passed passed, $failed failed"
[ $failed -eq 0 ]
