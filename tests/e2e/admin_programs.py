"""Where the end-to-end tests find the administration program and its
driver: named by the build through the environment; a test is skipped when
the build did not name them. And how either is put on an X display."""

import os

import pytest


def _named(variable):
    program = os.environ.get(variable)
    if not program:
        pytest.skip(f"{variable} is not set")
    return program


def driver():
    return _named("ZORA_ADMIN_DRIVER")


def zoraserver():
    return _named("ZORASERVER")


def on_x_display(display):
    """The variables that put a program's windows on the X display
    |display|; None takes a variable away."""
    return {
        "QT_QPA_PLATFORM": "xcb",
        "DISPLAY": display,
        "WAYLAND_DISPLAY": None,
        # The X11 keyboard library hands strndup a buffer with its length and
        # no NUL at its end; AddressSanitizer's strict string checks take that
        # for an overflow.
        "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":strict_string_checks=0",
    }


def environment(changes):
    """The tests' environment with |changes| made; None takes a variable away."""
    env = {**os.environ, **changes}
    return {name: value for name, value in env.items() if value is not None}
