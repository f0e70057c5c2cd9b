// Command line of corvale-headless.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hosts/headless/headless.h"

// Shared by the whole headless host. ResetHeadlessHost, ResetKeyboardScript and
// ResetJoystickScript copy their scripts from here, so it has to be filled in before they run;
// AnswerFor and HostClientSize read it again at each call.
HeadlessOptions headless_options;

// A raw string literal, so the backslashes in the --type help print as they stand and line breaks
// are part of the text. The ranges it quotes are enforced separately in ParseHeadlessOptions, and
// a change to one needs the same change in the other.
const char* HeadlessUsage() {
  return R"(Usage: corvale-headless [options]

Runs the BBC Micro emulator without a window. The program folder (corvale.config,
Roms/, Disks/, Tapes/, Trace/) is the current directory unless --dir is given.

  --dir DIR                 run as if started in DIR
  --frames N                stop after N emulated frames, exit 0 (a frame ends at each
                            40,000-cycle frame wrap and at each restart or crash)
  --realtime                use the real clock and real sleeps (default: a virtual clock
                            that advances only when the run loop sleeps)
  --seed N                  seed of the input poll's pseudo-random generator (default 1)
  --speed-cap on|off        the 100% speed cap (default on)
  --fast-tape on|off        tape bytes as fast as the filing system takes them (default off:
                            ten bits a byte at the baud rate, carrier before each block)
  --instant-disc on|off     disc bytes as fast as the filing system takes them, no
                            seek or rotation time (default off: the 8271's own timing)
  --command ID@FRAME        perform menu command ID at the start of FRAME (repeatable);
                            while paused the next one is delivered at once
  --answer yes|no|cancel|ok|save-as
                            answer to every question box (default: its default button);
                            every box is printed to standard error as "caption: text".
                            A disk save that cannot go to its file ("Retry", "Save As...")
                            is answered Save As with save-as while a --dialog answer is
                            left, No with no, else Cancel where offered, else No
  --cpu                     at exit print PC=xxxx A=xx X=xx Y=xx S=xx P=xx
  --dump-memory START:LENGTH:FILE
                            at exit write that range (hex) of the 64 KB address space
  --type TEXT@FRAME         type TEXT from FRAME on, one key at a time on a UK layout
                            (repeatable; the frame follows the last @): each key is held
                            down for 2 frames (40 ms) and all keys are up for the next 2
                            frames, so a character takes 4 frames. Capitals and shifted
                            symbols hold Shift. \n is RETURN, \e ESCAPE, \\ a backslash,
                            \{ a brace, {NAME} a named key: {RETURN} {ESCAPE} {TAB}
                            {DELETE} {COPY} {SPACE} {UP} {DOWN} {LEFT} {RIGHT} {CAPSLOCK}
                            {SHIFTLOCK} {BREAK} {F0}..{F9}; {SHIFT} and {CTRL} are held
                            with the next key (named twice, pressed alone; with {BREAK}
                            held 2 frames longer than Break)
  --screenshot FILE.png     at exit write the picture a 640-pixel-wide window shows
  --screenshot-at FRAME:FILE.png
                            write the picture after FRAME (repeatable)
  --client WxH              client-area size used for the pictures
  --text                    at exit print the 25 rows of the teletext page as text
  --wav FILE                at exit write the sound of the run (48,000 Hz, 16-bit mono):
                            every sample of its emulated time, whatever the pacing
  --sound on|off            override the SYSTEM SOUND setting
  --disk0 FILE, --disk1 FILE
                            insert a disk image at start
  --tapes DIR               the tape folder
  --tape FILE               a tape image (UEF tape or CSW recording) in the deck instead
                            of the folder
  --dialog PATH             the answer to the next open, save or folder dialog (repeatable,
                            used in turn; without one a dialog is cancelled); for a choice
                            of several files PATH:PATH..., for a table to choose a row
                            from (the tape catalogue) the row's number from 0
  --joystick N:X,Y,BUTTONS@FRAME
                            from FRAME joystick N (1 or 2) is present with these raw values
                            (X, Y 0-65535, 0 at the left or top; bit b-1 of BUTTONS is
                            button b); joysticks are looked for once, at start, so give
                            an entry @0 for each joystick the machine is to find
  --save-state FILE@FRAME   at the start of FRAME write the whole machine to FILE (repeatable)
  --load-state FILE         after the first power-up, load the machine from FILE
  --rewind S@FRAME          at the start of FRAME put the machine back to its state at the
                            start of frame FRAME - 50*S (S 1-130 seconds; exact up to 10,
                            by whole kept seconds past them); the run's frame count goes
                            on from FRAME (repeatable)
  --rewind-history on|off   keep the machine's past for rewinding (default on)
  --run-ahead N             show the frame N (0, 1 or 2) frames ahead of the input
                            (default 0)
  --trace-limit BYTES       the size at which the trace file stops growing and tracing
                            stops with a message (default: the setting, 1 GB)
  --bench SECONDS           run SECONDS of emulated time as fast as possible (with
                            --realtime: at real speed) and print speed, instructions,
                            frames presented, CPU share, start-up time and peak memory
  --symbols FILE            load symbols: an ld65 label file (-Ln), a NAME = &1234 or
                            NAME 1234 list, or ld65 debug information (--dbgfile), which
                            also maps source lines (repeatable)
  --break ADDR              stop at the first execution of ADDR (a number, hexadecimal,
                            or a symbol) and end the run there as at the frame limit,
                            saying "Breakpoint at XXXX" on standard error (repeatable)
  --watch-write ADDR[:LEN]  likewise at the first write to ADDR (LEN bytes from it),
                            saying "Watchpoint at XXXX: write of &VV at AAAA" (repeatable)
  --dap PORT                serve the Debug Adapter Protocol on 127.0.0.1:PORT (0: a free
                            port, printed on standard error); the machine waits before its
                            first instruction until the client's configurationDone
  --help                    this text

Numbers are plain decimal digits (START and LENGTH hexadecimal digits): a sign, a space
or a value out of range is a usage error.

Exit status: 0 normal end; 1 the configuration could not be read or loaded no
operating system (at start-up or a later power-up); 2 usage error; 3 a file the run
was asked to write (--dump-memory, --screenshot, --screenshot-at, --wav, --save-state)
could not be written, or the --load-state file could not be loaded; 4 a modified
disk image was to be saved at the end and was not (its save failed, or its file no
longer held a disk image): a message names each such file. SIGTERM, SIGINT and
SIGHUP end the run as the frame limit does.
)";
}

namespace {

// Keeps a command ID well inside int, to which it is cast when stored in ScheduledCommand.
constexpr uint64_t kMaxCommandId = 65535;

// Digits only (no sign, space or prefix), at most max: nothing is wrapped or cut.
bool ParseUnsigned(const std::string& s, int base, uint64_t* out, uint64_t max = UINT64_MAX) {
  // Without this an empty part would read as 0: "@50" would become command 0, and "640x" a height
  // of 0.
  if (s.empty()) return false;
  uint64_t v = 0;
  for (char c : s) {
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return false;
    const uint64_t d = static_cast<uint64_t>(digit);
    // Checks before multiplying, so v can neither wrap nor pass max. d > max comes first because
    // max - d would wrap below zero. With max 65535 and v = 6553, a digit 5 passes, as (65535 - 5)
    // / 10 is 6553, while a digit 6 fails, as (65535 - 6) / 10 is 6552.
    if (d > max || v > (max - d) / static_cast<uint64_t>(base)) return false;
    v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
  }
  *out = v;
  // *out is written only on success; after a failure the caller's variable still holds what it
  // had. Leading zeros are accepted, so "007" is 7.
  return true;
}

// The result is an int, not a bool, because the option fields use -1 for "not given". The match is
// exact and lower case, and any other word leaves *out alone.
bool ParseOnOff(const std::string& s, int* out) {
  if (s == "on") {
    *out = 1;
    return true;
  }
  if (s == "off") {
    *out = 0;
    return true;
  }
  return false;
}

// Splits "VALUE@FRAME" at the last '@'.
bool SplitAtFrame(const std::string& s, std::string* value, uint64_t* frame) {
  // Taking the last '@' lets the value hold others: "A@B@120" gives "A@B" and frame 120.
  size_t at = s.rfind('@');
  if (at == std::string::npos) return false;
  *value = s.substr(0, at);
  // *value is already set when this fails, so callers use it only after true. An empty value
  // passes here; --command and --rewind then refuse it when they parse it as a number.
  return ParseUnsigned(s.substr(at + 1), 10, frame);
}

}  // namespace

// One pass from left to right, each option stored as soon as it is read, so after a false return
// *o holds everything before the bad one. Repeating an option with a single field replaces the
// earlier value, while the list options append in command-line order. Numbers are range-checked
// before they are narrowed to their field's type. File names are stored without being opened.
bool ParseHeadlessOptions(const std::vector<std::string>& args, HeadlessOptions* o,
                          std::string* error, bool* help) {
  *help = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the next argument as the option's value and moves i past it, which is why i is
    // captured by reference. Whatever comes next is taken, even if it looks like an option: "--dir
    // --cpu" sets the folder to "--cpu". It fills in *error itself, so callers just return false.
    auto value = [&](std::string* v) {
      if (i + 1 >= args.size()) {
        *error = a + " needs a value";
        return false;
      }
      *v = args[++i];
      return true;
    };
    std::string v;
    uint64_t n = 0;
    // Parsing goes on after --help, so a later bad argument still returns false with *help already
    // true.
    if (a == "--help" || a == "-h") {
      *help = true;
    } else if (a == "--dir") {
      if (!value(&o->dir)) return false;
    } else if (a == "--frames") {
      if (!value(&v)) return false;
      // The INT64_MAX limit keeps the cast from turning negative, where -1 would mean "until the
      // program quits". No minus sign gets through, so that value comes only from leaving the
      // option out.
      if (!ParseUnsigned(v, 10, &n, INT64_MAX)) {
        *error = "--frames takes a whole number";
        return false;
      }
      o->frames = static_cast<int64_t>(n);
    } else if (a == "--realtime") {
      o->realtime = true;
    } else if (a == "--seed") {
      if (!value(&v)) return false;
      if (!ParseUnsigned(v, 10, &n, UINT32_MAX)) {
        *error = "--seed takes a whole number (0-4294967295)";
        return false;
      }
      o->seed = static_cast<unsigned>(n);
    } else if (a == "--speed-cap") {
      if (!value(&v)) return false;
      if (!ParseOnOff(v, &o->speed_cap)) {
        *error = "--speed-cap takes on or off";
        return false;
      }
    } else if (a == "--fast-tape") {
      if (!value(&v)) return false;
      if (!ParseOnOff(v, &o->fast_tape)) {
        *error = "--fast-tape takes on or off";
        return false;
      }
    } else if (a == "--instant-disc") {
      if (!value(&v)) return false;
      if (!ParseOnOff(v, &o->instant_disc)) {
        *error = "--instant-disc takes on or off";
        return false;
      }
    } else if (a == "--command") {
      if (!value(&v)) return false;
      std::string id;
      uint64_t frame = 0, idn = 0;
      // The || order matters: id is parsed only once the split has succeeded. "12@300" stores
      // command 12 for frame 300.
      if (!SplitAtFrame(v, &id, &frame) || !ParseUnsigned(id, 10, &idn, kMaxCommandId)) {
        *error = "--command takes ID@FRAME (ID 0-65535)";
        return false;
      }
      // Kept in command-line order; ResetHeadlessHost sorts by frame with a stable sort, so
      // commands for the same frame run in the order given.
      o->commands.push_back({static_cast<int>(idn), frame});
    } else if (a == "--answer") {
      if (!value(&v)) return false;
      // AnswerFor has no case for "ok", and takes "save-as" only for boxes that offer it, so on a
      // plain yes/no question both lead to the default button.
      if (v != "yes" && v != "no" && v != "cancel" && v != "ok" && v != "save-as") {
        *error = "--answer takes yes, no, cancel, ok or save-as";
        return false;
      }
      o->answer = v;
    } else if (a == "--cpu") {
      o->print_cpu = true;
    } else if (a == "--dump-memory") {
      if (!value(&v)) return false;
      size_t c1 = v.find(':');
      // A missing first colon carries npos on into c2, so the single test of c2 below covers both.
      size_t c2 = c1 == std::string::npos ? c1 : v.find(':', c1 + 1);
      uint64_t start = 0, length = 0;
      // c2 is tested first because the substr calls depend on both colons. start is known to be at
      // most FFFF before it is subtracted, so the subtraction cannot wrap: FF00 allows a length up
      // to 100 (hex), which ends exactly at 64 KB. A length of 0 passes, an empty file name does
      // not.
      if (c2 == std::string::npos || !ParseUnsigned(v.substr(0, c1), 16, &start) ||
          !ParseUnsigned(v.substr(c1 + 1, c2 - c1 - 1), 16, &length) || c2 + 1 >= v.size() ||
          start > 0xFFFF || length > 0x10000 - start) {
        *error = "--dump-memory takes START:LENGTH:FILE (hex, inside 64 KB)";
        return false;
      }
      // The file name is all that follows the second colon, so it may hold colons itself.
      o->dumps.push_back(
          {static_cast<uint32_t>(start), static_cast<uint32_t>(length), v.substr(c2 + 1)});
    } else if (a == "--type") {
      if (!value(&v)) return false;
      std::string text;
      uint64_t frame = 0;
      if (!SplitAtFrame(v, &text, &frame)) {
        *error = "--type takes TEXT@FRAME";
        return false;
      }
      // Parsed only to reject bad text now, and the strokes are then dropped. ResetKeyboardScript
      // parses the stored text again and ignores the result, so it relies on this check.
      std::vector<TypedStroke> strokes;
      std::string why;
      if (!ParseTypedText(text, &strokes, &why)) {
        *error = "--type: " + why;
        return false;
      }
      o->typed.push_back({text, frame});
    } else if (a == "--screenshot") {
      if (!value(&o->screenshot)) return false;
    } else if (a == "--screenshot-at") {
      if (!value(&v)) return false;
      // The frame comes first here, so the split is at the first colon and the file name may hold
      // more of them.
      size_t c = v.find(':');
      uint64_t frame = 0;
      if (c == std::string::npos || !ParseUnsigned(v.substr(0, c), 10, &frame) ||
          c + 1 >= v.size()) {
        *error = "--screenshot-at takes FRAME:FILE.png";
        return false;
      }
      o->screenshots_at.push_back({frame, v.substr(c + 1)});
    } else if (a == "--client") {
      if (!value(&v)) return false;
      size_t x = v.find('x');
      uint64_t w = 0, h = 0;
      // Neither side may be 0: HostClientSize treats a client_width above 0 as the sign that a
      // size was given and then uses client_height without a check of its own. A second 'x' or a
      // capital one fails, as each side has to be all digits.
      if (x == std::string::npos || !ParseUnsigned(v.substr(0, x), 10, &w) ||
          !ParseUnsigned(v.substr(x + 1), 10, &h) || w < 1 || h < 1 || w > 8192 || h > 8192) {
        *error = "--client takes WxH (1 to 8192 each)";
        return false;
      }
      o->client_width = static_cast<int>(w);
      o->client_height = static_cast<int>(h);
    } else if (a == "--text") {
      o->print_text = true;
    } else if (a == "--wav") {
      if (!value(&o->wav)) return false;
    } else if (a == "--sound") {
      if (!value(&v)) return false;
      if (!ParseOnOff(v, &o->sound)) {
        *error = "--sound takes on or off";
        return false;
      }
    } else if (a == "--disk0" || a == "--disk1") {
      if (!value(&o->disk[a == "--disk1" ? 1 : 0])) return false;
    } else if (a == "--tapes") {
      if (!value(&o->tapes)) return false;
    } else if (a == "--tape") {
      if (!value(&o->tape)) return false;
    } else if (a == "--dialog") {
      if (!value(&v)) return false;
      // Stored whole and unchecked, since whether it is a path, several paths or a row number
      // depends on the dialog that uses it. AnswerFor also looks at whether any answers are left
      // before it picks Save As.
      o->dialog_answers.push_back(v);
    } else if (a == "--joystick") {
      if (!value(&v)) return false;
      std::string spec;
      uint64_t frame = 0;
      uint64_t number = 0, x = 0, y = 0, buttons = 0;
      // The separators are looked up in v but used on spec. That works because spec is the front
      // part of v, so positions inside it are the same in both.
      const size_t colon = v.find(':');
      const size_t c1 = colon == std::string::npos ? colon : v.find(',', colon + 1);
      const size_t c2 = c1 == std::string::npos ? c1 : v.find(',', c1 + 1);
      // The positions are checked before substr uses them. "1:0,65535,1@50" has colon = 1, c1 = 3
      // and c2 = 9, giving joystick 1, x 0, y 65535, buttons 1 from frame 50. ParseUnsigned limits
      // number only from above, hence the separate test for 0.
      if (!SplitAtFrame(v, &spec, &frame) || c2 == std::string::npos || c2 >= spec.size() ||
          !ParseUnsigned(spec.substr(0, colon), 10, &number, 2) ||
          !ParseUnsigned(spec.substr(colon + 1, c1 - colon - 1), 10, &x, 65535) ||
          !ParseUnsigned(spec.substr(c1 + 1, c2 - c1 - 1), 10, &y, 65535) ||
          !ParseUnsigned(spec.substr(c2 + 1), 10, &buttons, UINT32_MAX) || number < 1) {
        *error =
            "--joystick takes N:X,Y,BUTTONS@FRAME (N 1 or 2, X and Y 0-65535, BUTTONS "
            "0-4294967295)";
        return false;
      }
      o->joysticks.push_back({static_cast<int>(number), static_cast<uint32_t>(x),
                              static_cast<uint32_t>(y), static_cast<uint32_t>(buttons), frame});
    } else if (a == "--save-state") {
      if (!value(&v)) return false;
      const size_t at = v.rfind('@');
      uint64_t frame = 0;
      // at == 0 would mean an empty file name, which SplitAtFrame lets through, so the split is
      // done here by hand.
      if (at == std::string::npos || at == 0 || !ParseUnsigned(v.substr(at + 1), 10, &frame)) {
        *error = "--save-state takes FILE@FRAME";
        return false;
      }
      o->states_saved.push_back({frame, v.substr(0, at)});
    } else if (a == "--rewind") {
      if (!value(&v)) return false;
      std::string seconds;
      uint64_t frame = 0, n_seconds = 0;
      // The target, FRAME - 50*S, must not fall before frame 0: "10@500" goes back to frame 0 and
      // "10@499" is refused. The limit of 130 is applied first, so the product stays small.
      if (!SplitAtFrame(v, &seconds, &frame) || !ParseUnsigned(seconds, 10, &n_seconds, 130) ||
          n_seconds < 1 || frame < n_seconds * 50) {
        *error = "--rewind takes S@FRAME (S 1-130 seconds, FRAME at least 50*S)";
        return false;
      }
      o->rewinds.push_back({static_cast<uint32_t>(n_seconds), frame});
    } else if (a == "--rewind-history") {
      if (!value(&v)) return false;
      if (!ParseOnOff(v, &o->rewind_history)) {
        *error = "--rewind-history takes on or off";
        return false;
      }
    } else if (a == "--run-ahead") {
      if (!value(&v)) return false;
      if (!ParseUnsigned(v, 10, &n, 2)) {
        *error = "--run-ahead takes 0, 1 or 2";
        return false;
      }
      o->run_ahead = static_cast<int>(n);
    } else if (a == "--trace-limit") {
      if (!value(&v)) return false;
      // 0 is refused because a trace_limit of 0 means the configured setting applies.
      if (!ParseUnsigned(v, 10, &n, INT64_MAX) || n == 0) {
        *error = "--trace-limit takes a number of bytes (at least 1)";
        return false;
      }
      o->trace_limit = static_cast<int64_t>(n);
    } else if (a == "--symbols") {
      if (!value(&v)) return false;
      o->symbols.push_back(v);
    } else if (a == "--break") {
      if (!value(&v)) return false;
      // Kept as text because ADDR may be a symbol, and the --symbols file that defines it can come
      // later on the command line. This parser therefore reports no error for a bad address; the
      // same goes for --watch-write.
      o->breaks.push_back(v);
    } else if (a == "--watch-write") {
      if (!value(&v)) return false;
      o->watch_writes.push_back(v);
    } else if (a == "--dap") {
      if (!value(&v)) return false;
      // Port 0 is valid and asks for a free port, which is why "no server" is -1.
      if (!ParseUnsigned(v, 10, &n, 65535)) {
        *error = "--dap takes a port number (0-65535)";
        return false;
      }
      o->dap_port = static_cast<int>(n);
    } else if (a == "--load-state") {
      if (!value(&o->load_state)) return false;
    } else if (a == "--bench") {
      if (!value(&v)) return false;
      char* end = nullptr;
      // A plain decimal: no sign, space, exponent or hexadecimal form.
      const bool plain = !v.empty() && v.find_first_not_of("0123456789.") == std::string::npos;
      // strtod runs only on plain text; otherwise end stays null, and the !plain test below keeps
      // it from being dereferenced.
      double s = plain ? std::strtod(v.c_str(), &end) : 0;
      // The character check lets "1.2.3" and "." through. strtod stops at the second dot of the
      // first and converts nothing of the second, so *end is not the terminator and both are
      // refused. Zero is refused too, as bench_seconds uses it for "no benchmark".
      if (!plain || *end != '\0' || !(s > 0) || s > 100000) {
        *error = "--bench takes a number of seconds";
        return false;
      }
      o->bench_seconds = s;
    } else {
      *error = "unknown option " + a + " (see --help)";
      // Arguments that are not options end up here as well: a bare file name is an error, not a
      // disk or tape to load.
      return false;
    }
  }
  // True says only that the arguments were well formed; the caller still has to look at *help.
  return true;
}
