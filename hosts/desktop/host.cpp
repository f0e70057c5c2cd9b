// The desktop host's operations of session/host.h on GTK 3: the clock, the
// message queue the window's signals fill, the window (one toplevel that is
// either the captioned window or full screen), the paint into the drawing
// area, message boxes and file choosers owned by the window, the mouse.
#include <gtk/gtk.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "files/folders.h"
#include "hosts/desktop/desktop.h"
#include "session/session.h"
#include "video/renderer.h"

DesktopHost desktop;

namespace {

constexpr int kFrameColumns = 6;  // the window is as wide as the picture and a notional frame

int MenuBarHeight() {
  if (!desktop.menu_holder || !gtk_widget_get_visible(desktop.menu_holder)) return 0;
  int minimum = 0, natural = 0;
  gtk_widget_get_preferred_height(desktop.menu_holder, &minimum, &natural);
  return std::max(natural, gtk_widget_get_allocated_height(desktop.menu_holder));
}

// What the window holds beside the client area: the menu bar above and the
// status bar below, as they are shown now.
int BarsHeight() {
  return MenuBarHeight() + StatusBarHeight();
}

// Asks before a save replaces a file; false keeps the dialog open for
// another name.
bool MayReplace(GtkWidget* parent, const std::string& path) {
  if (!g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) return true;
  gchar* name = g_filename_display_basename(path.c_str());
  GtkWidget* box = gtk_message_dialog_new(
      GTK_WINDOW(parent), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
      "A file named \u201C%s\u201D already exists. Do you want to replace it?", name);
  g_free(name);
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(box),
                                           "Replacing it will overwrite its contents.");
  gtk_dialog_add_buttons(GTK_DIALOG(box), "_Cancel", GTK_RESPONSE_CANCEL, "_Replace",
                         GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_CANCEL);
  const bool replace = gtk_dialog_run(GTK_DIALOG(box)) == GTK_RESPONSE_ACCEPT;
  gtk_widget_destroy(box);
  return replace;
}

// Return in a save dialog's name field saves at once. GTK's chooser lets the
// field's completion take the first Return (and with it the name typed
// before the list of matches came up).
gboolean OnChooserKey(GtkWidget* dialog, GdkEventKey* e, gpointer) {
  if (e->keyval != GDK_KEY_Return && e->keyval != GDK_KEY_KP_Enter) return FALSE;
  if (e->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SHIFT_MASK)) return FALSE;
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(dialog));
  if (!focus || !GTK_IS_ENTRY(focus)) return FALSE;
  gchar* name = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(dialog));
  const bool typed = name && *name;
  g_free(name);
  if (!typed) return FALSE;
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  return TRUE;
}

bool RunChooser(GtkFileChooserAction action, const HostFileDialog& d, std::string* path) {
  const bool save = action == GTK_FILE_CHOOSER_ACTION_SAVE;
  const char* accept = save                                              ? "_Save"
                       : action == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER ? "_Select"
                                                                         : "_Open";
  GtkWidget* dialog =
      gtk_file_chooser_dialog_new(d.title.c_str(), GTK_WINDOW(desktop.window), action, "_Cancel",
                                  GTK_RESPONSE_CANCEL, accept, GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  for (const HostFileFilter& f : d.filters) gtk_file_chooser_add_filter(chooser, MakeFileFilter(f));
  // The replace question comes below, for the name with its extension.
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, FALSE);
  // Always a folder to open in: without one GTK shows its Recent view.
  if (!d.folder.empty() && g_file_test(d.folder.c_str(), G_FILE_TEST_IS_DIR))
    gtk_file_chooser_set_current_folder(chooser, d.folder.c_str());
  if (save) {
    if (!d.name.empty()) gtk_file_chooser_set_current_name(chooser, d.name.c_str());
    g_signal_connect(dialog, "key-press-event", G_CALLBACK(OnChooserKey), nullptr);
  }
  bool ok = false;
  while (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    char* name = gtk_file_chooser_get_filename(chooser);
    std::string chosen = name ? name : "";
    g_free(name);
    if (chosen.empty()) continue;
    if (save) {
      chosen = WithDefaultExtension(chosen, d.extension);
      if (!MayReplace(dialog, chosen)) continue;
    }
    *path = chosen;
    ok = true;
    break;
  }
  gtk_widget_destroy(dialog);
  return ok;
}

}  // namespace

// ---- Time ----
uint32_t HostNowMs() {
  using namespace std::chrono;
  return static_cast<uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
void HostSleepMs(uint32_t ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// ---- Messages ----
void DesktopPostEvent(const HostEvent& message) {
  desktop.queue.push_back(message);
  DesktopWakeSession();
}

bool HostPeekEvent(HostEvent* message) {
  if (desktop.quit_posted) {
    desktop.quit_posted = false;
    *message = HostEvent{HostEventType::kQuit, desktop.quit_code};
    return true;
  }
  if (desktop.queue.empty()) return false;
  *message = desktop.queue.front();
  desktop.queue.pop_front();
  return true;
}

// The session waits only through RunSessionSlice here; this stands for the
// blocking wait should anything still ask for it.
void HostWaitEvent(HostEvent* message, bool) {
  while (!HostPeekEvent(message)) gtk_main_iteration_do(TRUE);
}

void HostPostQuit(int code) {
  desktop.quit_posted = true;
  desktop.quit_code = code;
  DesktopWakeSession();
}

// ---- Windows ----
// The paint that follows asks for a draw when the picture changed.
void HostInvalidateWindow(HostWindow) {}

void HostShowWindow(HostWindow window, bool show) {
  if (!show) return;  // the toplevel changes its state when the other shows
  desktop.current = window;
  GtkWindow* toplevel = GTK_WINDOW(desktop.window);
  if (window == HostWindow::kFullScreen && !desktop.full_screen) {
    if (WindowManagerDoesFullScreen()) {
      gtk_window_fullscreen(toplevel);
    } else {
      // No window manager to ask: cover the window's monitor ourselves.
      GdkRectangle r{0, 0, 1280, 1024};
      GdkDisplay* display = gtk_widget_get_display(desktop.window);
      GdkWindow* gdk = gtk_widget_get_window(desktop.window);
      if (GdkMonitor* monitor = gdk ? gdk_display_get_monitor_at_window(display, gdk) : nullptr)
        gdk_monitor_get_geometry(monitor, &r);
      gtk_window_get_size(toplevel, &desktop.saved_width, &desktop.saved_height);
      gtk_window_move(toplevel, r.x, r.y);
      gtk_window_resize(toplevel, r.width, r.height);
      if (gdk) gdk_window_move_resize(gdk, r.x, r.y, r.width, r.height);
      desktop.covering = true;
    }
    desktop.full_screen = true;
  } else if (window == HostWindow::kMain && desktop.full_screen) {
    if (desktop.covering) {
      gtk_window_move(toplevel, desktop.left, desktop.top);
      gtk_window_resize(toplevel, desktop.saved_width, desktop.saved_height);
      if (GdkWindow* gdk = gtk_widget_get_window(desktop.window))
        gdk_window_move_resize(gdk, desktop.left, desktop.top, desktop.saved_width,
                               desktop.saved_height);
      desktop.covering = false;
    } else {
      gtk_window_unfullscreen(toplevel);
    }
    desktop.full_screen = false;
    // The window changed size, as a window system reports it: the next frame
    // lays the window out again (and the size items come back).
    DesktopPostEvent(HostEvent{HostEventType::kSize});
  }
  gtk_widget_set_visible(desktop.menu_holder,
                         desktop.has_menu[desktop.current == HostWindow::kFullScreen]);
  ApplyStatusBarShown(false);
  gtk_widget_show(desktop.window);
}

void HostAttachMenu(HostWindow window, bool attached) {
  desktop.has_menu[window == HostWindow::kFullScreen] = attached;
  if (window == desktop.current && desktop.menu_holder)
    gtk_widget_set_visible(desktop.menu_holder, attached);
  ApplyStatusBarShown(false);
}
bool HostHasMenu(HostWindow window) {
  return desktop.has_menu[window == HostWindow::kFullScreen];
}

HostRect HostWindowRect(HostWindow window) {
  if (window == HostWindow::kFullScreen) {
    int w = 0, h = 0;
    HostClientSize(window, &w, &h);
    return {0, 0, w, h + BarsHeight()};
  }
  return {desktop.left, desktop.top, desktop.left + desktop.client_width + kFrameColumns,
          desktop.top + desktop.client_height + BarsHeight()};
}

void HostClientSize(HostWindow window, int* width, int* height) {
  if (window == HostWindow::kFullScreen && desktop.window) {
    GdkDisplay* display = gtk_widget_get_display(desktop.window);
    GdkWindow* gdk = gtk_widget_get_window(desktop.window);
    GdkMonitor* monitor = gdk ? gdk_display_get_monitor_at_window(display, gdk)
                              : gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    GdkRectangle r{0, 0, 1920, 1080};
    if (monitor) gdk_monitor_get_geometry(monitor, &r);
    *width = r.width;
    *height = std::max(0, r.height - (desktop.has_menu[1] ? BarsHeight() : 0));
    return;
  }
  *width = desktop.client_width;
  *height = desktop.client_height;
}

bool HostWindowIsNormal(HostWindow window) {
  if (window == HostWindow::kFullScreen) return desktop.full_screen;
  if (!desktop.window || desktop.full_screen) return false;
  GdkWindow* gdk = gtk_widget_get_window(desktop.window);
  if (!gdk) return true;
  const GdkWindowState state = gdk_window_get_state(gdk);
  return !(state &
           (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_WITHDRAWN));
}
bool HostWindowIsMaximised(HostWindow window) {
  if (window != HostWindow::kMain || !desktop.window) return false;
  GdkWindow* gdk = gtk_widget_get_window(desktop.window);
  return gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_MAXIMIZED);
}

void HostSetClientSize(HostWindow window, int width, int height) {
  if (window != HostWindow::kMain) return;
  desktop.client_width = std::max(1, width);
  desktop.client_height = std::max(1, height);
  gtk_window_resize(GTK_WINDOW(desktop.window), desktop.client_width,
                    desktop.client_height + BarsHeight());
}

// One paint: the display rows the paint reads are compared with the ones the
// last paint kept, and only rows that changed are turned into pixels. A draw
// is asked for only when a row, the layout or the background changed, so an
// unchanged frame costs a row compare and nothing on the X server.
void HostPaintFrame(HostWindow, const HostFramePaint& paint, const uint8_t* plane, int plane_rows) {
  const int rows = std::max(paint.rows, 0);
  const HostFramePaint& last = desktop.paint;
  bool changed = paint.clear || paint.client_width != last.client_width ||
                 paint.client_height != last.client_height || paint.first_row != last.first_row ||
                 paint.rows != last.rows || paint.x != last.x || paint.y != last.y ||
                 paint.width != last.width || paint.height != last.height;
  if (!desktop.image || cairo_image_surface_get_height(desktop.image) != std::max(rows, 1)) {
    if (desktop.image) cairo_surface_destroy(desktop.image);
    if (desktop.server) cairo_surface_destroy(desktop.server);
    desktop.server = nullptr;
    desktop.image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kFrameWidth, std::max(rows, 1));
    desktop.plane_rows.assign(static_cast<size_t>(kFrameWidth) * rows, 0xFF);  // no colour number
    desktop.dirty_top = 0;
    desktop.dirty_bottom = rows;
    changed = true;
  }
  cairo_surface_flush(desktop.image);
  unsigned char* pixels = cairo_image_surface_get_data(desktop.image);
  const int stride = cairo_image_surface_get_stride(desktop.image);
  static const uint8_t kBlackRow[kFrameWidth] = {};
  static uint32_t rgb[8];
  if (rgb[7] == 0)
    for (int i = 0; i < 8; ++i)
      rgb[i] = (uint32_t{kHostColours[i].r} << 16) | (uint32_t{kHostColours[i].g} << 8) |
               kHostColours[i].b;
  int top = rows, bottom = 0;
  for (int r = 0; r < rows; ++r) {
    const int source = paint.first_row + r;
    const uint8_t* row = source >= 0 && source < plane_rows
                             ? plane + static_cast<size_t>(source) * kFrameWidth
                             : kBlackRow;
    uint8_t* kept = &desktop.plane_rows[static_cast<size_t>(r) * kFrameWidth];
    if (std::memcmp(row, kept, kFrameWidth) == 0) continue;
    // Eight pixels at a time, only where they changed.
    auto* out = reinterpret_cast<uint32_t*>(pixels + static_cast<size_t>(r) * stride);
    for (int i = 0; i < kFrameWidth; i += 8) {
      uint64_t now, before;
      std::memcpy(&now, row + i, 8);
      std::memcpy(&before, kept + i, 8);
      if (now == before) continue;
      std::memcpy(kept + i, &now, 8);
      for (int j = 0; j < 8; ++j) out[i + j] = rgb[row[i + j] & 7];
    }
    top = std::min(top, r);
    bottom = r + 1;
  }
  cairo_surface_mark_dirty(desktop.image);
  if (top < bottom) {
    changed = true;
    if (desktop.dirty_top >= desktop.dirty_bottom) {
      desktop.dirty_top = top;
      desktop.dirty_bottom = bottom;
    } else {
      desktop.dirty_top = std::min(desktop.dirty_top, top);
      desktop.dirty_bottom = std::max(desktop.dirty_bottom, bottom);
    }
  }
  desktop.paint = paint;
  desktop.painted_once = true;
  if (changed && desktop.area) gtk_widget_queue_draw(desktop.area);
}

void DrawPicture(cairo_t* cr) {
  const HostFramePaint& p = desktop.paint;
  cairo_set_source_rgb(cr, 20 / 255.0, 20 / 255.0, 20 / 255.0);
  cairo_paint(cr);
  if (!desktop.image || p.rows <= 0 || p.width <= 0 || p.height <= 0) return;
  GdkWindow* gdk = gtk_widget_get_window(desktop.area);
  if (!desktop.server && gdk) {
    desktop.server =
        gdk_window_create_similar_surface(gdk, CAIRO_CONTENT_COLOR, kFrameWidth, p.rows);
    desktop.dirty_top = 0;
    desktop.dirty_bottom = p.rows;
  }
  cairo_surface_t* source = desktop.server ? desktop.server : desktop.image;
  if (desktop.server && desktop.dirty_top < desktop.dirty_bottom) {
    cairo_t* up = cairo_create(desktop.server);
    cairo_rectangle(up, 0, desktop.dirty_top, kFrameWidth,
                    desktop.dirty_bottom - desktop.dirty_top);
    cairo_clip(up);
    cairo_set_operator(up, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(up, desktop.image, 0, 0);
    cairo_paint(up);
    cairo_destroy(up);
    desktop.dirty_top = desktop.dirty_bottom = 0;
  }
  // Nearest-neighbour: sharp pixels, the same picture as the headless host's.
  cairo_save(cr);
  cairo_rectangle(cr, p.x, p.y, p.width, p.height);
  cairo_clip(cr);
  cairo_translate(cr, p.x, p.y);
  cairo_scale(cr, static_cast<double>(p.width) / kFrameWidth,
              static_cast<double>(p.height) / p.rows);
  cairo_set_source_surface(cr, source, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_paint(cr);
  cairo_restore(cr);
}

ClientPicture CurrentClientPicture() {
  ClientPicture picture;
  HostFramePaint p = desktop.paint;
  p.clear = true;
  ApplyFramePaint(p, desktop.plane_rows.data(), p.first_row,
                  static_cast<int>(desktop.plane_rows.size() / kFrameWidth), &picture);
  return picture;
}

// The program is in front when one of its windows is (the debugger and the
// preferences keep the focus they have).
void HostSetForeground(HostWindow) {
  if (desktop.window && !gtk_window_is_active(GTK_WINDOW(desktop.window)) &&
      !DebuggerWindowActive() && !PreferencesActive())
    gtk_window_present(GTK_WINDOW(desktop.window));
}

// ---- Message boxes ----
HostAnswer HostMessageBox(const std::string& caption, const std::string& text, HostIcon icon,
                          HostButtons buttons, HostAnswer default_answer, bool foreground) {
  GtkMessageType type = GTK_MESSAGE_INFO;
  switch (icon) {
    case HostIcon::kWarning: type = GTK_MESSAGE_WARNING; break;
    case HostIcon::kError: type = GTK_MESSAGE_ERROR; break;
    case HostIcon::kQuestion: type = GTK_MESSAGE_QUESTION; break;
    case HostIcon::kInformation: type = GTK_MESSAGE_INFO; break;
  }
  std::string shown = text;
  std::replace(shown.begin(), shown.end(), '\r', '\n');
  GtkWidget* box =
      gtk_message_dialog_new(desktop.window ? GTK_WINDOW(desktop.window) : nullptr,
                             GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE, "%s", shown.c_str());
  gtk_window_set_title(GTK_WINDOW(box), caption.c_str());
  GtkDialog* dialog = GTK_DIALOG(box);
  // Our own response numbers for the save buttons GTK has none for.
  constexpr int kResponseRetry = 1, kResponseSaveAs = 2;
  if (buttons == HostButtons::kOk) {
    gtk_dialog_add_button(dialog, "_OK", GTK_RESPONSE_OK);
  } else if (HasSaveAs(buttons)) {
    if (HasRetry(buttons)) gtk_dialog_add_button(dialog, "_Retry", kResponseRetry);
    gtk_dialog_add_button(dialog, "Save _As...", kResponseSaveAs);
    gtk_dialog_add_button(dialog, "_No", GTK_RESPONSE_NO);
    if (HasCancel(buttons)) gtk_dialog_add_button(dialog, "_Cancel", GTK_RESPONSE_CANCEL);
  } else {
    gtk_dialog_add_button(dialog, "_Yes", GTK_RESPONSE_YES);
    gtk_dialog_add_button(dialog, "_No", GTK_RESPONSE_NO);
    if (buttons == HostButtons::kYesNoCancel)
      gtk_dialog_add_button(dialog, "_Cancel", GTK_RESPONSE_CANCEL);
  }
  int default_response = GTK_RESPONSE_OK;
  switch (default_answer) {
    case HostAnswer::kOk: default_response = GTK_RESPONSE_OK; break;
    case HostAnswer::kYes: default_response = GTK_RESPONSE_YES; break;
    case HostAnswer::kNo: default_response = GTK_RESPONSE_NO; break;
    case HostAnswer::kCancel: default_response = GTK_RESPONSE_CANCEL; break;
    case HostAnswer::kRetry: default_response = kResponseRetry; break;
    case HostAnswer::kSaveAs: default_response = kResponseSaveAs; break;
  }
  if (buttons == HostButtons::kOk) default_response = GTK_RESPONSE_OK;
  gtk_dialog_set_default_response(dialog, default_response);
  if (GtkWidget* b = gtk_dialog_get_widget_for_response(dialog, default_response))
    gtk_widget_grab_focus(b);
  if (foreground) gtk_window_set_keep_above(GTK_WINDOW(box), TRUE);
  DesktopReleaseAllKeys();  // the box takes the keyboard
  const int response = gtk_dialog_run(dialog);
  gtk_widget_destroy(box);
  switch (response) {
    case GTK_RESPONSE_YES: return HostAnswer::kYes;
    case GTK_RESPONSE_NO: return HostAnswer::kNo;
    case GTK_RESPONSE_OK: return HostAnswer::kOk;
    case GTK_RESPONSE_CANCEL: return HostAnswer::kCancel;
    case kResponseRetry: return HostAnswer::kRetry;
    case kResponseSaveAs: return HostAnswer::kSaveAs;
    default:  // closed with Escape or the close box: Cancel where there is one, else the default
      if (HasCancel(buttons)) return HostAnswer::kCancel;
      return buttons == HostButtons::kOk ? HostAnswer::kOk : default_answer;
  }
}

// ---- File dialogs ----
bool HostOpenFileDialog(const HostFileDialog& dialog, std::string* path) {
  DesktopReleaseAllKeys();
  return RunChooser(GTK_FILE_CHOOSER_ACTION_OPEN, dialog, path);
}
bool HostSaveFileDialog(const HostFileDialog& dialog, std::string* path) {
  DesktopReleaseAllKeys();
  return RunChooser(GTK_FILE_CHOOSER_ACTION_SAVE, dialog, path);
}
bool HostFolderDialog(const std::string& title, const std::string& initial_folder,
                      std::string* path) {
  DesktopReleaseAllKeys();
  HostFileDialog dialog;
  dialog.title = title;
  dialog.folder = initial_folder;
  return RunChooser(GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, dialog, path);
}

// ---- The clipboard ----
namespace {
void OnClipboardText(GtkClipboard*, const gchar* text, gpointer) {
  if (text) DesktopTypeText(text);
}
}  // namespace

void HostSetClipboardText(const std::string& text) {
  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text.c_str(),
                         static_cast<gint>(text.size()));
}
// Paste: the clipboard's text typed as keystrokes when its owner answers.
void HostPasteClipboard() {
  gtk_clipboard_request_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), OnClipboardText, nullptr);
}

// ---- Mouse ----
void HostMousePosition(int* x, int* y) {
  *x = *y = 0;
  if (!desktop.window) return;
  if (!desktop.mouse_known) {  // once, before the first event
    GdkDisplay* display = gtk_widget_get_display(desktop.window);
    GdkSeat* seat = gdk_display_get_default_seat(display);
    if (GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr)
      gdk_device_get_position(pointer, nullptr, &desktop.mouse_x, &desktop.mouse_y);
    desktop.mouse_known = true;
  }
  *x = desktop.mouse_x;
  *y = desktop.mouse_y;
}

void HostShowCursor(bool show) {
  desktop.cursor_shown = show;
  GdkWindow* gdk = desktop.area ? gtk_widget_get_window(desktop.area) : nullptr;
  if (!gdk) return;
  GdkCursor* cursor =
      show ? nullptr : gdk_cursor_new_for_display(gdk_window_get_display(gdk), GDK_BLANK_CURSOR);
  gdk_window_set_cursor(gdk, cursor);
  if (cursor) g_object_unref(cursor);
}
