// What only the X11 backend can do: Caps Lock at exit, and asking whether
// the window manager does full screen itself.
#include <gtk/gtk.h>

#include "hosts/desktop/desktop.h"
#ifdef GDK_WINDOWING_X11
#include <X11/XKBlib.h>
#include <gdk/gdkx.h>
#endif

#ifdef GDK_WINDOWING_X11
// The machine takes the host's Caps Lock as its own, so the host's is left
// off when the program ends: typing elsewhere is not all capitals after it.
void CapsLockOff() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return;
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  XkbStateRec state;
  if (XkbGetState(x, XkbUseCoreKbd, &state) == Success && (state.locked_mods & LockMask)) {
    XkbLockModifiers(x, XkbUseCoreKbd, LockMask, 0);
    XSync(x, False);
  }
}

bool WindowManagerDoesFullScreen() {
  GdkScreen* screen = gdk_screen_get_default();
  if (!screen || !GDK_IS_X11_SCREEN(screen)) return true;
  return gdk_x11_screen_supports_net_wm_hint(
      screen, gdk_atom_intern_static_string("_NET_WM_STATE_FULLSCREEN"));
}
#else
void CapsLockOff() {}  // other window systems give a program no say over it
bool WindowManagerDoesFullScreen() {
  return true;
}
#endif
