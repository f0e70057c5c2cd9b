// The desktop's table dialogs (the disc and tape catalogues) and its choice
// of several files at once (Import Files...), owned by the window.
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "hosts/desktop/desktop.h"

namespace {

// What every table dialog showed, for the CORVALE_MENU_REPORT test hook.
std::vector<std::string> table_report;

// Works on its own copy, so the caller's text keeps its carriage returns. The swap is one for one:
// a CR LF pair would come out as two line breaks.
std::string Lines(std::string text) {
  std::replace(text.begin(), text.end(), '\r', '\n');
  return text;
}

// Returns a new widget with a floating reference, which the box it is packed into takes over.
GtkWidget* Label(const std::string& text) {
  GtkWidget* label = gtk_label_new(Lines(text).c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
  gtk_label_set_selectable(GTK_LABEL(label), TRUE);
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_widget_set_margin_start(label, 8);
  gtk_widget_set_margin_end(label, 8);
  gtk_widget_set_margin_top(label, 6);
  gtk_widget_set_margin_bottom(label, 6);
  return label;
}

// Double-clicking a row or pressing Return on it ends gtk_dialog_run with the same response as the
// choose button. HostTableDialog connects this only when there is such a button.
void OnRowActivated(GtkTreeView*, GtkTreePath*, GtkTreeViewColumn*, gpointer dialog) {
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
}

}  // namespace

// Splits the semicolon-separated pattern into one GTK glob each. The filter comes back with a
// floating reference, which the file chooser takes when it is added.
GtkFileFilter* MakeFileFilter(const HostFileFilter& f) {
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, f.name.c_str());
  size_t start = 0;
  // With "*.a;*.b" (7 characters) the first pass adds "*.a" and moves start to 4, the second finds
  // no semicolon, adds "*.b" and sets start to 8, which ends the loop. An empty pattern or a
  // trailing semicolon gives one pass with end equal to start, which adds nothing.
  while (start <= f.pattern.size()) {
    size_t end = f.pattern.find(';', start);
    if (end == std::string::npos) end = f.pattern.size();
    if (end > start)
      gtk_file_filter_add_pattern(filter, f.pattern.substr(start, end - start).c_str());
    start = end + 1;
  }
  return filter;
}

// Runs the dialog modally and returns the index in t.rows of the chosen row, or -1 when it is
// closed without a choice. An empty t.choose makes the table read-only, and the result is then -1.
int HostTableDialog(const HostTable& t) {
  DesktopReleaseAllKeys();  // the dialog takes the keyboard
  table_report.push_back("table " + t.title);
  for (const auto& row : t.rows) {
    std::string line = "row";
    for (const std::string& cell : row) line += " " + cell;
    table_report.push_back(line);
  }
  GtkWidget* dialog = gtk_dialog_new();
  gtk_window_set_title(GTK_WINDOW(dialog), t.title.c_str());
  if (desktop.window) gtk_window_set_transient_for(GTK_WINDOW(dialog), GTK_WINDOW(desktop.window));
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  if (!t.choose.empty())
    gtk_dialog_add_button(GTK_DIALOG(dialog), t.choose.c_str(), GTK_RESPONSE_ACCEPT);
  gtk_dialog_add_button(GTK_DIALOG(dialog), "_Close", GTK_RESPONSE_CLOSE);
  GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
  if (!t.above.empty()) gtk_box_pack_start(GTK_BOX(content), Label(t.above), FALSE, FALSE, 0);

  const int columns = static_cast<int>(t.columns.size());
  // GTK refuses a list store without columns, so a table with none still gets one, which the view
  // never shows.
  std::vector<GType> types(static_cast<size_t>(std::max(columns, 1)), G_TYPE_STRING);
  GtkListStore* store = gtk_list_store_newv(std::max(columns, 1), types.data());
  for (const auto& row : t.rows) {
    GtkTreeIter iter;
    gtk_list_store_append(store, &iter);
    // A row shorter than the headings leaves its last cells blank, and cells beyond the headings
    // are dropped.
    for (int c = 0; c < columns && c < static_cast<int>(row.size()); ++c)
      gtk_list_store_set(store, &iter, c, row[static_cast<size_t>(c)].c_str(), -1);
  }
  GtkWidget* view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
  // The view holds its own reference, so the store now lives exactly as long as the view.
  g_object_unref(store);
  for (int c = 0; c < columns; ++c) {
    GtkCellRenderer* cell = gtk_cell_renderer_text_new();
    g_object_set(cell, "family", "monospace", nullptr);
    GtkTreeViewColumn* column = gtk_tree_view_column_new_with_attributes(
        t.columns[static_cast<size_t>(c)].c_str(), cell, "text", c, nullptr);
    gtk_tree_view_append_column(GTK_TREE_VIEW(view), column);
  }
  GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_AUTOMATIC,
                                 GTK_POLICY_AUTOMATIC);
  gtk_widget_set_size_request(scroll, 560, 300);
  gtk_container_add(GTK_CONTAINER(scroll), view);
  gtk_box_pack_start(GTK_BOX(content), scroll, TRUE, TRUE, 0);
  if (!t.below.empty()) gtk_box_pack_start(GTK_BOX(content), Label(t.below), FALSE, FALSE, 0);

  GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(view));
  if (t.choose.empty()) {
    gtk_tree_selection_set_mode(selection, GTK_SELECTION_NONE);
  } else {
    g_signal_connect(view, "row-activated", G_CALLBACK(OnRowActivated), dialog);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    if (!t.rows.empty()) {
      // A negative selection, meaning no particular row, starts on row 0.
      GtkTreePath* path = gtk_tree_path_new_from_indices(std::max(t.selected, 0), -1);
      gtk_tree_view_set_cursor(GTK_TREE_VIEW(view), path, nullptr, FALSE);
      gtk_tree_path_free(path);
    }
  }
  gtk_widget_show_all(dialog);
  gtk_widget_grab_focus(view);
  int chosen = -1;
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT && !t.choose.empty()) {
    GtkTreeModel* model = nullptr;
    GtkTreeIter iter;
    // The selection belongs to the view, so it has to be read before the dialog is destroyed.
    if (gtk_tree_selection_get_selected(selection, &model, &iter)) {
      GtkTreePath* path = gtk_tree_model_get_path(model, &iter);
      // The list is flat and unsorted, so the path's single index is also the index in t.rows. The
      // array belongs to the path, hence the copy before the free.
      chosen = gtk_tree_path_get_indices(path)[0];
      gtk_tree_path_free(path);
    }
  }
  gtk_widget_destroy(dialog);
  table_report.push_back("chosen " + std::to_string(chosen));
  return chosen;
}

// Replaces whatever paths held. Returns false, with paths empty, when the user cancels.
bool HostOpenFilesDialog(const HostFileDialog& d, std::vector<std::string>* paths) {
  DesktopReleaseAllKeys();
  paths->clear();
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      d.title.c_str(), GTK_WINDOW(desktop.window), GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
      GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, TRUE);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  for (const HostFileFilter& f : d.filters) gtk_file_chooser_add_filter(chooser, MakeFileFilter(f));
  // Always a folder to open in: without one GTK shows its Recent view.
  if (!d.folder.empty() && g_file_test(d.folder.c_str(), G_FILE_TEST_IS_DIR))
    gtk_file_chooser_set_current_folder(chooser, d.folder.c_str());
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    GSList* names = gtk_file_chooser_get_filenames(chooser);
    // The list and each name in it are ours to free: the name once it is copied, the nodes after
    // the loop.
    for (GSList* n = names; n; n = n->next) {
      paths->push_back(static_cast<const char*>(n->data));
      g_free(n->data);
    }
    g_slist_free(names);
  }
  gtk_widget_destroy(dialog);
  return !paths->empty();
}

// Writes the lines of every table dialog run so far, oldest first, and leaves the file open for
// the caller.
void WriteTableReport(std::FILE* f) {
  for (const std::string& line : table_report) std::fprintf(f, "%s\n", line.c_str());
}
