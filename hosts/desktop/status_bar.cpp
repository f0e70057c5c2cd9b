// The status bar below the picture: what the session's indicators say
// (session/indicators.h), as labels that change only when their indicator
// does: a notice at the left, then Paused and Tracing while they hold, the
// speed and frames a second, the keyboard's CAPS LOCK and SHIFT LOCK lights,
// each drive's light with its disc's name, and the cassette motor.
#include <gtk/gtk.h>

#include <algorithm>
#include <string>

#include "hosts/desktop/desktop.h"
#include "session/host.h"

namespace {

struct StatusWidgets {
  GtkWidget* notice = nullptr;
  GtkWidget* paused = nullptr;
  GtkWidget* tracing = nullptr;
  GtkWidget* speed = nullptr;
  GtkWidget* caps = nullptr;
  GtkWidget* shift = nullptr;
  GtkWidget* drive[2] = {};
  GtkWidget* tape = nullptr;
};
StatusWidgets widgets;
HostStatus shown;        // what the labels show
bool bar_wanted = true;  // the session's word: the bar is shown

// A light as the keyboard's and the drives' LEDs are: red when lit.
std::string Light(bool lit, const std::string& name) {
  gchar* escaped = g_markup_escape_text(name.c_str(), -1);
  std::string markup = std::string("<span foreground=\"") + (lit ? "#e02818" : "#6a6a6a") +
                       "\">\u25CF</span> " + escaped;
  g_free(escaped);
  return markup;
}

GtkWidget* Label(int width_chars, bool ellipsize) {
  GtkWidget* label = gtk_label_new("");
  if (width_chars > 0) gtk_label_set_width_chars(GTK_LABEL(label), width_chars);
  if (ellipsize) gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  return label;
}

std::string SpeedText(const HostStatus& s) {
  if (s.speed_percent < 0) return "";
  return std::to_string(s.speed_percent) + "% " + std::to_string(std::max(s.fps, 0)) + " fps";
}

std::string DriveText(const HostStatus& s, int drive) {
  return std::to_string(drive) + ": " + s.disc_name[drive];
}

void SetMarkup(GtkWidget* label, const std::string& markup) {
  gtk_label_set_markup(GTK_LABEL(label), markup.c_str());
}

void ShowAll(const HostStatus& s, bool all) {
  if (all || s.notice != shown.notice) {
    gtk_label_set_text(GTK_LABEL(widgets.notice), s.notice.c_str());
    gtk_widget_set_tooltip_text(widgets.notice, s.notice.empty() ? nullptr : s.notice.c_str());
  }
  if (all || s.paused != shown.paused) gtk_widget_set_visible(widgets.paused, s.paused);
  if (all || s.tracing != shown.tracing) gtk_widget_set_visible(widgets.tracing, s.tracing);
  if (all || s.speed_percent != shown.speed_percent || s.fps != shown.fps)
    gtk_label_set_text(GTK_LABEL(widgets.speed), SpeedText(s).c_str());
  if (all || s.caps_lock != shown.caps_lock) SetMarkup(widgets.caps, Light(s.caps_lock, "CAPS"));
  if (all || s.shift_lock != shown.shift_lock)
    SetMarkup(widgets.shift, Light(s.shift_lock, "SHIFT"));
  for (int d = 0; d < 2; ++d) {
    if (all || s.drive_light[d] != shown.drive_light[d] || s.disc_name[d] != shown.disc_name[d]) {
      SetMarkup(widgets.drive[d], Light(s.drive_light[d], DriveText(s, d)));
      gtk_widget_set_tooltip_text(widgets.drive[d],
                                  ("Drive " + std::to_string(d) + ": " + s.disc_name[d]).c_str());
    }
  }
  if (all || s.tape_motor != shown.tape_motor) SetMarkup(widgets.tape, Light(s.tape_motor, "Tape"));
}

}  // namespace

GtkWidget* BuildStatusBar() {
  GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_widget_set_margin_start(bar, 6);
  gtk_widget_set_margin_end(bar, 6);
  gtk_widget_set_margin_top(bar, 2);
  gtk_widget_set_margin_bottom(bar, 2);
  widgets.notice = Label(0, true);
  gtk_widget_set_hexpand(widgets.notice, TRUE);
  gtk_label_set_width_chars(GTK_LABEL(widgets.notice), 0);
  widgets.paused = gtk_label_new(nullptr);
  gtk_label_set_markup(GTK_LABEL(widgets.paused), "<b>Paused</b>");
  widgets.tracing = gtk_label_new("Tracing");
  widgets.speed = Label(11, false);
  gtk_label_set_xalign(GTK_LABEL(widgets.speed), 1);
  widgets.caps = Label(0, false);
  widgets.shift = Label(0, false);
  widgets.drive[0] = Label(-1, true);
  widgets.drive[1] = Label(-1, true);
  for (GtkWidget* drive : widgets.drive) gtk_label_set_max_width_chars(GTK_LABEL(drive), 12);
  widgets.tape = Label(0, false);
  gtk_box_pack_start(GTK_BOX(bar), widgets.notice, TRUE, TRUE, 0);
  for (GtkWidget* w : {widgets.paused, widgets.tracing, widgets.speed, widgets.caps, widgets.shift,
                       widgets.drive[0], widgets.drive[1], widgets.tape})
    gtk_box_pack_start(GTK_BOX(bar), w, FALSE, FALSE, 0);
  gtk_widget_show_all(bar);
  // Paused and Tracing show only while they hold, whatever shows the window.
  gtk_widget_set_no_show_all(widgets.paused, TRUE);
  gtk_widget_set_no_show_all(widgets.tracing, TRUE);
  ShowAll(shown, true);
  return bar;
}

int StatusBarHeight() {
  if (!desktop.status_bar || !gtk_widget_get_visible(desktop.status_bar)) return 0;
  int minimum = 0, natural = 0;
  gtk_widget_get_preferred_height(desktop.status_bar, &minimum, &natural);
  return natural;
}

void ApplyStatusBarShown(bool keep_client) {
  if (!desktop.status_bar) return;
  // Full screen shows the bar only with the menu bar.
  const bool visible = bar_wanted && (!desktop.full_screen || desktop.has_menu[1]);
  if (gtk_widget_get_visible(desktop.status_bar) == visible) return;
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(desktop.window), &width, &height);
  const int before = StatusBarHeight();
  gtk_widget_set_visible(desktop.status_bar, visible);
  const int after = StatusBarHeight();
  // Shown or hidden in a window, the client area keeps its size: the window
  // takes the bar's height on or off.
  if (keep_client && !desktop.full_screen)
    gtk_window_resize(GTK_WINDOW(desktop.window), width, height + after - before);
}

void HostShowStatus(const HostStatus& status) {
  if (!widgets.notice) return;
  ShowAll(status, false);
  bar_wanted = status.shown;
  shown = status;
  ApplyStatusBarShown(true);
  NoteReportChanged();
}

void WriteStatusReport(std::FILE* f) {
  const auto on = [](bool b) { return b ? "on" : "off"; };
  std::fprintf(
      f, "status bar %s\n",
      desktop.status_bar && gtk_widget_get_visible(desktop.status_bar) ? "shown" : "hidden");
  std::fprintf(f, "status caps %s\n", on(shown.caps_lock));
  std::fprintf(f, "status shift %s\n", on(shown.shift_lock));
  for (int d = 0; d < 2; ++d) {
    std::fprintf(f, "status drive%d %s\n", d, on(shown.drive_light[d]));
    std::fprintf(f, "status disc%d %s\n", d, shown.disc_name[d].c_str());
  }
  std::fprintf(f, "status tape %s\n", on(shown.tape_motor));
  std::fprintf(f, "status speed %d\n", shown.speed_percent);
  std::fprintf(f, "status fps %d\n", shown.fps);
  std::fprintf(f, "status paused %s\n", on(shown.paused));
  std::fprintf(f, "status tracing %s\n", on(shown.tracing));
  std::fprintf(f, "status notice %s\n", shown.notice.c_str());
}
