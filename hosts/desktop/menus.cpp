// The desktop menu bar, built from the one table of menu commands (text,
// accelerator, check item or not) and laid out in the menus of the window;
// the host's menu operations of session/host.h on its widgets.
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "hosts/desktop/desktop.h"
#include "media/disks.h"
#include "session/commands.h"
#include "session/session.h"

namespace {

// Where each command sits: the top-level menus in menu-bar order (positions
// 0-9; the tape's and the drives' menus where the session retitles them),
// kSeparator standing for a separator.
constexpr int kSeparator = 0;
struct MenuLayout {
  const char* title;
  std::vector<int> ids;
};
const MenuLayout kLayout[] = {
    {"System", {kCmdPowerUp,     kCmdHitBreak,        kSeparator,        kCmdSpeedCap,
                kCmdPause,       kCmdRunInBackground, kCmdRom14,         kCmdRoms,
                kSeparator,      kCmdSaveState,       kCmdLoadState,     kCmdQuickSave,
                kCmdQuickLoad,   kSeparator,          kCmdRewindSeconds, kCmdRewind,
                kCmdRunAheadOff, kCmdRunAheadOff + 1, kCmdRunAhead2,     kSeparator,
                kCmdPreferences, kSeparator,          kCmdExit}},
    {"Display",
     {kCmdSize1, kCmdSize2, kCmdSize3, kSeparator, kCmdFrames25, kCmdFrames50, kSeparator,
      kCmdHideOverscan, kCmdMaintainAspect, kSeparator, kCmdToggleFullScreen, kCmdWindowDisplay,
      kSeparator, kCmdShowStatusBar, kCmdShowFps, kSeparator, kCmdCopyScreenText,
      kCmdSaveScreenshot}},
    {"Sound",
     {kCmdSound, kSeparator, kCmdVolumeMute, kCmdVolumeMute + 1, kCmdVolumeMute + 2,
      kCmdVolumeMute + 3, kCmdVolumeMute + 4, kCmdVolumeMute + 5, kCmdVolumeMute + 6,
      kCmdVolumeMute + 7, kCmdVolume200}},
    {"Tape [oo]",
     {kCmdSelectTapeFolder, kCmdInsertTapeImage, kCmdRewindTape, kCmdTapeCatalogue, kSeparator,
      kCmdFastCatalogue, kCmdFastTape}},
    {"Drive: 0 [-]",
     {kCmdInsertDisk0, kCmdSaveDisk0, kCmdSaveDiskAs0, kCmdWriteProtect0, kCmdRemoveDisk0,
      kCmdAutoBoot, kSeparator, kCmdDiscCatalogue0, kCmdImportFiles0, kCmdExportFiles0, kSeparator,
      kCmdInstantDisc}},
    {"Drive: 1 [-]",
     {kCmdInsertDisk1, kCmdSaveDisk1, kCmdSaveDiskAs1, kCmdWriteProtect1, kCmdRemoveDisk1,
      kSeparator, kCmdDiscCatalogue1, kCmdImportFiles1, kCmdExportFiles1}},
    {"Input",
     {kCmdRemapColon, kCmdRemapColonWholeKey, kCmdZxKeys, kCmdEmulateJoystick, kSeparator,
      kCmdShowJoystickMapping, kCmdClearJoystickMapping, kCmdShowJoystickInputs, kSeparator,
      kCmdPaste}},
    {"Tools",
     {kCmdDebugger, kCmdLoadSymbols, kSeparator, kCmdShowCpu, kCmdShowVia, kCmdShowCrtc,
      kCmdShowPalette, kCmdShowUla, kCmdShowSound, kSeparator, kCmdDisableSystemT1,
      kCmdDisableSystemT2, kCmdDisableUserT1, kCmdDisableUserT2, kSeparator, kCmdDisableClearMemory,
      kCmdIllegalAlert, kCmdBulletTime}},
    {"Trace",
     {kCmdStartTracing, kSeparator, kCmdTraceCpu, kCmdTraceCpuIllegal, kCmdTraceInterrupts,
      kCmdTraceCrtc, kCmdTraceMappedIo, kCmdTraceDisk, kCmdTraceTape, kCmdTraceSound, kSeparator,
      kCmdDumpMemory}},
    {"Help", {kCmdAbout}},
};

// With CORVALE_MENU_REPORT set, the report is written again shortly after
// anything it shows changed.
guint report_source = 0;
gboolean WriteReportSoon(gpointer) {
  report_source = 0;
  WriteMenuReport();
  return G_SOURCE_REMOVE;
}

int open_menus = 0;

// Recent disks: the last images that went into either drive, newest first,
// as the session keeps them (between starts too); the menu's copy.
std::vector<std::string> recent_disks;
GtkWidget* recent_menu = nullptr;

void OnRecentDisk(GtkMenuItem* item, gpointer) {
  const char* path = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "path"));
  if (path) DesktopInsertDisk(0, path);
}

void RebuildRecentMenu() {
  if (!recent_menu) return;
  GList* children = gtk_container_get_children(GTK_CONTAINER(recent_menu));
  for (GList* c = children; c; c = c->next) gtk_widget_destroy(GTK_WIDGET(c->data));
  g_list_free(children);
  for (const std::string& path : recent_disks) {
    const size_t slash = path.rfind('/');
    GtkWidget* item = gtk_menu_item_new_with_label(
        path.substr(slash == std::string::npos ? 0 : slash + 1).c_str());
    gtk_widget_set_tooltip_text(item, path.c_str());
    g_object_set_data_full(G_OBJECT(item), "path", g_strdup(path.c_str()), g_free);
    g_signal_connect(item, "activate", G_CALLBACK(OnRecentDisk), nullptr);
    gtk_menu_shell_append(GTK_MENU_SHELL(recent_menu), item);
    gtk_widget_show(item);
  }
  gtk_widget_set_sensitive(gtk_menu_get_attach_widget(GTK_MENU(recent_menu)),
                           !recent_disks.empty());
}

void OnActivate(GtkMenuItem* item, gpointer data) {
  if (desktop.setting_check) return;
  const int id = GPOINTER_TO_INT(data);
  // The check mark shows the session's state, set through HostSetMenuCheck:
  // undo the toggle GTK made on its own.
  if (GTK_IS_CHECK_MENU_ITEM(item)) {
    desktop.setting_check = true;
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), desktop.checks[id]);
    desktop.setting_check = false;
  }
  DesktopPostEvent(HostEvent{HostEventType::kCommand, id});
}

// Entering and leaving the menus halt the machine and mute it, as the
// session does while a menu is open.
void OnMenuShown(GtkWidget*, gpointer) {
  if (open_menus++ == 0) DesktopPostEvent(HostEvent{HostEventType::kEnterMenu});
}
void OnMenuHidden(GtkWidget*, gpointer) {
  if (open_menus > 0 && --open_menus == 0) DesktopPostEvent(HostEvent{HostEventType::kExitMenu});
}

// Accelerators work while the menu bar is hidden too (full screen without
// it), for enabled items; GTK would refuse them with the bar unmapped.
gboolean CanActivate(GtkWidget* item, guint, gpointer) {
  return gtk_widget_is_sensitive(item);
}

// "Alt+S", "Alt+F12", "Alt+Space", "F12": the key and its modifiers.
void ParseAccelerator(const char* text, guint* key, GdkModifierType* mods) {
  *key = 0;
  *mods = static_cast<GdkModifierType>(0);
  std::string t = text;
  if (t.rfind("Alt+", 0) == 0) {
    *mods = GDK_MOD1_MASK;
    t = t.substr(4);
  } else if (t.rfind("Ctrl+", 0) == 0) {
    *mods = GDK_CONTROL_MASK;
    t = t.substr(5);
  }
  if (t == "Space")
    *key = GDK_KEY_space;
  else if (t.size() == 1)
    *key = gdk_keyval_to_lower(gdk_unicode_to_keyval(static_cast<guint32>(t[0])));
  else
    *key = gdk_keyval_from_name(t.c_str());
}

}  // namespace

GtkWidget* BuildMenuBar(GtkAccelGroup* accelerators) {
  GtkWidget* bar = gtk_menu_bar_new();
  for (const MenuLayout& layout : kLayout) {
    GtkWidget* top = gtk_menu_item_new_with_label(layout.title);
    GtkWidget* menu = gtk_menu_new();
    gtk_menu_set_accel_group(GTK_MENU(menu), accelerators);
    g_signal_connect(menu, "show", G_CALLBACK(OnMenuShown), nullptr);
    g_signal_connect(menu, "hide", G_CALLBACK(OnMenuHidden), nullptr);
    for (int id : layout.ids) {
      if (id == kSeparator) {
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
        continue;
      }
      const MenuCommand* c = FindMenuCommand(id);
      if (!c) continue;
      GtkWidget* item = c->checked ? gtk_check_menu_item_new_with_label(c->text)
                                   : gtk_menu_item_new_with_label(c->text);
      // One of a group: drawn as a radio item, its mark the session's (a
      // group may have none marked, which GTK's radio items cannot).
      if (c->checked && MenuItemIsRadio(id))
        gtk_check_menu_item_set_draw_as_radio(GTK_CHECK_MENU_ITEM(item), TRUE);
      if (c->accelerator) {
        guint key = 0;
        GdkModifierType mods;
        ParseAccelerator(c->accelerator, &key, &mods);
        if (mods & GDK_MOD1_MASK) {
          gtk_widget_add_accelerator(item, "activate", accelerators, key, mods, GTK_ACCEL_VISIBLE);
          g_signal_connect(item, "can-activate-accel", G_CALLBACK(CanActivate), nullptr);
        } else if (GtkWidget* label = gtk_bin_get_child(GTK_BIN(item))) {
          // F12 is read by the run loop directly and Ctrl+V by the key
          // handler: shown, not bound.
          gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, mods);
        }
      }
      g_signal_connect(item, "activate", G_CALLBACK(OnActivate), GINT_TO_POINTER(id));
      desktop.items[id] = item;
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    }
    if (&layout == &kLayout[DriveMenuPosition(0)]) {
      // Recent disks go into drive 0, as a dropped one does.
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
      GtkWidget* recent = gtk_menu_item_new_with_label("Recent Disks");
      recent_menu = gtk_menu_new();
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(recent), recent_menu);
      gtk_widget_set_sensitive(recent, FALSE);
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), recent);
    }
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
    desktop.menus.push_back(top);
  }
  return bar;
}

// The report goes through a temporary file and a rename, so a reader never
// sees half of one.
void WriteMenuReport() {
  const char* file = std::getenv("CORVALE_MENU_REPORT");
  if (!file || !*file) return;
  const std::string temporary = std::string(file) + ".new";
  std::FILE* f = std::fopen(temporary.c_str(), "w");
  if (!f) return;
  for (const auto& [id, item] : desktop.items) {
    if (GTK_IS_CHECK_MENU_ITEM(item))
      std::fprintf(f, "check %d %d\n", id,
                   gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item)) ? 1 : 0);
    if (MenuItemIsRadio(id)) std::fprintf(f, "radio %d\n", id);
    if (id == kCmdSize1 || id == kCmdSize2 || id == kCmdSize3 || id == kCmdRewindSeconds ||
        id == kCmdRewind)
      std::fprintf(f, "text %d %s%s\n", id, gtk_menu_item_get_label(GTK_MENU_ITEM(item)),
                   gtk_widget_get_sensitive(item) ? "" : " (greyed)");
  }
  for (const std::string& path : recent_disks) std::fprintf(f, "recent %s\n", path.c_str());
  WriteTableReport(f);
  for (size_t i = 0; i < desktop.menus.size(); ++i)
    std::fprintf(f, "title %zu %s\n", i, gtk_menu_item_get_label(GTK_MENU_ITEM(desktop.menus[i])));
  // Where the picture's client area sits in the window, for captures.
  if (desktop.area) {
    GtkAllocation a;
    gtk_widget_get_allocation(desktop.area, &a);
    std::fprintf(f, "area %d %d %d %d\n", a.x, a.y, a.width, a.height);
  }
  WriteStatusReport(f);
  const bool written = std::fclose(f) == 0;
  if (written) std::rename(temporary.c_str(), file);
}

void NoteReportChanged() {
  static const bool reporting = std::getenv("CORVALE_MENU_REPORT") != nullptr;
  if (reporting && !report_source) report_source = g_timeout_add(50, WriteReportSoon, nullptr);
}

// ---- The host's menu operations ----
void HostSetMenuCheck(int command, bool checked) {
  desktop.checks[command] = checked;
  PreferencesCheckChanged(command, checked);
  NoteReportChanged();
  auto it = desktop.items.find(command);
  if (it == desktop.items.end() || !GTK_IS_CHECK_MENU_ITEM(it->second)) return;
  desktop.setting_check = true;
  gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(it->second), checked);
  desktop.setting_check = false;
}
void HostSetMenuText(int command, const std::string& text) {
  PreferencesTextChanged(command, text);
  NoteReportChanged();
  auto it = desktop.items.find(command);
  if (it != desktop.items.end()) gtk_menu_item_set_label(GTK_MENU_ITEM(it->second), text.c_str());
}
bool HostMenuCheck(int command) {
  auto it = desktop.checks.find(command);
  return it != desktop.checks.end() && it->second;
}
void HostEnableMenuItem(int command, bool enabled) {
  desktop.enabled[command] = enabled;
  PreferencesEnabledChanged(command, enabled);
  NoteReportChanged();
  auto it = desktop.items.find(command);
  if (it != desktop.items.end()) gtk_widget_set_sensitive(it->second, enabled);
}
bool HostMenuItemEnabled(int command) {
  auto it = desktop.items.find(command);
  return it == desktop.items.end() || gtk_widget_get_sensitive(it->second);
}
std::string HostMenuTitle(int position) {
  if (position < 0 || position >= static_cast<int>(desktop.menus.size())) return "";
  return gtk_menu_item_get_label(GTK_MENU_ITEM(desktop.menus[position]));
}
void HostSetMenuTitle(int position, const std::string& title) {
  if (position < 0 || position >= static_cast<int>(desktop.menus.size())) return;
  gtk_menu_item_set_label(GTK_MENU_ITEM(desktop.menus[position]), title.c_str());
  NoteRecentDisks();  // a drive's title changes with its image
}

void NoteRecentDisks() {
  const Session& s = DesktopSession();
  if (recent_disks == s.kept.recent_disks) return;
  recent_disks = s.kept.recent_disks;
  RebuildRecentMenu();
}
void HostRemoveMenu(int position) {
  if (position < 0 || position >= static_cast<int>(desktop.menus.size())) return;
  GtkWidget* top = desktop.menus[position];
  // Its items go with it.
  GtkWidget* menu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(top));
  for (auto it = desktop.items.begin(); it != desktop.items.end();) {
    if (gtk_widget_get_parent(it->second) == menu)
      it = desktop.items.erase(it);
    else
      ++it;
  }
  gtk_widget_destroy(top);
  desktop.menus.erase(desktop.menus.begin() + position);
}
