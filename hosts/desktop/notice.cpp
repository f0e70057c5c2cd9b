// The notice line between the menu bar and the picture: a line or two the
// session tells the user without a box (the built-in monitor, a sound device
// that failed), closed with its button. The window grows by its height, so
// the picture keeps its size.
#include <gtk/gtk.h>

#include <string>

#include "hosts/desktop/desktop.h"

namespace {

GtkWidget* label = nullptr;

// The window's outer size for the client area as it is, the notice counted.
void KeepClientSize() {
  if (!desktop.window || desktop.full_screen) return;
  gtk_window_resize(GTK_WINDOW(desktop.window), desktop.client_width,
                    desktop.client_height + TopBarsHeight());
}

void OnResponse(GtkInfoBar*, gint, gpointer) {
  HostShowNotice("");
}

}  // namespace

GtkWidget* BuildNoticeBar() {
  GtkWidget* bar = gtk_info_bar_new();
  gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), GTK_MESSAGE_INFO);
  gtk_info_bar_set_show_close_button(GTK_INFO_BAR(bar), TRUE);
  label = gtk_label_new("");
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 60);
  gtk_label_set_selectable(GTK_LABEL(label), TRUE);
  gtk_widget_set_can_focus(label, FALSE);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), label);
  g_signal_connect(bar, "response", G_CALLBACK(OnResponse), nullptr);
  gtk_widget_show(label);
  gtk_widget_set_no_show_all(bar, TRUE);
  desktop.notice = bar;
  return bar;
}

int NoticeHeight() {
  if (!desktop.notice || !gtk_widget_get_visible(desktop.notice)) return 0;
  int minimum = 0, natural = 0;
  gtk_widget_get_preferred_height_for_width(desktop.notice, desktop.client_width, &minimum,
                                            &natural);
  return natural;
}

void HostShowNotice(const std::string& text) {
  if (!desktop.notice) return;
  desktop.notice_text = text;
  gtk_label_set_text(GTK_LABEL(label), text.c_str());
  gtk_widget_set_visible(desktop.notice, !text.empty() && !desktop.full_screen);
  KeepClientSize();
  if (desktop.area) gtk_widget_grab_focus(desktop.area);
}
