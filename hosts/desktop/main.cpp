// corvale: the desktop program. GTK's own main loop drives the session: each
// turn runs one slice of it (RunSessionSlice), which never waits itself, and
// then waits as the slice says: for the draw of the frame it presented, for
// the pacing deadline with a timer, or, held, for the next host event.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "core/machine.h"
#include "debugger/dap.h"
#include "debugger/debugger.h"
#include "files/program_folders.h"
#include "hosts/desktop/desktop.h"
#include "input/joystick.h"
#include "media/disks.h"
#include "media/open_file.h"
#include "output/overlays.h"
#include "session/commands.h"
#include "session/session.h"

namespace {

Session session;
bool session_ready = false;

enum class Waiting { kNothing, kTimer, kHeld, kEnded };
Waiting waiting = Waiting::kNothing;
guint slice_source = 0;
bool in_slice = false;
bool size_changed = false;  // the user resized the window
uint64_t last_frame = 0;

gboolean SliceTick(gpointer);
void PaintNow();

// The DAP server's sockets wake the session when something comes in, so a
// client is answered at once while the machine is held. Each watch fires
// once and is set again after the slice that served it (a socket stays
// readable until the session reads it, and would starve the slice's own
// idle source).
std::vector<std::pair<int, guint>> watched_descriptors;

gboolean OnDescriptor(gint fd, GIOCondition, gpointer) {
  for (auto& [watched, source] : watched_descriptors)
    if (watched == fd) source = 0;
  DesktopWakeSession();
  return G_SOURCE_REMOVE;
}

void WatchDebuggerDescriptors() {
  const std::vector<int> fds = DebuggerDescriptors(session);
  for (const auto& [fd, source] : watched_descriptors)
    if (source) g_source_remove(source);
  watched_descriptors.clear();
  for (int fd : fds)
    watched_descriptors.emplace_back(
        fd, g_unix_fd_add(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                          OnDescriptor, nullptr));
}

void Schedule(guint ms) {
  if (slice_source) g_source_remove(slice_source);
  slice_source = ms ? g_timeout_add(ms, SliceTick, nullptr) : g_idle_add(SliceTick, nullptr);
}

gboolean SliceTick(gpointer) {
  slice_source = 0;
  if (in_slice || waiting == Waiting::kEnded) return G_SOURCE_REMOVE;
  // SDL's joysticks and hot-plug, every 10 ms at most: a slice runs several
  // times a frame, and the converter reads a channel only every 10 ms.
  static gint64 sdl_polled = 0;
  const gint64 now = g_get_monotonic_time();
  if (now - sdl_polled >= 10000) {
    sdl_polled = now;
    if (PollSdlEvents()) FindJoysticks(session);
  }
  in_slice = true;
  const SessionSlice r = RunSessionSlice(session);
  in_slice = false;
  WatchDebuggerDescriptors();
  DebuggerWindowAfterSlice();
  const uint64_t frame = SessionFrame(session);
  if (frame != last_frame) {
    last_frame = frame;
    DesktopTypingFrame();
  }
  if (r.ended) {
    waiting = Waiting::kEnded;
    gtk_main_quit();
  } else if (r.paint) {
    PaintNow();
    waiting = Waiting::kNothing;
    Schedule(0);
  } else if (r.held) {
    waiting = Waiting::kHeld;
    Schedule(50);  // F12, joysticks and the like are looked at meanwhile
  } else if (r.wait_ms > 0) {
    waiting = Waiting::kTimer;
    Schedule(static_cast<guint>(r.wait_ms));
  } else {
    waiting = Waiting::kNothing;
    Schedule(0);
  }
  return G_SOURCE_REMOVE;
}

// The paint hand-shake: the session paints (PaintWindow -> HostPaintFrame,
// which keeps the picture and asks for a draw only when it changed) at once,
// and the draw handler later shows what it kept.
void PaintNow() {
  if (size_changed) {
    session.presentation.geometry_dirty = true;
    size_changed = false;
  }
  HandleHostEvent(session, HostEvent{HostEventType::kPaint});
  if (OverlaysShown(session)) gtk_widget_queue_draw(desktop.area);
}

// Overlay lines, black on white, in a monospace font, within the picture: a
// picture too narrow for the longest line gets a smaller font.
void DrawOverlayLines(cairo_t* cr) {
  const HostFramePaint& p = desktop.paint;
  if (p.width <= 0 || p.height <= 0) return;
  const std::vector<OverlayLine> lines = OverlayLines(session, p.width, p.height);
  if (lines.empty()) return;
  constexpr int kPoints = 9;
  PangoFontDescription* font = pango_font_description_from_string("Monospace");
  pango_font_description_set_size(font, kPoints * PANGO_SCALE);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  pango_layout_set_font_description(layout, font);
  int widest = 0;
  for (const OverlayLine& line : lines) {
    pango_layout_set_text(layout, line.text.c_str(), -1);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    widest = std::max(widest, (line.right ? 0 : line.x) + w);
  }
  if (widest > p.width) {
    pango_font_description_set_size(
        font, std::max(PANGO_SCALE, kPoints * PANGO_SCALE * p.width / widest));
    pango_layout_set_font_description(layout, font);
  }
  cairo_save(cr);
  cairo_rectangle(cr, p.x, p.y, p.width, p.height);
  cairo_clip(cr);
  for (const OverlayLine& line : lines) {
    pango_layout_set_text(layout, line.text.c_str(), -1);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    const int x = p.x + (line.right ? std::max(0, line.x - w) : line.x);
    const int y = p.y + line.y;
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, layout);
  }
  cairo_restore(cr);
  g_object_unref(layout);
  pango_font_description_free(font);
}

gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer) {
  if (!session_ready) {
    cairo_set_source_rgb(cr, 20 / 255.0, 20 / 255.0, 20 / 255.0);
    cairo_paint(cr);
    return TRUE;
  }
  // A new size (or an exposure before any paint) is painted for at once,
  // unless the session is busy, when the next paint comes soon anyway.
  if ((size_changed || !desktop.painted_once) && !in_slice) PaintNow();
  DrawPicture(cr);
  DrawOverlayLines(cr);
  static bool first = true;
  if (first && desktop.painted_once && std::getenv("CORVALE_REPORT_START")) {
    first = false;
    std::fprintf(stderr, "corvale: first frame painted at %.1f ms\n",
                 (g_get_monotonic_time() - static_cast<int64_t>(desktop.start_us)) / 1000.0);
  }
  return TRUE;
}

void OnSizeAllocate(GtkWidget*, GdkRectangle* a, gpointer) {
  NoteReportChanged();
  if (a->width == desktop.client_width && a->height == desktop.client_height) return;
  if (!desktop.full_screen) {
    desktop.client_width = a->width;
    desktop.client_height = a->height;
  }
  size_changed = true;  // the picture keeps its aspect in the new size
}

gboolean OnConfigure(GtkWidget*, GdkEventConfigure* e, gpointer) {
  if (!desktop.full_screen && (e->x != desktop.left || e->y != desktop.top)) {
    desktop.left = e->x;
    desktop.top = e->y;
  }
  return FALSE;
}

gboolean OnKey(GtkWidget*, GdkEventKey* e, gpointer) {
  const bool down = e->type == GDK_KEY_PRESS;
  // Ctrl+V pastes; its V never reaches the machine (CTRL-V would be typed).
  if ((e->state & GDK_CONTROL_MASK) && !(e->state & GDK_MOD1_MASK) &&
      (e->keyval == GDK_KEY_v || e->keyval == GDK_KEY_V)) {
    if (down) DesktopPostEvent(HostEvent{HostEventType::kCommand, kCmdPaste});
    return TRUE;
  }
  // Alt+key is an accelerator: GTK's own handling finds it, and the key
  // itself does not reach the machine (Alt+Space typed a space). Releases
  // always do, so nothing is left held. Everything else is the BBC's (F10,
  // the arrows and Tab must not move the focus or open the menu bar).
  const bool alt = e->state & GDK_MOD1_MASK;
  // Keys pressed while paused are not the machine's: they would be typed
  // when it goes on (releases still go, so nothing stays held).
  const bool paused = session_ready && session.paused;
  if (!down || (!alt && !paused) || e->keyval == GDK_KEY_Alt_L || e->keyval == GDK_KEY_Alt_R)
    DesktopKeyEvent(e->hardware_keycode, down);
  return alt ? FALSE : TRUE;
}

// The program is active while one of its windows (the machine's, the
// debugger's or the preferences') has the focus. A move of the focus between
// them is looked at once both windows have said so, so the machine runs on
// while the debugger or the preferences are used.
bool main_focused = false, debugger_focused = false, preferences_focused = false;
bool program_active = false;
guint focus_check = 0;

gboolean CheckFocus(gpointer) {
  focus_check = 0;
  const bool active = main_focused || debugger_focused || preferences_focused;
  if (active != program_active) {
    program_active = active;
    DesktopPostEvent(HostEvent{active ? HostEventType::kActivate : HostEventType::kDeactivate});
  }
  return G_SOURCE_REMOVE;
}

void FocusMoved() {
  if (!focus_check) focus_check = g_timeout_add(30, CheckFocus, nullptr);
}

gboolean OnFocus(GtkWidget*, GdkEventFocus* e, gpointer) {
  if (!e->in) DesktopReleaseAllKeys();  // keys held as the focus goes are let go
  main_focused = e->in;
  FocusMoved();
  return FALSE;
}

gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer) {
  DesktopPostEvent(HostEvent{HostEventType::kClose});
  return TRUE;  // the session ends the run, then the window goes
}

// SIGTERM (a logout, kill), SIGINT (Ctrl+C in the terminal) and SIGHUP end
// the program as closing its window does: modified disks are offered for
// saving and the settings are kept.
gboolean OnSignal(gpointer) {
  DesktopPostEvent(HostEvent{HostEventType::kClose});
  return G_SOURCE_CONTINUE;
}

gboolean OnButton(GtkWidget*, GdkEventButton* e, gpointer) {
  DesktopPostEvent(HostEvent{HostEventType::kMouseDown, 0, static_cast<int>(e->x_root),
                             static_cast<int>(e->y_root)});
  return FALSE;
}

// The pointer over the picture, for the cursor's auto-hide: away from it the
// cursor is not ours to hide, so the place it left by is where it stays.
void NotePointer(double x_root, double y_root) {
  desktop.mouse_x = static_cast<int>(x_root);
  desktop.mouse_y = static_cast<int>(y_root);
  desktop.mouse_known = true;
}
gboolean OnMotion(GtkWidget*, GdkEventMotion* e, gpointer) {
  NotePointer(e->x_root, e->y_root);
  return FALSE;
}
gboolean OnCrossing(GtkWidget*, GdkEventCrossing* e, gpointer) {
  NotePointer(e->x_root, e->y_root);
  return FALSE;
}

// A .ssd or .dsd dropped on the window goes into drive 0, a .uef or .csw into the tape deck.
void OnDrop(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint,
            guint time, gpointer) {
  gchar** uris = gtk_selection_data_get_uris(data);
  if (uris && uris[0]) {
    gchar* path = g_filename_from_uri(uris[0], nullptr, nullptr);
    if (path) {
      const std::string p = path;
      g_free(path);
      if (!in_slice) OpenDroppedFile(session, p);  // never inside the session's own work
    }
  }
  g_strfreev(uris);
  gtk_drag_finish(context, TRUE, FALSE, time);
}

void BuildWindow() {
  desktop.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(desktop.window), "Corvale 2.1");
  gtk_window_move(GTK_WINDOW(desktop.window), desktop.left, desktop.top);
  desktop.accelerators = gtk_accel_group_new();
  gtk_window_add_accel_group(GTK_WINDOW(desktop.window), desktop.accelerators);
  desktop.box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  desktop.menu_bar = BuildMenuBar(desktop.accelerators);
  // The window may be narrower than the menu bar's titles: they are cut at
  // the right instead of widening the window (a long disc name, 1x).
  desktop.menu_holder = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(desktop.menu_holder), GTK_POLICY_EXTERNAL,
                                 GTK_POLICY_NEVER);
  gtk_scrolled_window_set_propagate_natural_width(GTK_SCROLLED_WINDOW(desktop.menu_holder), TRUE);
  gtk_container_add(GTK_CONTAINER(desktop.menu_holder), desktop.menu_bar);
  // Titles a little closer together than the theme's, so all ten fit the
  // 640 pixels of 1x.
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(
      css, "menubar > menuitem { padding-left: 6px; padding-right: 6px; }", -1, nullptr);
  gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(desktop.menu_bar),
                                            GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  desktop.area = gtk_drawing_area_new();
  gtk_widget_set_size_request(desktop.area, 64, 48);
  gtk_widget_set_hexpand(desktop.area, TRUE);
  gtk_widget_set_vexpand(desktop.area, TRUE);
  gtk_widget_set_can_focus(desktop.area, TRUE);
  gtk_widget_add_events(desktop.area, GDK_BUTTON_PRESS_MASK | GDK_POINTER_MOTION_MASK |
                                          GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK);
  desktop.status_bar = BuildStatusBar();
  gtk_box_pack_start(GTK_BOX(desktop.box), desktop.menu_holder, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(desktop.box), desktop.area, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(desktop.box), desktop.status_bar, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(desktop.window), desktop.box);
  int menu_min = 0, menu_natural = 0, bar_min = 0, bar_natural = 0;
  gtk_widget_get_preferred_height(desktop.menu_holder, &menu_min, &menu_natural);
  gtk_widget_get_preferred_height(desktop.status_bar, &bar_min, &bar_natural);
  // The session sizes it as chosen once it has read its settings.
  gtk_window_set_default_size(GTK_WINDOW(desktop.window), desktop.client_width,
                              desktop.client_height + menu_natural + bar_natural);
  g_signal_connect(desktop.area, "draw", G_CALLBACK(OnDraw), nullptr);
  g_signal_connect(desktop.area, "size-allocate", G_CALLBACK(OnSizeAllocate), nullptr);
  g_signal_connect(desktop.area, "button-press-event", G_CALLBACK(OnButton), nullptr);
  g_signal_connect(desktop.area, "motion-notify-event", G_CALLBACK(OnMotion), nullptr);
  g_signal_connect(desktop.area, "enter-notify-event", G_CALLBACK(OnCrossing), nullptr);
  g_signal_connect(desktop.area, "leave-notify-event", G_CALLBACK(OnCrossing), nullptr);
  g_signal_connect(desktop.window, "configure-event", G_CALLBACK(OnConfigure), nullptr);
  g_signal_connect(desktop.window, "key-press-event", G_CALLBACK(OnKey), nullptr);
  g_signal_connect(desktop.window, "key-release-event", G_CALLBACK(OnKey), nullptr);
  g_signal_connect(desktop.window, "focus-in-event", G_CALLBACK(OnFocus), nullptr);
  g_signal_connect(desktop.window, "focus-out-event", G_CALLBACK(OnFocus), nullptr);
  g_signal_connect(desktop.window, "delete-event", G_CALLBACK(OnDelete), nullptr);
  gtk_drag_dest_set(desktop.window, GTK_DEST_DEFAULT_ALL, nullptr, 0, GDK_ACTION_COPY);
  gtk_drag_dest_add_uri_targets(desktop.window);
  g_signal_connect(desktop.window, "drag-data-received", G_CALLBACK(OnDrop), nullptr);
  // F10 is the BBC's f0, not the key that opens the menu bar.
  g_object_set(gtk_settings_get_default(), "gtk-menu-bar-accel", "", nullptr);
  gtk_widget_show_all(desktop.window);
  gtk_widget_grab_focus(desktop.area);
}

std::string CurrentDirectory() {
  char buffer[4096];
  return getcwd(buffer, sizeof buffer) ? buffer : ".";
}

}  // namespace

Session& DesktopSession() {
  return session;
}

void DesktopInsertDisk(int drive, const std::string& path) {
  if (in_slice) return;  // never inside the session's own work
  InsertDiskImageFromPath(session, drive, path);
  RefreshMenus(session);
}

bool DesktopInSlice() {
  return in_slice;
}

void DesktopDebuggerFocus(bool in) {
  debugger_focused = in;
  FocusMoved();
}

void DesktopPreferencesFocus(bool in) {
  preferences_focused = in;
  FocusMoved();
}

void DesktopWakeSession() {
  if (waiting == Waiting::kHeld && !in_slice) {
    waiting = Waiting::kNothing;
    Schedule(0);
  }
}

int main(int argc, char** argv) {
  desktop.start_us = static_cast<uint64_t>(g_get_monotonic_time());
  std::string folder, file;
  std::vector<std::string> symbols;
  int dap_port = -1;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--dir" && i + 1 < argc) {
      folder = argv[++i];
    } else if (a == "--symbols" && i + 1 < argc) {
      symbols.push_back(argv[++i]);
    } else if (a == "--dap" && i + 1 < argc) {
      const std::string port = argv[++i];
      if (port.empty() || port.size() > 5 ||
          port.find_first_not_of("0123456789") != std::string::npos || std::stoi(port) > 65535) {
        std::fprintf(stderr, "corvale: --dap takes a port number (0-65535)\n");
        return 2;
      }
      dap_port = std::stoi(port);
    } else if (a == "--help") {
      std::puts(
          "usage: corvale [--dir DIR] [--symbols FILE] [--dap PORT] [FILE]\n"
          "Runs the BBC Micro in a window on a program folder: DIR, or by default\n"
          "$XDG_DATA_HOME/corvale (~/.local/share/corvale), which the first start makes\n"
          "from the built-in default folder (nothing there is ever overwritten). The\n"
          "BBC's ROM images go in its Roms/ folder, under any names.\n"
          "FILE is opened as a user would: a disc image (.ssd, .dsd) goes into drive 0\n"
          "and boots as SHIFT+BREAK boots it, a tape image (.uef, .csw) goes into the\n"
          "deck and *TAPE and CHAIN\"\" are typed, a .state file is loaded.\n"
          "--symbols loads a label or debug file for the debugger (repeatable); --dap\n"
          "PORT serves the Debug Adapter Protocol on 127.0.0.1:PORT (0: a free port),\n"
          "the machine waiting for the client's configurationDone.\n"
          "See README.md for the menus and keys.");
      return 0;
    } else if (a.rfind("--", 0) != 0 && file.empty()) {
      file = a;
    } else {
      std::fprintf(stderr, "corvale: unknown option %s (try --help)\n", a.c_str());
      return 2;
    }
  }
  if (!file.empty() && file[0] != '/') file = CurrentDirectory() + "/" + file;
  const bool own_folder = folder.empty();
  if (own_folder) {
    folder = UserProgramFolder();
    if (folder.empty()) {
      std::fprintf(stderr,
                   "corvale: neither XDG_DATA_HOME nor HOME is set: give a folder with "
                   "--dir DIR\n");
      return 2;
    }
  }
  struct stat st;
  if (!own_folder && (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
    std::fprintf(stderr, "corvale: --dir %s is not a folder\n", folder.c_str());
    return 2;
  }
  // A folder without a configuration (the user's at the first start) is made
  // from the built-in default folder; nothing there is overwritten.
  if (stat((folder + "/corvale.config").c_str(), &st) != 0) {
    const std::string defaults = DefaultProgramFolder(ExecutablePath());
    std::string error;
    if (defaults.empty()) {
      std::fprintf(stderr,
                   "corvale: the built-in default folder is not installed beside the "
                   "program; %s is made without it\n",
                   folder.c_str());
      for (const char* sub : {"", "/Roms", "/Disks", "/Tapes", "/States", "/Trace"})
        mkdir((folder + sub).c_str(), 0755);
    } else if (!CompleteFolderFrom(defaults, folder, &error)) {
      std::fprintf(stderr, "corvale: %s\n", error.c_str());
    }
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      std::fprintf(stderr, "corvale: the program folder %s cannot be made\n", folder.c_str());
      return 2;
    }
  }
  // The program draws with Cairo alone; without this GDK opens the GL driver at
  // start-up to choose its visuals (some 50 MB and tens of ms for nothing).
  g_setenv("GDK_GL", "disable", FALSE);
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "corvale: no display could be opened (DISPLAY or WAYLAND_DISPLAY)\n");
    return 2;
  }
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP})
    g_unix_signal_add(signal_number, OnSignal, nullptr);
  StartSdl();
  BuildWindow();
  session.kept.enabled = true;  // corvale.settings, beside corvale.config
  InitSession(session, folder, static_cast<unsigned>(std::time(nullptr)));
  session_ready = true;
  int status = 0;
  std::string error;
  for (const std::string& symbol_file : symbols) {
    if (!LoadSymbols(session, symbol_file, &error)) {
      std::fprintf(stderr, "corvale: %s\n", error.c_str());
      return 2;
    }
  }
  if (!StartSession(session)) {
    status = 1;  // the configuration could not be read
  } else if (dap_port >= 0 && !StartDap(session, dap_port, &error)) {
    std::fprintf(stderr, "corvale: %s\n", error.c_str());
    status = 2;
  } else {
    if (dap_port >= 0) {
      std::fprintf(stderr, "DAP server listening on 127.0.0.1:%d\n", DapPort(session));
      std::fflush(stderr);
    }
    NoteRecentDisks();
    std::string typed;
    // Typed once the operating system has started (a second of its time).
    if (!file.empty() && OpenFileAtStart(session, file, &typed) && !typed.empty())
      DesktopTypeText(typed, 50);
    StartSdlAudio();
    Schedule(0);
    gtk_main();
  }
  ExitSession(session);
  WriteMenuReport();
  if (session.config_failed)
    status = 1;
  else if (status == 0)
    status = desktop.quit_code;
  ShutDownSession(session);
  StopSdl();
  CapsLockOff();
  return status;
}
