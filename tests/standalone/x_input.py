#!/usr/bin/env python3
"""Drives a window of the X display as a user would, through the XTEST
extension: pointer moves, presses and drags, typed keys, and the window
manager's close request. Coordinates are relative to the window's top-left.

usage: x_input.py WINDOW_ID COMMAND...
  click X Y          press and release the left button at (X, Y), then wait until
                     the program has taken the press; fails (status 3) when it
                     does not within 180 s
  tap X Y            press and release at (X, Y) without waiting (a stopped program)
  move X Y           move the pointer to (X, Y)
  drag X Y DX DY N   press at (X, Y), move by (DX, DY) in N steps, release
  type TEXT          type TEXT (digits, '.', '-', letters)
  key NAME           press and release one key by its X keysym name (Return, Escape);
                     NAME may be a chord such as Control_L+z, pressed in order
  focus              give the window the keyboard focus
  wait-focus SECONDS wait until the keyboard focus is in the window; fails after SECONDS
  close              ask the window to close (WM_DELETE_WINDOW)
  pixel X Y          print the colour shown at (X, Y) as "R G B"
  sleep SECONDS
"""

import ctypes
import ctypes.util
import sys
import time

x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
xtst = ctypes.cdll.LoadLibrary(ctypes.util.find_library("Xtst") or "libXtst.so.6")

x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XTranslateCoordinates.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                      ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
                                      ctypes.POINTER(ctypes.c_ulong)]
x11.XStringToKeysym.restype = ctypes.c_ulong
x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
x11.XKeysymToKeycode.restype = ctypes.c_ubyte
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XInternAtom.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x11.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XGetInputFocus.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int)]
x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                           ctypes.POINTER(ctypes.c_void_p), ctypes.POINTER(ctypes.c_uint)]
x11.XFree.argtypes = [ctypes.c_void_p]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XGetImage.restype = ctypes.c_void_p
x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                          ctypes.c_ulong, ctypes.c_int]
x11.XGetPixel.restype = ctypes.c_ulong
x11.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
x11.XDestroyImage.argtypes = [ctypes.c_void_p]
x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p]
x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
x11.XPending.argtypes = [ctypes.c_void_p]
x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
x11.XSetErrorHandler.argtypes = [ERROR_HANDLER]
xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]


CLIENT_MESSAGE = 33
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
# How long a busy program may take to answer a press: a program that has just
# opened its window took more than 90 s for its first at load 95 on 8 cores.
TAKE_SECONDS = 180
Z_PIXMAP = 2
ALL_PLANES = 0xFFFFFFFF
REVERT_TO_PARENT = 2
PAUSE = 0.03
KEYSYMS = {"-": "minus", ".": "period", ",": "comma", " ": "space", "+": "plus"}

display = x11.XOpenDisplay(None)
if not display:
    sys.exit("no X display")
root = x11.XDefaultRootWindow(display)
window = int(sys.argv[1], 0)
active_window = x11.XInternAtom(display, b"_NET_ACTIVE_WINDOW", 0)

# A window that has gone (a menu closed meanwhile) is no reason to stop.
ignore_errors = ERROR_HANDLER(lambda _display, _error: 0)
x11.XSetErrorHandler(ignore_errors)


def to_screen(x, y):
    sx, sy, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
    if not x11.XTranslateCoordinates(display, window, root, int(float(x)), int(float(y)), ctypes.byref(sx),
                                     ctypes.byref(sy), ctypes.byref(child)):
        sys.exit("the window is gone")
    return sx.value, sy.value


def window_exists():
    attributes = ctypes.create_string_buffer(256)  # room for an XWindowAttributes
    return x11.XGetWindowAttributes(display, window, attributes) != 0


def move(x, y):
    sx, sy = to_screen(x, y)
    xtst.XTestFakeMotionEvent(display, -1, sx, sy, 0)
    x11.XFlush(display)
    time.sleep(PAUSE)


def approach(x, y):
    # In two motions, as a real pointer arrives: the framework can miss a
    # press whose only motion before it was the one that brought the pointer.
    move(float(x) + 1, y)
    move(x, y)


def press_taken(deadline):
    # The framework raises a window whenever it takes a press on it: it asks
    # for it to become the active window, a message to the root that anyone
    # listening to the root hears. So the program has read everything up to
    # the press, however late, and what the click does has been done.
    event = XEvent()
    while time.monotonic() < deadline:
        while x11.XPending(display):
            x11.XNextEvent(display, ctypes.byref(event))
            message = event.xclient
            if message.type == CLIENT_MESSAGE and message.message_type == active_window and message.window == window:
                return True
        if not window_exists():
            return False
        time.sleep(0.02)
    return False


def click(x, y, wait):
    approach(x, y)
    if wait:
        x11.XSelectInput(display, root, SUBSTRUCTURE_NOTIFY_MASK)
        x11.XSync(display, 0)
    button(True)
    button(False)
    if wait and not press_taken(time.monotonic() + TAKE_SECONDS):
        print("the program did not take the press at %s, %s" % (x, y), file=sys.stderr)
        sys.exit(3)


def button(down):
    xtst.XTestFakeButtonEvent(display, 1, 1 if down else 0, 0)
    x11.XFlush(display)
    time.sleep(PAUSE)


def key(name):
    codes = []
    for part in name.split("+") if len(name) > 1 else [name]:
        code = x11.XKeysymToKeycode(display, x11.XStringToKeysym(part.encode()))
        if code == 0:
            sys.exit("no key for " + part)
        codes.append(code)
    for code in codes:
        xtst.XTestFakeKeyEvent(display, code, 1, 0)
        x11.XFlush(display)
        time.sleep(PAUSE)
    for code in reversed(codes):
        xtst.XTestFakeKeyEvent(display, code, 0, 0)
        x11.XFlush(display)
        time.sleep(PAUSE)


def has_focus():
    focused, revert = ctypes.c_ulong(), ctypes.c_int()
    x11.XGetInputFocus(display, ctypes.byref(focused), ctypes.byref(revert))
    w = focused.value
    while w not in (0, 1, root):  # None, PointerRoot or the root: not in the window
        if w == window:
            return True
        root_of, parent, children, count = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p(), ctypes.c_uint()
        if not x11.XQueryTree(display, w, ctypes.byref(root_of), ctypes.byref(parent), ctypes.byref(children),
                              ctypes.byref(count)):
            return False
        if children:
            x11.XFree(children)
        w = parent.value
    return False


def pixel(x, y):
    # A 24-bit TrueColor display, as the tests' virtual one is.
    image = x11.XGetImage(display, window, int(x), int(y), 1, 1, ALL_PLANES, Z_PIXMAP)
    if not image:
        sys.exit("cannot read the window's pixels")
    value = x11.XGetPixel(image, 0, 0)
    x11.XDestroyImage(image)
    return (value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF


def close():
    event = XEvent()
    event.xclient.type = CLIENT_MESSAGE
    event.xclient.window = window
    event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    x11.XSendEvent(display, window, 0, 0, ctypes.byref(event))
    x11.XFlush(display)


args = sys.argv[2:]
while args:
    command, args = args[0], args[1:]
    if command in ("click", "tap"):
        click(args[0], args[1], command == "click")
        args = args[2:]
    elif command == "move":
        move(args[0], args[1])
        args = args[2:]
    elif command == "drag":
        x, y, dx, dy, n = float(args[0]), float(args[1]), float(args[2]), float(args[3]), int(args[4])
        approach(x, y)
        button(True)
        for i in range(1, n + 1):
            move(x + dx * i / n, y + dy * i / n)
        button(False)
        args = args[5:]
    elif command == "type":
        for ch in args[0]:
            key(KEYSYMS.get(ch, ch))
        args = args[1:]
    elif command == "key":
        key(args[0])
        args = args[1:]
    elif command == "focus":
        x11.XSetInputFocus(display, window, REVERT_TO_PARENT, 0)
        x11.XSync(display, 0)
        time.sleep(PAUSE)
    elif command == "wait-focus":
        deadline = time.monotonic() + float(args[0])
        while not has_focus():
            if time.monotonic() > deadline:
                sys.exit("the keyboard focus did not come to the window")
            time.sleep(0.05)
        args = args[1:]
    elif command == "close":
        close()
    elif command == "pixel":
        print(*pixel(args[0], args[1]))
        args = args[2:]
    elif command == "sleep":
        time.sleep(float(args[0]))
        args = args[1:]
    else:
        sys.exit("unknown command " + command)
