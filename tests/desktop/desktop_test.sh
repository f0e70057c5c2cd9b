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
for tool in Xvfb xdotool import convert python3; do
  if ! command -v $tool >/dev/null; then echo "SKIPPED: $tool is not installed (scripts/setup installs it)"; exit 77; fi
done
work=$(mktemp -d)
export ASAN_OPTIONS=detect_leaks=0  # GTK's libraries keep their caches to the end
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
  if "$@"; then echo "ok: $name"; passed=$((passed + 1)); else echo "FAILED: $name"; failed=$((failed + 1)); fi
}

# Starts corvale on a copy of the program folder; sets $pid and $window.
start() {
  rm -rf "$work/program"; cp -r "$program" "$work/program"
  rm -f "$work/sound.raw"
  local delay=()  # SDL's disk driver sleeps this many ms a pull (its default: the pull's length, rounded down)
  [ -n "${disk_delay:-}" ] && delay=(SDL_DISKAUDIODELAY="$disk_delay")
  env SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/sound.raw" "${delay[@]}" \
    CORVALE_MENU_REPORT="$work/menu.txt" "$corvale" --dir "$work/program" >"$work/out.txt" 2>&1 &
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
    import -window root "$work/stuck.png" 2>/dev/null
    kill $pid; echo "corvale did not end after Alt+Q"
  fi
  wait $pid; status=$?
}
# The client area (the bottom rows of the window below the menu bar) against
# a headless screenshot: at most 1% of the pixels may differ (the cursor flashes).
same_picture() {  # capture.png headless.png
  python3 - "$1" "$2" <<'PY'
import subprocess, sys
def ppm(path):
    data = subprocess.run(["convert", path, "ppm:-"], capture_output=True, check=True).stdout
    parts = data.split(b"\n", 3)
    w, h = map(int, parts[1].split()); return w, h, parts[3]
cw, ch, c = ppm(sys.argv[1]); hw, hh, h = ppm(sys.argv[2])
if cw < hw or ch < hh: print("capture %dx%d smaller than %dx%d" % (cw, ch, hw, hh)); sys.exit(1)
top = ch - hh; diff = 0
for y in range(hh):
    a = c[((top + y) * cw) * 3:((top + y) * cw + hw) * 3]; b = h[(y * hw) * 3:(y * hw + hw) * 3]
    diff += sum(1 for i in range(0, len(a), 3) if a[i:i + 3] != b[i:i + 3])
print("pixels differing: %d of %d" % (diff, hw * hh)); sys.exit(0 if diff * 100 <= hw * hh else 1)
PY
}

# 1. The prompt, HELP, an accelerator's check mark, the BEEP, Alt+Q.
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
xdotool key alt+x; sleep 1.5
dialog=$(xdotool search --name "Insert" 2>/dev/null | head -1)
[ -n "$dialog" ] && xdotool windowfocus "$dialog" 2>/dev/null
sleep 0.3
xdotool key ctrl+l; sleep 0.5   # the chooser's location entry
xdotool type --delay 30 "$work/disks/mygame.ssd"; sleep 0.5; xdotool key Return; sleep 1
xdotool windowfocus "$window" 2>/dev/null; sleep 0.3
finish
check "the inserted disk shows in the drive menu's caption" grep -qx "title 3 Drive: 0 \[mygame\]" "$work/menu.txt"
check "and the program still ended with status 0" test "$status" -eq 0

echo "desktop: $passed passed, $failed failed"
[ $failed -eq 0 ]
