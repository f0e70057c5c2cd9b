// System > ROMs...: the operating system and the 16 sockets with each ROM's
// title and version as its header gives them; a file added (copied into
// Roms/), removed or moved to another socket; the choice written to
// corvale.config as the user's SOCKET lines, taking effect at the next
// power-up, which the dialog offers.
#include <gtk/gtk.h>

#include <string>

#include "hosts/desktop/desktop.h"
#include "media/rom_sockets.h"
#include "session/messages.h"
#include "session/session.h"

namespace {

// The first three values are both the store's text columns and the visible view columns, in the
// same order; kRow is an int the view never shows, from which SelectedRow reads the row back. A
// change here must be matched in the gtk_list_store_new types and in the titles array.
enum Column { kWhere, kFile, kWhat, kRow, kColumns };
constexpr int kOsRow = 0;  // then sockets 15 down to 0 in rows 1-16

// Lives on HostRomsDialog's stack, and the button callbacks get its address as their data. That
// holds because gtk_dialog_run blocks until the dialog is answered and the widgets are destroyed
// before the function returns. The choice is a working copy: the buttons edit it and only the two
// save responses write it.
struct RomsDialog {
  RomChoice choice;
  GtkListStore* store = nullptr;
  GtkWidget* view = nullptr;
  GtkWidget* dialog = nullptr;
};

// Row 1 is socket 15 and row 16 is socket 0. The OS row would give 16, one past the last socket,
// so callers rule out kOsRow before indexing with the result.
int SocketOfRow(int row) {
  return 16 - row;
}

// Rebuilds the whole list from the choice, so every edit ends with a call here. Clearing the store
// drops the selection too; a caller that wants it kept calls Select afterwards.
void Fill(RomsDialog& d) {
  const Session& s = DesktopSession();
  gtk_list_store_clear(d.store);
  for (int row = 0; row <= 16; ++row) {
    std::string where, file, what;
    if (row == kOsRow) {
      where = "OS";
      file = d.choice.os;
    } else {
      const int socket = SocketOfRow(row);
      where = "Socket " + std::to_string(socket);
      file = d.choice.sockets[socket];
      if (d.choice.swram[socket]) what = "Sideways RAM";
    }
    // A sideways RAM socket with a file reads "Sideways RAM: " and the description; without a file
    // it keeps just "Sideways RAM", and a plain empty socket stays blank.
    if (!file.empty()) what = (what.empty() ? "" : what + ": ") + DescribeRomFile(s, file);
    GtkTreeIter it;
    gtk_list_store_append(d.store, &it);
    gtk_list_store_set(d.store, &it, kWhere, where.c_str(), kFile, file.c_str(), kWhat,
                       what.c_str(), kRow, row, -1);
  }
}

// Gives -1 when nothing is selected, which is below kOsRow, so a test for row > kOsRow rules out
// both cases.
int SelectedRow(RomsDialog& d) {
  GtkTreeModel* model = nullptr;
  GtkTreeIter it;
  GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(d.view));
  if (!gtk_tree_selection_get_selected(selection, &model, &it)) return -1;
  int row = -1;
  gtk_tree_model_get(model, &it, kRow, &row, -1);
  return row;
}

void Select(RomsDialog& d, int row) {
  GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
  gtk_tree_selection_select_path(gtk_tree_view_get_selection(GTK_TREE_VIEW(d.view)), path);
  gtk_tree_path_free(path);
}

// The text goes through "%s" because the function takes a printf format: a percent sign in a file
// name must not be read as one.
void Tell(RomsDialog& d, const std::string& text) {
  GtkWidget* box = gtk_message_dialog_new(GTK_WINDOW(d.dialog), GTK_DIALOG_MODAL,
                                          GTK_MESSAGE_WARNING, GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(box), kWarningCaption);
  gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
}

void OnAdd(GtkButton*, gpointer data) {
  RomsDialog& d = *static_cast<RomsDialog*>(data);
  Session& s = DesktopSession();
  std::string path;
  // It opens where the user last went in it, else in the program folder's Roms/.
  const char* title = "Add a ROM Image";
  const HostFileDialog dialog{
      title,
      {{"ROM images (*.rom, *.bin)", "*.rom;*.ROM;*.bin;*.BIN"}, {"All files", "*"}},
      DialogFolder(s, title, ProgramPath(s, "Roms")),
      "",
      ""};
  if (!HostOpenFileDialog(dialog, &path)) return;
  NoteDialogChoice(s, title, path);
  std::string name, error;
  // The file is added at once, before any socket is picked; cancelling the dialog later drops the
  // choice but does not undo this.
  if (!AddRomFile(s, path, &name, &error)) {
    Tell(d, error);
    return;
  }
  const RomImageInfo info = ExamineRomFile(s, name);
  // Into the socket chosen, when it is empty; else where it belongs.
  const int row = SelectedRow(d);
  // The row test comes before the index, so no selection (-1) and the OS row (0) never reach the
  // sockets array. With row 3 selected, socket 13 is filled if empty; an operating system image
  // always goes to PlaceRomFile.
  if (info.kind != RomImageKind::kOperatingSystem && row > kOsRow &&
      d.choice.sockets[SocketOfRow(row)].empty()) {
    d.choice.sockets[SocketOfRow(row)] = name;
  } else if (!PlaceRomFile(&d.choice, name, info)) {
    Tell(d, "Every socket holds a ROM: remove one first.");
    return;
  }
  Fill(d);
}

void OnRemove(GtkButton*, gpointer data) {
  RomsDialog& d = *static_cast<RomsDialog*>(data);
  const int row = SelectedRow(d);
  if (row < 0) return;
  if (row == kOsRow) {
    d.choice.os.clear();  // the next power-up finds one in Roms/
  } else {
    d.choice.sockets[SocketOfRow(row)].clear();
    d.choice.swram[SocketOfRow(row)] = false;
  }
  Fill(d);
  Select(d, row);
}

// Moves the selected socket's ROM one socket up or down (swapping).
void Move(RomsDialog& d, int step) {
  // Step 1 is up the list, to a higher socket: row 5 (socket 11) goes to row 4 (socket 12). Row 1
  // cannot move up into the OS row, nor row 16 down past the end.
  const int row = SelectedRow(d);
  const int to = row - step;
  if (row <= kOsRow || to <= kOsRow || to > 16) return;
  const int a = SocketOfRow(row), b = SocketOfRow(to);
  std::swap(d.choice.sockets[a], d.choice.sockets[b]);
  // The sideways RAM mark travels with the file, so the pair stays together.
  std::swap(d.choice.swram[a], d.choice.swram[b]);
  Fill(d);
  Select(d, to);
}
void OnUp(GtkButton*, gpointer data) {
  Move(*static_cast<RomsDialog*>(data), 1);
}
void OnDown(GtkButton*, gpointer data) {
  Move(*static_cast<RomsDialog*>(data), -1);
}

GtkWidget* Button(const char* label, GCallback callback, RomsDialog* d) {
  GtkWidget* b = gtk_button_new_with_mnemonic(label);
  g_signal_connect(b, "clicked", callback, d);
  return b;
}

}  // namespace

void HostRomsDialog() {
  Session& s = DesktopSession();
  DesktopReleaseAllKeys();
  RomsDialog d;
  d.choice = CurrentRomChoice(s);
  // GTK's own response ids are negative, so these positive ones cannot clash with them.
  enum { kSave = 1, kSaveAndPowerUp = 2 };
  d.dialog = gtk_dialog_new_with_buttons("ROMs", GTK_WINDOW(desktop.window), GTK_DIALOG_MODAL,
                                         "_Cancel", GTK_RESPONSE_CANCEL, "_Save", kSave,
                                         "Save and _Power Up", kSaveAndPowerUp, nullptr);
  gtk_window_set_default_size(GTK_WINDOW(d.dialog), 620, 480);
  gtk_dialog_set_default_response(GTK_DIALOG(d.dialog), kSaveAndPowerUp);
  d.store = gtk_list_store_new(kColumns, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_INT);
  d.view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(d.store));
  const char* titles[] = {"", "File in Roms/", "Title and version"};
  for (int c = 0; c < 3; ++c)
    gtk_tree_view_append_column(GTK_TREE_VIEW(d.view),
                                gtk_tree_view_column_new_with_attributes(
                                    titles[c], gtk_cell_renderer_text_new(), "text", c, nullptr));
  Fill(d);
  GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_container_add(GTK_CONTAINER(scroller), d.view);
  gtk_widget_set_vexpand(scroller, TRUE);
  GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_box_pack_start(GTK_BOX(buttons), Button("_Add...", G_CALLBACK(OnAdd), &d), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(buttons), Button("_Remove", G_CALLBACK(OnRemove), &d), FALSE, FALSE,
                     0);
  gtk_box_pack_start(GTK_BOX(buttons), Button("Move _Up", G_CALLBACK(OnUp), &d), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(buttons), Button("Move _Down", G_CALLBACK(OnDown), &d), FALSE, FALSE,
                     0);
  GtkWidget* note = gtk_label_new(
      ("The ROM images are files in " + ProgramPath(s, "Roms") +
       ". The operating system enters the language in the highest socket at power-up.")
          .c_str());
  gtk_label_set_line_wrap(GTK_LABEL(note), TRUE);
  gtk_label_set_xalign(GTK_LABEL(note), 0);
  GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(d.dialog));
  gtk_box_set_spacing(GTK_BOX(content), 6);
  gtk_box_pack_start(GTK_BOX(content), note, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(content), scroller, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(content), buttons, FALSE, FALSE, 0);
  gtk_widget_show_all(d.dialog);
  // The button callbacks run inside this call and change d.choice.
  const int response = gtk_dialog_run(GTK_DIALOG(d.dialog));
  gtk_widget_destroy(d.dialog);
  // The view held its own reference and lost it with the dialog; this drops the one from
  // gtk_list_store_new.
  g_object_unref(d.store);
  // Cancel, Escape and closing the window all end here, with the edits discarded.
  if (response != kSave && response != kSaveAndPowerUp) return;
  std::string error;
  if (!WriteRomChoice(s, d.choice, &error)) {
    ShowMessage(s, error, kWarningCaption, HostIcon::kWarning);
    return;
  }
  // Reached only after the choice is written, so a failed write never asks for a power-up.
  if (response == kSaveAndPowerUp) s.power_up_requested = true;
}
