// The About box: a picture of the program's own, drawn here in code: the
// name in the teletext character set's own dots, on a band of the machine's
// colours, with the version and what the program is. A click anywhere closes
// it.
#include <gtk/gtk.h>

#include "hosts/desktop/desktop.h"
#include "output/presentation.h"
#include "video/teletext_characters.h"

namespace {

constexpr int kWidth = 274, kHeight = 184;

void SetColour(cairo_t* cr, int colour) {
  const HostColour& c = kHostColours[colour & 7];
  cairo_set_source_rgb(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0);
}

// Text in the SAA5050's dot matrix, each dot a round spot of the given pitch.
void DrawDots(cairo_t* cr, const char* text, double x, double y, double pitch, int colour) {
  SetColour(cr, colour);
  for (const char* p = text; *p; ++p, x += 6 * pitch) {
    const auto& rows = kTeletextDotRows[static_cast<unsigned char>(*p) & 0x7F];
    for (int row = 0; row < 10; ++row)
      for (int dot = 0; dot < 6; ++dot)
        if (rows[row] & (1 << (6 - dot))) {
          cairo_arc(cr, x + (dot + 0.5) * pitch, y + (row + 0.5) * pitch, pitch * 0.46, 0,
                    2 * G_PI);
          cairo_fill(cr);
        }
  }
}

cairo_surface_t* DrawAboutPicture() {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
  cairo_t* cr = cairo_create(surface);
  SetColour(cr, 0);
  cairo_paint(cr);
  // A staircase of mosaic blocks in the seven colours, as a teletext page's
  // header might have it.
  for (int i = 0; i < 7; ++i) {
    SetColour(cr, i + 1);
    for (int step = 0; step <= i; ++step)
      cairo_rectangle(cr, 8 + i * 38, 8 + (6 - step) * 5, 36, 4);
    cairo_fill(cr);
  }
  SetColour(cr, 4);
  cairo_rectangle(cr, 0, 52, kWidth, 64);
  cairo_fill(cr);
  DrawDots(cr, "Corvale", 32, 58, 5, 3);
  DrawDots(cr, "2.1", 110, 122, 3, 6);
  cairo_set_source_rgb(cr, 1, 1, 1);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_from_string("Sans 9");
  pango_layout_set_font_description(layout, font);
  pango_layout_set_text(layout, "A BBC Micro Model B emulator", -1);
  int w = 0, h = 0;
  pango_layout_get_pixel_size(layout, &w, &h);
  cairo_move_to(cr, (kWidth - w) / 2.0, 160);
  pango_cairo_show_layout(cr, layout);
  pango_font_description_free(font);
  g_object_unref(layout);
  cairo_destroy(cr);
  return surface;
}

gboolean OnPress(GtkWidget* dialog, GdkEventButton* e, gpointer) {
  if (e->button == 1) gtk_dialog_response(GTK_DIALOG(dialog), 1);
  return TRUE;
}

}  // namespace

void HostAboutBox() {
  DesktopReleaseAllKeys();
  GtkWidget* dialog = gtk_dialog_new();
  gtk_window_set_title(GTK_WINDOW(dialog), "About Corvale");
  gtk_window_set_decorated(GTK_WINDOW(dialog), FALSE);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
  if (desktop.window) gtk_window_set_transient_for(GTK_WINDOW(dialog), GTK_WINDOW(desktop.window));
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER_ON_PARENT);
  cairo_surface_t* picture = DrawAboutPicture();
  GtkWidget* image = gtk_image_new_from_surface(picture);
  cairo_surface_destroy(picture);
  GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
  gtk_container_set_border_width(GTK_CONTAINER(content), 0);
  gtk_box_pack_start(GTK_BOX(content), image, TRUE, TRUE, 0);
  gtk_widget_add_events(dialog, GDK_BUTTON_PRESS_MASK);
  g_signal_connect(dialog, "button-press-event", G_CALLBACK(OnPress), nullptr);
  gtk_widget_show_all(dialog);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}
