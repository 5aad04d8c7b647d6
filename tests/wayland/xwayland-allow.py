# Lets one more local user connect to XWayland, which admits only its own uid:
# what `xhost +si:localuser:NAME` does, without needing xhost. Run by the
# compositor's uid, in the compositor's environment (DISPLAY).
import ctypes
import sys


class ServerInterpretedAddress(ctypes.Structure):
    _fields_ = [("typelength", ctypes.c_int), ("valuelength", ctypes.c_int),
                ("type", ctypes.c_char_p), ("value", ctypes.c_char_p)]


class HostAddress(ctypes.Structure):
    _fields_ = [("family", ctypes.c_int), ("length", ctypes.c_int), ("address", ctypes.c_void_p)]


FAMILY_SERVER_INTERPRETED = 5

xlib = ctypes.CDLL("libX11.so.6")
xlib.XOpenDisplay.restype = ctypes.c_void_p
xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
xlib.XAddHost.argtypes = [ctypes.c_void_p, ctypes.POINTER(HostAddress)]
xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]

display = xlib.XOpenDisplay(None)
if not display:
    sys.exit("xwayland-allow: cannot open the display")
user = sys.argv[1].encode()
address = ServerInterpretedAddress(len(b"localuser"), len(user), b"localuser", user)
host = HostAddress(FAMILY_SERVER_INTERPRETED, ctypes.sizeof(address),
                   ctypes.cast(ctypes.pointer(address), ctypes.c_void_p))
xlib.XAddHost(display, ctypes.byref(host))
xlib.XSync(display, 0)
xlib.XCloseDisplay(display)
