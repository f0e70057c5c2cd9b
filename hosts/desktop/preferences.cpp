// The preferences: the menus' settings in one window, grouped as users look
// for them (display, sound, speed, keyboard and joysticks, discs and tapes).
// Every control stands for a menu command of the one table
// (session/commands.cpp): it shows that command's check mark, text and
// enabled state as the session sets them (HostSetMenuCheck and the rest come
// here too) and a change posts the command, so the menus and this window
// always agree. The window does not hold the machine: it runs on while the
// preferences have the focus.
#include <gtk/gtk.h>

#include <cmath>
#include <map>
#include <vector>

#include "hosts/desktop/desktop.h"
#include "session/commands.h"
#include "session/session.h"

namespace {

struct Control {
  GtkWidget* button;  // a check button, or a radio button of a group
  GtkWidget* none;    // a radio's group's hidden member, active while none is marked
};
std::map<int, Control> controls;
std::vector<std::vector<int>> radio_groups;
GtkWidget* window = nullptr;
GtkWidget* volume = nullptr;
bool updating = false;  // the controls are being set from the session's state

bool Checked(int id) {
  auto it = desktop.checks.find(id);
  return it != desktop.checks.end() && it->second;
}

bool Enabled(int id) {
  auto it = desktop.enabled.find(id);
  return it == desktop.enabled.end() || it->second;
}

// A control shows the session's state again (after a change of its own too:
// the session may refuse one, Sound without a device).
void Show(int id) {
  auto it = controls.find(id);
  if (it == controls.end()) return;
  updating = true;
  const Control& c = it->second;
  if (Checked(id)) {
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(c.button), TRUE);
  } else if (!c.none) {
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(c.button), FALSE);
  } else {
    bool any = false;
    for (const std::vector<int>& group : radio_groups)
      for (int member : group)
        if (controls[member].none == c.none && Checked(member)) any = true;
    if (!any) gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(c.none), TRUE);
  }
  gtk_widget_set_sensitive(c.button, Enabled(id));
  updating = false;
}

void ShowVolume() {
  if (!volume) return;
  for (int step = 0; step < kVolumeStepCount; ++step) {
    if (Checked(kCmdVolumeMute + step)) {
      updating = true;
      gtk_range_set_value(GTK_RANGE(volume), step * kVolumeStepPercent);
      updating = false;
    }
  }
}

void OnToggled(GtkToggleButton* button, gpointer data) {
  if (updating) return;
  const int id = GPOINTER_TO_INT(data);
  const bool radio = GTK_IS_RADIO_BUTTON(button);
  if (radio && !gtk_toggle_button_get_active(button)) return;  // the one going off
  // A radio chosen again is applied again (a size is, marked or not).
  DesktopPostEvent(HostEvent{HostEventType::kCommand, id});
  Show(id);
  if (radio)
    for (const std::vector<int>& group : radio_groups)
      for (int member : group)
        if (member != id && controls[member].none == controls[id].none) Show(member);
}

// A size chosen again while marked: GTK's radio sends nothing, so a click
// on it does.
gboolean OnRadioClick(GtkWidget*, GdkEventButton* e, gpointer data) {
  const int id = GPOINTER_TO_INT(data);
  if (e->type == GDK_BUTTON_RELEASE && Checked(id) && MenuItemIsRadio(id))
    DesktopPostEvent(HostEvent{HostEventType::kCommand, id});
  return FALSE;
}

void OnVolume(GtkRange* range, gpointer) {
  const int step = static_cast<int>(std::lround(gtk_range_get_value(range) / kVolumeStepPercent));
  if (updating) return;
  updating = true;
  gtk_range_set_value(range, step * kVolumeStepPercent);  // to the nearest step
  updating = false;
  DesktopPostEvent(HostEvent{HostEventType::kCommand, kCmdVolumeMute + step});
}

GtkWidget* Check(int id) {
  GtkWidget* button = gtk_check_button_new_with_label(MenuItemText(DesktopSession(), id).c_str());
  controls[id] = Control{button, nullptr};
  g_signal_connect(button, "toggled", G_CALLBACK(OnToggled), GINT_TO_POINTER(id));
  return button;
}

// Radio buttons of commands that exclude each other, and the group's hidden
// member that stands for none of them.
std::vector<GtkWidget*> Radios(const std::vector<int>& ids) {
  GtkWidget* none = gtk_radio_button_new(nullptr);
  g_object_ref_sink(none);  // never shown, kept for the group
  std::vector<GtkWidget*> buttons;
  for (int id : ids) {
    GtkWidget* button = gtk_radio_button_new_with_label_from_widget(
        GTK_RADIO_BUTTON(none), MenuItemText(DesktopSession(), id).c_str());
    controls[id] = Control{button, none};
    g_signal_connect(button, "toggled", G_CALLBACK(OnToggled), GINT_TO_POINTER(id));
    g_signal_connect(button, "button-release-event", G_CALLBACK(OnRadioClick), GINT_TO_POINTER(id));
    buttons.push_back(button);
  }
  radio_groups.push_back(ids);
  return buttons;
}

GtkWidget* Caption(const char* text) {
  GtkWidget* label = gtk_label_new(text);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_widget_set_margin_top(label, 4);
  return label;
}

GtkWidget* Group(const char* title, const std::vector<GtkWidget*>& rows) {
  GtkWidget* frame = gtk_frame_new(title);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  gtk_container_set_border_width(GTK_CONTAINER(box), 8);
  for (GtkWidget* row : rows) gtk_box_pack_start(GTK_BOX(box), row, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(frame), box);
  return frame;
}

std::vector<GtkWidget*> Join(std::vector<GtkWidget*> a, const std::vector<GtkWidget*>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The machine runs on while this window has the focus; it is held only when
// neither of the program's windows has it.
gboolean OnFocusIn(GtkWidget*, GdkEventFocus*, gpointer) {
  DesktopPreferencesFocus(true);
  return FALSE;
}
gboolean OnFocusOut(GtkWidget*, GdkEventFocus*, gpointer) {
  DesktopPreferencesFocus(false);
  return FALSE;
}

void OnClose(GtkDialog* dialog, gint, gpointer) {
  gtk_widget_hide(GTK_WIDGET(dialog));
  DesktopPreferencesFocus(false);
}

void Build() {
  window = gtk_dialog_new_with_buttons("Preferences", GTK_WINDOW(desktop.window),
                                       GTK_DIALOG_DESTROY_WITH_PARENT, "_Close", GTK_RESPONSE_CLOSE,
                                       nullptr);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  g_signal_connect(window, "response", G_CALLBACK(OnClose), nullptr);
  g_signal_connect(window, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(OnFocusIn), nullptr);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(OnFocusOut), nullptr);

  volume = gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, 0, kVolumeMaxPercent,
                                    kVolumeStepPercent);
  gtk_scale_set_draw_value(GTK_SCALE(volume), TRUE);
  gtk_scale_set_value_pos(GTK_SCALE(volume), GTK_POS_RIGHT);
  gtk_range_set_round_digits(GTK_RANGE(volume), 0);
  for (int percent = 0; percent <= kVolumeMaxPercent; percent += kVolumeStepPercent)
    gtk_scale_add_mark(GTK_SCALE(volume), percent, GTK_POS_BOTTOM,
                       percent % 100 == 0 ? (std::to_string(percent) + "%").c_str() : nullptr);
  gtk_widget_set_size_request(volume, 220, -1);
  g_signal_connect(volume, "value-changed", G_CALLBACK(OnVolume), nullptr);

  GtkWidget* display =
      Group("Display",
            Join(Join(Join({Caption("Window size")}, Radios({kCmdSize1, kCmdSize2, kCmdSize3})),
                      Join({Caption("Frame rate")}, Radios({kCmdFrames25, kCmdFrames50}))),
                 {Caption("Picture"), Check(kCmdHideOverscan), Check(kCmdMaintainAspect),
                  Check(kCmdShowStatusBar), Check(kCmdShowFps)}));
  GtkWidget* sound = Group("Sound", {Check(kCmdSound), Caption("Volume"), volume});
  GtkWidget* speed =
      Group("Speed", Join({Check(kCmdSpeedCap), Check(kCmdRunInBackground), Check(kCmdRewind)},
                          Radios({kCmdRunAheadOff, kCmdRunAheadOff + 1, kCmdRunAhead2})));
  GtkWidget* keyboard =
      Group("Keyboard and joysticks", {Check(kCmdRemapColon), Check(kCmdRemapColonWholeKey),
                                       Check(kCmdZxKeys), Check(kCmdEmulateJoystick)});
  GtkWidget* media = Group("Discs and tapes", {Check(kCmdAutoBoot), Check(kCmdInstantDisc),
                                               Check(kCmdFastTape), Check(kCmdFastCatalogue)});

  GtkWidget* grid = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(grid), 8);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 8);
  gtk_container_set_border_width(GTK_CONTAINER(grid), 8);
  gtk_grid_attach(GTK_GRID(grid), display, 0, 0, 1, 2);
  gtk_grid_attach(GTK_GRID(grid), speed, 0, 2, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), sound, 1, 0, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), keyboard, 1, 1, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), media, 1, 2, 1, 1);
  gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(window))), grid, TRUE, TRUE, 0);
  gtk_widget_show_all(grid);
}

}  // namespace

bool PreferencesActive() {
  return window && gtk_widget_get_visible(window) && gtk_window_is_active(GTK_WINDOW(window));
}

void HostShowPreferences() {
  if (!window) Build();
  for (const auto& [id, control] : controls) Show(id);
  ShowVolume();
  gtk_window_present(GTK_WINDOW(window));
}

void PreferencesCheckChanged(int command, bool) {
  if (!window) return;
  Show(command);
  if (command >= kCmdVolumeMute && command <= kCmdVolume200) ShowVolume();
}

void PreferencesEnabledChanged(int command, bool) {
  if (window) Show(command);
}

void PreferencesTextChanged(int command, const std::string& text) {
  auto it = controls.find(command);
  if (it != controls.end()) gtk_button_set_label(GTK_BUTTON(it->second.button), text.c_str());
}
