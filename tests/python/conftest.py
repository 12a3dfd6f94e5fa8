import importlib

import pytest


@pytest.fixture(scope="session")
def vt():
    """The extension module."""
    return importlib.import_module("_vantrel_cpp")
