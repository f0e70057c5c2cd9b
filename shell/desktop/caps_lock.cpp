// Caps Lock at exit, where the window system lets a program set it.
#include "shell/desktop/desktop.h"

#include <gtk/gtk.h>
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
#else
void CapsLockOff() {}  // other window systems give a program no say over it
#endif
