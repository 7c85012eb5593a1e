"""Hints, guides, annotations and background images: properties with undo and redo, bad values
refused with nothing changed, the layers' lists of them, and wrappers of removed ones."""
import gc

import pytest

from MorvaneApp import VQAnnotation, VQBackgroundImage, VQGuideLine, VQHint
from conftest import appended, outlined_layer


hint_of = appended(lambda f: outlined_layer(f).hints, lambda: VQHint(0, True))
guide_of = appended(lambda f: outlined_layer(f).guideLines, lambda: VQGuideLine((10, 20), 0))
annotation_of = appended(lambda f: outlined_layer(f).annotations, lambda: VQAnnotation(1, (5, 5), "check"))


def image_of(font):
    layer = outlined_layer(font)
    layer.backgroundImage = VQBackgroundImage("/tmp/sketch.png")
    return layer.backgroundImage


NAMES = {hint_of: "hint", guide_of: "guide", annotation_of: "annotation", image_of: "image"}

CASES = [
    # (make, property, new value)
    (hint_of, "type", -1),
    (hint_of, "horizontal", False),
    (hint_of, "origin", (0, 1)),
    (hint_of, "target", (0, 2)),
    (hint_of, "target", "up"),
    (hint_of, "width", 72.0),
    (hint_of, "name", "stem"),
    (hint_of, "userData", {"k": 1}),
    (guide_of, "position", (-3.5, 400.0)),
    (guide_of, "x", 99.0),
    (guide_of, "y", -99.0),
    (guide_of, "angle", 45.0),
    (guide_of, "locked", True),
    (guide_of, "showMeasurement", True),
    (guide_of, "userData", {"g": "x"}),
    (annotation_of, "type", 3),
    (annotation_of, "position", (50.0, 60.0)),
    (annotation_of, "text", "too thin – “here”"),
    (annotation_of, "angle", 30.0),
    (annotation_of, "width", 250.0),
    (image_of, "imagePath", "/tmp/other.png"),
    (image_of, "crop", (1.0, 2.0, 300.0, 400.0)),
    (image_of, "transform", (0.5, 0.0, 0.0, 0.5, 10.0, -20.0)),
    (image_of, "locked", True),
    (image_of, "userData", {"i": [1, 2]}),
]


@pytest.mark.parametrize("make,prop,value", CASES, ids=[f"{NAMES[c[0]]}.{c[1]}" for c in CASES])
def test_property_writes_with_undo_and_redo(font, make, prop, value):
    obj = make(font)
    undo = outlined_layer(font).parent.undoManager()
    undo.checkpoint()  # adding the object is its own step
    old = getattr(obj, prop)
    assert old != value
    setattr(obj, prop, value)
    assert getattr(obj, prop) == value
    undo.checkpoint()
    undo.undo()
    assert getattr(obj, prop) == old
    undo.redo()
    assert getattr(obj, prop) == value


BAD = [
    (hint_of, "type", 99, ValueError),
    (hint_of, "origin", (0, -1), ValueError),
    (hint_of, "origin", (1, 2, 3), ValueError),
    (hint_of, "origin", "sideways", ValueError),
    (hint_of, "origin", 3.5, TypeError),
    (hint_of, "width", float("inf"), ValueError),
    (guide_of, "position", (1, float("nan")), ValueError),
    (guide_of, "angle", float("nan"), ValueError),
    (guide_of, "x", "left", TypeError),
    (annotation_of, "type", 0, ValueError),
    (annotation_of, "type", 6, ValueError),
    (annotation_of, "width", -1.0, ValueError),
    (image_of, "crop", (0, 0, -1, 5), ValueError),
    (image_of, "crop", (0, 0, 1), ValueError),
    (image_of, "transform", (1, 0, 0, 1, 0, float("inf")), ValueError),
    (image_of, "transform", (1, 0, 0, 1, 0), ValueError),
]


@pytest.mark.parametrize("make,prop,value,error", BAD, ids=[f"{NAMES[c[0]]}.{c[1]}={c[2]!r}" for c in BAD])
def test_bad_values_are_refused_and_change_nothing(font, make, prop, value, error):
    obj = make(font)
    before = getattr(obj, prop)
    with pytest.raises(error):
        setattr(obj, prop, value)
    assert getattr(obj, prop) == before


@pytest.mark.parametrize("container,make", [
    ("hints", lambda i: VQHint(0, bool(i % 2))),
    ("guideLines", lambda i: VQGuideLine((i, 0), 90)),
    ("annotations", lambda i: VQAnnotation(1, (i, i), str(i))),
])
def test_layer_lists_behave_as_lists_with_undo(font, container, make):
    layer = outlined_layer(font)
    items = getattr(layer, container)
    undo = layer.parent.undoManager()
    undo.checkpoint()
    assert len(items) == 0
    a, b, c = make(1), make(2), make(3)
    items.append(a)
    items.extend([b])
    items.insert(0, c)
    assert list(items) == [c, a, b] and items[-1] == b and items[0:2] == [c, a]
    assert a in items and items.index(b) == 2
    assert a.parent == layer
    with pytest.raises(ValueError):
        items.append(a)  # it belongs to the layer already
    items.append(a.copy())
    assert len(items) == 4
    del items[-1]
    assert items.pop(0) == c
    items.remove(b)
    assert list(items) == [a]
    with pytest.raises(IndexError):
        items[5]
    items[0] = make(9)
    assert a not in items and len(items) == 1
    undo.undo()  # one step for all of the above
    assert len(getattr(layer, container)) == 0
    undo.redo()
    assert len(getattr(layer, container)) == 1
    assert getattr(layer, "guides" if container == "guideLines" else container)[0] == items[0]


def test_hint_ends_name_nodes_of_its_layer(font):
    layer = outlined_layer(font)
    path = layer.paths[0]
    hint = VQHint(0, False)
    layer.hints.append(hint)
    hint.originNode = path.nodes[0]
    hint.targetNode = path.nodes[1]
    assert hint.origin == (0, 0) and hint.target == (0, 1)
    assert hint.originNode == path.nodes[0] and hint.targetNode == path.nodes[1]
    hint.target = (0, 10_000)
    assert hint.targetNode is None
    other = [l for l in layer.parent.layers if l != layer]
    if other and len(other[0].paths):
        with pytest.raises(ValueError):
            hint.originNode = other[0].paths[0].nodes[0]
        assert hint.origin == (0, 0)
    assert hint.isPostScript
    hint.type = 3
    assert not hint.isPostScript


def test_background_image_set_replace_remove_with_undo(font):
    layer = outlined_layer(font)
    undo = layer.parent.undoManager()
    undo.checkpoint()
    assert layer.backgroundImage is None
    first = VQBackgroundImage("/tmp/one.png")
    assert first.parent is None
    layer.backgroundImage = first
    assert layer.backgroundImage == first and first.parent == layer
    undo.checkpoint()
    second = VQBackgroundImage("/tmp/two.png")
    layer.backgroundImage = second
    assert layer.backgroundImage.imagePath == "/tmp/two.png"
    with pytest.raises(ReferenceError):
        first.imagePath  # replaced: gone from the layer
    with pytest.raises(ValueError):
        outlined_layer(font).parent.layers[-1].backgroundImage = second  # belongs to a layer
    with pytest.raises(TypeError):
        layer.backgroundImage = "/tmp/three.png"
    undo.checkpoint()
    layer.backgroundImage = None
    assert layer.backgroundImage is None
    undo.undo()
    assert layer.backgroundImage == second
    undo.undo()
    assert layer.backgroundImage == first and first.imagePath == "/tmp/one.png"  # the same object back
    undo.redo()
    assert layer.backgroundImage.imagePath == "/tmp/two.png"


def test_removed_items_are_kept_for_undo_then_die_with_the_history(font):
    layer = outlined_layer(font)
    layer.hints.append(VQHint(0, True))
    layer.guideLines.append(VQGuideLine((1, 1)))
    hint, guide = layer.hints[0], layer.guideLines[0]
    undo = layer.parent.undoManager()
    del layer.hints[0]
    del layer.guideLines[0]
    assert hint.horizontal and guide.position == (1, 1)  # the history keeps them
    undo.removeAllActions()
    gc.collect()
    for obj in (hint, guide):
        with pytest.raises(ReferenceError):
            obj.parent
        assert "deleted" in repr(obj)
