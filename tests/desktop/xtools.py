#!/usr/bin/env python3
"""Small X clients for the desktop test, on libX11 through ctypes:
  xtools.py cursor-hidden          exit 0 when the pointer's cursor image is blank (XFixes)
  xtools.py drop WINDOW FILE       drags FILE onto WINDOW with XDND and drops it; exit 0 when
                                   the target says it finished and took the drop
  xtools.py close WINDOW           asks WINDOW to close as a window manager does (WM_DELETE_WINDOW)
"""
import ctypes, ctypes.util, sys, time

x = ctypes.CDLL(ctypes.util.find_library("X11"))
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XCreateSimpleWindow.restype = ctypes.c_ulong
x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_int] * 2 + [ctypes.c_uint] * 3 + [ctypes.c_ulong] * 2
x.XSetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                              ctypes.c_int, ctypes.c_char_p, ctypes.c_int]
x.XPending.argtypes = [ctypes.c_void_p]
x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
x.XFlush.argtypes = [ctypes.c_void_p]
x.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XGetGeometry.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong)] + \
    [ctypes.POINTER(ctypes.c_int)] * 2 + [ctypes.POINTER(ctypes.c_uint)] * 4
x.XTranslateCoordinates.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                    ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
                                    ctypes.POINTER(ctypes.c_ulong)]

dpy = x.XOpenDisplay(None)
if not dpy:
    sys.exit("no display")
root = x.XDefaultRootWindow(dpy)


def atom(name):
    return x.XInternAtom(dpy, name.encode(), 0)


def cursor_hidden():
    xf = ctypes.CDLL(ctypes.util.find_library("Xfixes"))

    class Image(ctypes.Structure):
        _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short), ("width", ctypes.c_ushort),
                    ("height", ctypes.c_ushort), ("xhot", ctypes.c_ushort), ("yhot", ctypes.c_ushort),
                    ("cursor_serial", ctypes.c_ulong), ("pixels", ctypes.POINTER(ctypes.c_ulong)),
                    ("atom", ctypes.c_ulong), ("name", ctypes.c_char_p)]
    xf.XFixesGetCursorImage.restype = ctypes.POINTER(Image)
    xf.XFixesGetCursorImage.argtypes = [ctypes.c_void_p]
    image = xf.XFixesGetCursorImage(dpy).contents
    drawn = sum(1 for i in range(image.width * image.height) if image.pixels[i] >> 24)
    print("cursor %dx%d, %d pixels drawn" % (image.width, image.height, drawn))
    return drawn == 0


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class SelectionRequest(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("owner", ctypes.c_ulong), ("requestor", ctypes.c_ulong),
                ("selection", ctypes.c_ulong), ("target", ctypes.c_ulong), ("property", ctypes.c_ulong),
                ("time", ctypes.c_ulong)]


class SelectionNotify(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("requestor", ctypes.c_ulong), ("selection", ctypes.c_ulong),
                ("target", ctypes.c_ulong), ("property", ctypes.c_ulong), ("time", ctypes.c_ulong)]


CLIENT_MESSAGE, SELECTION_REQUEST = 33, 30


def send(target, message_type, data):
    e = ClientMessage()
    e.type = CLIENT_MESSAGE
    e.window = target
    e.message_type = atom(message_type)
    e.format = 32
    for i, v in enumerate(data):
        e.data[i] = v
    event = (ctypes.c_char * 192)()
    ctypes.memmove(event, ctypes.byref(e), ctypes.sizeof(e))
    x.XSendEvent(dpy, target, 0, 0, event)
    x.XFlush(dpy)


def drop(target, path):
    source = x.XCreateSimpleWindow(dpy, root, 0, 0, 1, 1, 0, 0, 0)
    x.XMapWindow(dpy, source)
    uri = ("file://" + path + "\r\n").encode()
    uri_list = atom("text/uri-list")
    x.XSetSelectionOwner(dpy, atom("XdndSelection"), source, 0)
    # The pointer's place: the middle of the target window, in root coordinates.
    rx, ry, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
    x.XTranslateCoordinates(dpy, target, root, 100, 100, ctypes.byref(rx), ctypes.byref(ry), ctypes.byref(child))
    send(target, "XdndEnter", [source, 5 << 24, uri_list, 0, 0])
    send(target, "XdndPosition", [source, 0, (rx.value << 16) | ry.value, 0, atom("XdndActionCopy")])
    event = (ctypes.c_char * 192)()
    accepted = dropped = finished = False
    deadline = time.time() + 10
    while time.time() < deadline and not finished:
        if not x.XPending(dpy):
            time.sleep(0.01)
            continue
        x.XNextEvent(dpy, event)
        kind = ctypes.c_int.from_buffer(event).value
        if kind == CLIENT_MESSAGE:
            m = ClientMessage.from_buffer(event)
            if m.message_type == atom("XdndStatus"):
                accepted = bool(m.data[1] & 1)
                if accepted and not dropped:
                    send(target, "XdndDrop", [source, 0, 0, 0, 0])
                    dropped = True
            elif m.message_type == atom("XdndFinished"):
                finished = True
                print("finished, accepted %d" % (m.data[1] & 1))
                return bool(m.data[1] & 1)
        elif kind == SELECTION_REQUEST:
            r = SelectionRequest.from_buffer(event)
            x.XChangeProperty(dpy, r.requestor, r.property, r.target, 8, 0, uri, len(uri))
            n = SelectionNotify()
            n.type = 31
            n.requestor, n.selection, n.target, n.property, n.time = r.requestor, r.selection, r.target, r.property, r.time
            reply = (ctypes.c_char * 192)()
            ctypes.memmove(reply, ctypes.byref(n), ctypes.sizeof(n))
            x.XSendEvent(dpy, r.requestor, 0, 0, reply)
            x.XFlush(dpy)
    print("accepted %d dropped %d finished %d" % (accepted, dropped, finished))
    return False


def close(target):
    send(target, "WM_PROTOCOLS", [atom("WM_DELETE_WINDOW"), 0, 0, 0, 0])
    return True


if sys.argv[1] == "close":
    sys.exit(0 if close(int(sys.argv[2])) else 1)
if sys.argv[1] == "cursor-hidden":
    sys.exit(0 if cursor_hidden() else 1)
if sys.argv[1] == "drop":
    sys.exit(0 if drop(int(sys.argv[2]), sys.argv[3]) else 1)
sys.exit("unknown command")
