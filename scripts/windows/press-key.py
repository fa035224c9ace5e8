#!/usr/bin/env python3
"""Presses and releases the space bar on the X display $DISPLAY (XTEST), as a user would: for
the window under test that has the keyboard focus."""
import ctypes
import sys

x11 = ctypes.CDLL("libX11.so.6")
xtst = ctypes.CDLL("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]

display = x11.XOpenDisplay(None)
if not display:
    sys.exit("press-key.py: no X display")
space = x11.XKeysymToKeycode(display, 0x20)
xtst.XTestFakeKeyEvent(display, space, 1, 0)
xtst.XTestFakeKeyEvent(display, space, 0, 0)
x11.XFlush(display)
x11.XCloseDisplay(display)
