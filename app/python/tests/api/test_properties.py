"""Every property a script can write: the value reads back, one Undo restores the old value, Redo
the new one."""
import pytest

from MorvaneApp import (VQAnchor, VQClass, VQComponent, VQGlyph, VQCustomParameter, VQFeature, VQFeaturePrefix,
                        VQInstance, CURVE, LINE, OFFCURVE, SMOOTH, SHARP)
from conftest import appended, outlined_layer


def glyph_of(font):
    return outlined_layer(font).parent


def layer_of(font):
    return outlined_layer(font)


def path_of(font):
    return outlined_layer(font).paths[0]


def node_of(font):
    return outlined_layer(font).paths[0].nodes[0]


def component_of(font):
    layer = outlined_layer(font)
    layer.components.append(VQComponent(font.vezozu[0].name, (10, 20)))
    return layer.components[-1]


def anchor_of(font):
    layer = outlined_layer(font)
    layer.anchors.append(VQAnchor("zztop", (1, 2)))
    return layer.anchors["zztop"]


def master_of(font):
    return font.masters[0]


instance_of = appended(lambda f: f.instances, VQInstance)
feature_of = appended(lambda f: f.features, lambda: VQFeature("liga", "sub f i by f_i;"))
class_of = appended(lambda f: f.classes, lambda: VQClass("Uppercase", "A B C"))
prefix_of = appended(lambda f: f.featurePrefixes, lambda: VQFeaturePrefix("Languagesystems", "languagesystem DFLT dflt;"))
parameter_of = appended(lambda f: f.customParameters, lambda: VQCustomParameter("Note", "first"))


def master_parameter_of(font):
    master = font.masters[0]
    master.customParameters.append(VQCustomParameter("underlinePosition", -100))
    return master.customParameters["underlinePosition"]


def glyph_undo(obj, font):
    layer = outlined_layer(font)
    return layer.parent.undoManager()


def font_undo(obj, font):
    return font.undoManager()


CASES = [
    # (what, make, property, new value, which history)
    ("glyph", glyph_of, "name", "renamed", glyph_undo),
    ("glyph", glyph_of, "unicode", "E000", glyph_undo),
    ("glyph", glyph_of, "unicodes", ["E001", "E002"], glyph_undo),
    ("glyph", glyph_of, "category", "Symbol", glyph_undo),
    ("glyph", glyph_of, "subCategory", "Lowercase", glyph_undo),
    ("glyph", glyph_of, "script", "greek", glyph_undo),
    ("glyph", glyph_of, "storeCategory", False, glyph_undo),  # the sample stores its category
    ("glyph", glyph_of, "storeSubCategory", True, glyph_undo),
    ("glyph", glyph_of, "storeScript", True, glyph_undo),
    ("glyph", glyph_of, "productionName", "uniE000", glyph_undo),
    ("glyph", glyph_of, "note", "a note – with “quotes”", glyph_undo),
    ("glyph", glyph_of, "leftKerningGroup", "O", glyph_undo),
    ("glyph", glyph_of, "rightKerningGroup", "H", glyph_undo),
    ("glyph", glyph_of, "leftMetricsKey", "=H", glyph_undo),
    ("glyph", glyph_of, "rightMetricsKey", "=O", glyph_undo),
    ("glyph", glyph_of, "widthMetricsKey", "=600", glyph_undo),
    ("glyph", glyph_of, "export", False, glyph_undo),
    ("glyph", glyph_of, "color", 3, glyph_undo),
    ("glyph", glyph_of, "userData", {"key": [1, 2.5, "x"]}, glyph_undo),
    ("layer", layer_of, "name", "Bold", glyph_undo),
    ("layer", layer_of, "width", 777.5, glyph_undo),
    ("layer", layer_of, "leftMetricsKey", "=n", glyph_undo),
    ("layer", layer_of, "rightMetricsKey", "=n", glyph_undo),
    ("layer", layer_of, "widthMetricsKey", "=n", glyph_undo),
    ("layer", layer_of, "visible", False, glyph_undo),
    ("layer", layer_of, "userData", {"k": "v"}, glyph_undo),
    ("path", path_of, "closed", False, glyph_undo),
    ("node", node_of, "position", (12.5, -7.25), glyph_undo),
    ("node", node_of, "x", 1234.0, glyph_undo),
    ("node", node_of, "y", -432.0, glyph_undo),
    ("node", node_of, "type", CURVE, glyph_undo),
    ("node", node_of, "connection", SMOOTH, glyph_undo),
    ("node", node_of, "smooth", True, glyph_undo),
    ("component", component_of, "position", (-30.0, 40.0), glyph_undo),
    ("component", component_of, "transform", (0.5, 0.0, 0.0, 0.5, 7.0, 8.0), glyph_undo),
    ("component", component_of, "componentName", "other", glyph_undo),
    ("component", component_of, "anchor", "top", glyph_undo),
    ("component", component_of, "locked", True, glyph_undo),
    ("component", component_of, "alignment", -1, glyph_undo),
    ("anchor", anchor_of, "name", "zzbottom", glyph_undo),
    ("anchor", anchor_of, "position", (100.0, 200.0), glyph_undo),
    ("anchor", anchor_of, "x", -5.0, glyph_undo),
    ("anchor", anchor_of, "y", 5.0, glyph_undo),
    ("font", lambda f: f, "familyName", "Scripted Sans", font_undo),
    ("font", lambda f: f, "copyright", "(c) nobody", font_undo),
    ("font", lambda f: f, "designer", "Someone", font_undo),
    ("font", lambda f: f, "designerURL", "https://example.org/d", font_undo),
    ("font", lambda f: f, "manufacturer", "Maker", font_undo),
    ("font", lambda f: f, "manufacturerURL", "https://example.org/m", font_undo),
    ("font", lambda f: f, "note", "font note", font_undo),
    ("font", lambda f: f, "versionMajor", 7, font_undo),
    ("font", lambda f: f, "versionMinor", 42, font_undo),
    ("font", lambda f: f, "unitsPerEm", 2048, font_undo),
    ("font", lambda f: f, "disablesAutomaticAlignment", True, font_undo),
    ("font", lambda f: f, "disablesNiceNames", True, font_undo),
    ("master", master_of, "name", "Heavy", font_undo),
    ("master", master_of, "ascender", 812.0, font_undo),
    ("master", master_of, "descender", -212.0, font_undo),
    ("master", master_of, "capHeight", 712.0, font_undo),
    ("master", master_of, "xHeight", 512.0, font_undo),
    ("master", master_of, "italicAngle", 12.0, font_undo),
    ("master", master_of, "weightValue", 170.0, font_undo),
    ("master", master_of, "widthValue", 80.0, font_undo),
    ("master", master_of, "userData", {"m": 1}, font_undo),
    ("instance", instance_of, "name", "Black", font_undo),
    ("instance", instance_of, "exports", False, font_undo),
    ("instance", instance_of, "weightValue", 190.0, font_undo),
    ("instance", instance_of, "widthValue", 70.0, font_undo),
    ("instance", instance_of, "weightClass", "Bold", font_undo),
    ("instance", instance_of, "isBold", True, font_undo),
    ("feature", feature_of, "name", "dlig", font_undo),
    ("feature", feature_of, "code", "sub f l by f_l;", font_undo),
    ("feature", feature_of, "notes", "ligatures", font_undo),
    ("feature", feature_of, "automatic", True, font_undo),
    ("feature", feature_of, "active", False, font_undo),
    ("class", class_of, "name", "Lowercase", font_undo),
    ("class", class_of, "code", "a b c", font_undo),
    ("class", class_of, "disabled", True, font_undo),
    ("prefix", prefix_of, "code", "languagesystem latn dflt;", font_undo),
    ("parameter", parameter_of, "value", "second", font_undo),
    ("parameter", parameter_of, "name", "Notes", font_undo),
    ("master parameter", master_parameter_of, "value", -120, font_undo),
]


@pytest.mark.parametrize("what,make,prop,value,history", CASES, ids=[f"{c[0]}.{c[2]}" for c in CASES])
def test_property_writes_with_undo_and_redo(font, what, make, prop, value, history):
    obj = make(font)
    undo = history(obj, font)
    undo.checkpoint()  # what making the object did is its own step
    old = getattr(obj, prop)
    assert old != value
    setattr(obj, prop, value)
    assert getattr(obj, prop) == value
    undo.checkpoint()
    assert undo.canUndo()
    undo.undo()
    assert getattr(obj, prop) == old
    undo.redo()
    assert getattr(obj, prop) == value


def test_one_undo_reverts_a_glyphs_changes_of_a_run(font):
    layer = outlined_layer(font)
    undo = layer.parent.undoManager()
    undo.checkpoint()
    before = [[n.position for n in p.nodes] for p in layer.paths]
    for path in layer.paths:
        for node in path.nodes:
            node.x += 10
            node.y -= 5
    layer.width = layer.width + 50
    undo.undo()
    assert [[n.position for n in p.nodes] for p in layer.paths] == before


@pytest.mark.parametrize("prop,value,error", [
    ("x", float("nan"), ValueError),
    ("position", (1, 2, 3), ValueError),
    ("position", "ab", TypeError),
    ("type", 99, ValueError),
    ("x", "ten", TypeError),
])
def test_bad_node_values_are_refused_and_change_nothing(font, prop, value, error):
    node = node_of(font)
    before = node.position
    with pytest.raises(error):
        setattr(node, prop, value)
    assert node.position == before


def test_refused_names_raise_and_change_nothing(font):
    first, second = font.vezozu[0], font.vezozu[1]
    with pytest.raises(ValueError):
        first.name = second.name
    with pytest.raises(ValueError):
        first.name = ""
    with pytest.raises(ValueError):
        font.unitsPerEm = 0
    assert font.vezozu[0].name != second.name


def test_classes_are_looked_up_unless_stored(font):
    font.vezozu.append(VQGlyph("acutecomb"))
    glyph = font.vezozu["acutecomb"]
    assert (glyph.category, glyph.subCategory) == ("Mark", "Nonspacing")
    assert not glyph.storeCategory and not glyph.storeSubCategory and not glyph.storeScript
    glyph.subCategory = "Spacing Combining"
    assert glyph.storeSubCategory and glyph.subCategory == "Spacing Combining"
    glyph.name = "A.sc"
    assert glyph.subCategory == "Spacing Combining"  # stored: the name does not change it
    assert glyph.category == "Letter"  # looked up again for the new name
    glyph.storeSubCategory = False
    assert glyph.subCategory == "Uppercase"
