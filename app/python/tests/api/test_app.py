"""The application object, class look-up and the modules the run prefix and the macro preamble
import."""
import pytest

import MorvaneBridge

PREAMBLE_NAMES = ["VQApplication", "VQFeature", "VQClass", "VQFontMaster", "VQAlignmentZone", "VQInstance",
                  "VQCustomParameter", "VQFeaturePrefix", "VQSubstitution", "VQGlyph", "VQBackgroundLayer",
                  "VQControlLayer", "VQAnchor", "VQAnnotation", "VQBackgroundImage", "VADuvivoVeze", "VQGlyphInfo",
                  "VQHint", "VQFont", "VQElement", "VQClass", "VQNode", "VQPath", "VQLayer", "VQComponent",
                  "VQGuideLine", "VQDocument"]

PREAMBLE = (
    "# -*- coding: utf-8 -*-\n"
    "import sys\n"
    "import MorvaneBridge\n"
    "from AppKit import NSApplication, NSObject, NSDocumentController\n"
    "from Foundation import NSObject, NSString, NSMutableArray, NSConcreteValue, NSClassFromString, "
    "NSUserDefaults, NSURL, NSNotificationCenter, NSMakePoint, NSNotFound, NSWorkspace\n"
    "from MorvaneApp import *\n"
    + "".join(f"{name} = MorvaneBridge.lookUpClass('{name}')\n" for name in PREAMBLE_NAMES)
    + "Font = None\n"
    "if NSApplication.sharedApplication().currentFontDocument():\n"
    "\tFont = NSApplication.sharedApplication().currentFontDocument().valueForKey_('font')\n"
    "Layer = None\n"
    "try:\n"
    "\tLayer = Font.selectedLayers[0]\n"
    "except: pass\n"
)


def test_every_preamble_name_is_a_class():
    for name in PREAMBLE_NAMES:
        cls = MorvaneBridge.lookUpClass(name)
        assert isinstance(cls, type), name
    assert MorvaneBridge.lookUpClass("NoSuchClass") is None


def test_a_line_break_layer_is_a_layer_of_a_glyph_carrying_its_character():
    VQControlLayer, VQLayer = MorvaneBridge.lookUpClass("VQControlLayer"), MorvaneBridge.VQLayer
    line_break = VQControlLayer(10)
    assert isinstance(line_break, VQLayer) and isinstance(line_break, VQControlLayer)
    assert not isinstance(VQLayer(), VQControlLayer)
    assert line_break.character == 10
    assert line_break.parent.unicode == "000A" and line_break.parent.name == ""
    assert line_break.background is None and line_break.associatedMasterId is None
    assert len(line_break.paths) == 0
    # Equal when their glyphs carry the same character; the character field alone does not count.
    other = VQControlLayer(10)
    other.character = 13
    assert line_break == other and hash(line_break) == hash(other)
    assert line_break != VQControlLayer(13) and line_break != VQLayer()
    assert VQControlLayer().parent.unicode == "0000" and VQControlLayer().character == 0
    for bad in (-1, 256):
        with pytest.raises(ValueError):
            VQControlLayer(bad)
        with pytest.raises(ValueError):
            other.character = bad
    assert other.character == 13


def test_elements_are_the_selectable_items_of_a_layer():
    from MorvaneApp import VQElement, VQNode, VQAnchor, VQComponent, VQHint, VQGuideLine, VQAnnotation, VQPath, VQLayer
    assert MorvaneBridge.lookUpClass("VQElement") is VQElement
    for make in (VQNode, VQAnchor, VQComponent, VQHint, VQGuideLine, VQAnnotation):
        assert isinstance(make(), VQElement), make
        assert issubclass(make, VQElement)
    for make in (VQPath, VQLayer):
        assert not isinstance(make(), VQElement), make
    assert not isinstance((1, 2), VQElement)
    with pytest.raises(TypeError):
        VQElement()


def test_the_macro_preamble_runs_and_binds_font_and_layer():
    scope = {}
    exec(compile(PREAMBLE, "<preamble>", "exec"), scope)
    assert scope["Font"] is None and scope["Layer"] is None  # no document is in front here
    assert scope["VQGlyph"] is MorvaneBridge.VQGlyph
    assert scope["NSNotFound"] == 2 ** 63 - 1
    assert scope["NSMakePoint"](1, 2).x == 1.0


def test_application_operations():
    from MorvaneApp import Morvane, VQFont, VQGlyph
    assert Morvane is MorvaneBridge.VQApplication.sharedApplication()
    assert isinstance(Morvane.font(), VQFont)
    assert isinstance(Morvane.glyph(), VQGlyph)
    assert isinstance(Morvane.objectWithClassName_("VQPath"), MorvaneBridge.VQPath)
    assert isinstance(Morvane.objectWithClassName_("VQHint"), MorvaneBridge.VQHint)
    assert isinstance(Morvane.objectWithClassName_("VQControlLayer"), MorvaneBridge.VQControlLayer)
    assert Morvane.objectWithClassName_("VQElement") is None  # only its items can be made
    assert Morvane.objectWithClassName_("nothing") is None
    assert Morvane.versionString() == "3.0.0" and Morvane.buildNumber() == "3000"
    assert Morvane.currentFontDocument() is None and Morvane.fontDocuments() == []
    assert Morvane.openDocumentWithContentsOfFile_display_("/nonexistent/file.morvane", False) is None


def test_foundation_values():
    from Foundation import NSMutableArray, NSString, NSURL, NSNotificationCenter
    array = NSMutableArray.alloc().init()
    array.addObject_("a")
    assert array.count() == 1 and array.objectAtIndex_(0) == "a"
    assert NSString.stringWithString_("x") == "x"
    assert NSURL.fileURLWithPath_("/tmp/a b").path() == "/tmp/a b"
    heard = []

    class Observer:
        def changed_(self, note):
            heard.append((note.name(), note.object()))

    observer = Observer()
    center = NSNotificationCenter.defaultCenter()
    center.addObserver_selector_name_object_(observer, "changed:", "Changed", None)
    center.postNotificationName_object_("Changed", 5)
    center.postNotificationName_object_("Other", 6)
    center.removeObserver_(observer)
    center.postNotificationName_object_("Changed", 7)
    assert heard == [("Changed", 5)]


def test_extension_modules_of_the_system_python_load():
    # Compiled modules from the interpreter's own folder and from Debian's packages find the
    # interpreter's functions in the program.
    import ctypes
    import decimal
    import _json
    import fontTools.cu2qu.cu2qu as compiled_cu2qu
    assert ctypes.c_int(7).value == 7
    assert decimal.Decimal("1.1") + decimal.Decimal("2.2") == decimal.Decimal("3.3")
    assert _json.__file__.endswith(".so") and compiled_cu2qu.__file__.endswith(".so")
    assert compiled_cu2qu.curve_to_quadratic([(0, 0), (0, 10), (10, 10), (10, 0)], 1.0)
