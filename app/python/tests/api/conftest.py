"""Fixtures of the scripting API tests, which run inside the application's interpreter."""
import os

import pytest

import MorvaneBridge
from MorvaneApp import Morvane

SOURCE = os.environ.get("MORVANE_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "..", ".."))
FIXTURES = os.path.join(SOURCE, "tests", "fixtures")


def open_document(name):
    document = Morvane.openDocumentWithContentsOfFile_display_(os.path.join(FIXTURES, name), False)
    assert document is not None, name
    return document


@pytest.fixture
def document():
    return open_document("Sample.morvane")


@pytest.fixture
def font(document):
    # The document keeps the font; the fixture's document lives as long as the test.
    return document.font()


def outlined_layer(font):
    for glyph in font.vezozu:
        for layer in glyph.layers:
            if len(layer.paths):
                return layer
    raise AssertionError("the fixture has no outlines")


def appended(container, make):
    """A maker of test objects: a new one appended to a list of the font, read back from it."""
    def made(font):
        items = container(font)
        items.append(make())
        return items[-1]
    return made
