"""Where the end-to-end tests find the administration program and its
driver: named by the build through the environment; a test is skipped when
the build did not name them."""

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
