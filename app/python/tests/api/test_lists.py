"""Containers behave as Python lists, live: what a script changes is the font's, with undo."""
import pytest

from MorvaneApp import (VQAnchor, VQClass, VQComponent, VQCustomParameter, VQFeature, VQFontMaster, VQGlyph,
                        VQInstance, VQLayer, VQNode, VQPath, LINE, OFFCURVE, CURVE)
from conftest import outlined_layer


def names(items):
    return [item.name for item in items]


def square(x=0, y=0, size=100):
    path = VQPath()
    for px, py in ((x, y), (x + size, y), (x + size, y + size), (x, y + size)):
        path.nodes.append(VQNode((px, py), LINE))
    return path


def test_nodes_index_slice_and_negative_index(font):
    path = outlined_layer(font).paths[0]
    positions = [n.position for n in path.nodes]
    assert len(path.nodes) == len(positions)
    assert path.nodes[-1].position == positions[-1]
    assert [n.position for n in path.nodes[1:3]] == positions[1:3]
    assert [n.position for n in path.nodes[::-2]] == positions[::-2]
    assert [n.position for n in path.nodes] == positions
    with pytest.raises(IndexError):
        path.nodes[len(positions)]
    with pytest.raises(IndexError):
        path.nodes[-len(positions) - 1]
    with pytest.raises(TypeError):
        path.nodes["a"]


def test_append_insert_del_pop_remove_and_undo(font):
    layer = outlined_layer(font)
    undo = layer.parent.undoManager()
    undo.checkpoint()
    count = len(layer.paths)
    p = square()
    layer.paths.append(p)
    assert len(layer.paths) == count + 1 and layer.paths[-1] == p
    q = square(10, 10, 5)
    layer.paths.insert(0, q)
    assert layer.paths[0] == q and layer.paths.index(p) == count + 1
    assert q in layer.paths
    popped = layer.paths.pop()
    assert popped == p and len(layer.paths) == count + 1
    layer.paths.remove(q)
    assert q not in layer.paths and len(layer.paths) == count
    del layer.paths[0]
    assert len(layer.paths) == count - 1
    undo.undo()  # everything above was one step
    assert len(layer.paths) == count
    assert p not in layer.paths and q not in layer.paths


def test_slice_assignment_and_deletion(font):
    path = outlined_layer(font).paths[0]
    undo = outlined_layer(font).parent.undoManager()
    undo.checkpoint()
    before = [n.position for n in path.nodes]
    path.nodes[0:2] = [VQNode((1, 1)), VQNode((2, 2)), VQNode((3, 3))]
    assert [n.position for n in path.nodes] == [(1, 1), (2, 2), (3, 3)] + before[2:]
    del path.nodes[1:3]
    assert [n.position for n in path.nodes] == [(1, 1)] + before[2:]
    path.nodes[0] = VQNode((9, 9))
    assert path.nodes[0].position == (9, 9)
    with pytest.raises(ValueError):
        path.nodes[::2] = [VQNode((0, 0))] * 0 + [VQNode((0, 0))]
    undo.undo()
    assert [n.position for n in path.nodes] == before


def test_a_new_object_belongs_to_its_wrapper_until_a_container_takes_it(font):
    layer = outlined_layer(font)
    path = square()
    assert path.parent is None
    layer.paths.append(path)
    assert path.parent == layer
    path.nodes[0].x = 55  # the wrapper now reaches the font's own path
    assert layer.paths[-1].nodes[0].x == 55
    other = outlined_layer(font).parent.layers[0]
    with pytest.raises(ValueError):
        other.paths.append(path)  # it has a container already
    other.paths.append(path.copy())
    assert other.paths[-1].nodes[0].x == 55


def test_vezozu_by_name_and_index(font):
    first = font.vezozu[0]
    assert font.vezozu[first.name] == first
    assert first.name in font.vezozu and "no such glyph" not in font.vezozu
    with pytest.raises(KeyError):
        font.vezozu["no such glyph"]
    undo = font.undoManager()
    undo.checkpoint()
    count = len(font.vezozu)
    font.vezozu.append(VQGlyph("scripted"))
    assert font.vezozu["scripted"].name == "scripted" and len(font.vezozu) == count + 1
    with pytest.raises(ValueError):
        font.vezozu.append(VQGlyph("scripted"))
    with pytest.raises(ValueError):
        font.vezozu.append(VQGlyph())
    del font.vezozu["scripted"]
    assert "scripted" not in font.vezozu
    undo.undo()
    assert len(font.vezozu) == count
    undo.redo()
    assert len(font.vezozu) == count


def test_glyph_removal_and_insertion_undo(font):
    undo = font.undoManager()
    undo.checkpoint()
    before = names(font.vezozu)
    del font.vezozu[1]
    font.vezozu.insert(0, VQGlyph("first"))
    assert names(font.vezozu) == ["first"] + before[:1] + before[2:]
    undo.undo()
    assert names(font.vezozu) == before
    undo.redo()
    assert names(font.vezozu) == ["first"] + before[:1] + before[2:]


def test_anchors_stay_sorted_and_are_found_by_name(font):
    layer = outlined_layer(font)
    for name in ("top", "bottom", "center"):
        layer.anchors.append(VQAnchor(name, (1, 2)))
    found = names(layer.anchors)
    assert found == sorted(found)
    assert layer.anchors["top"].position == (1, 2)
    layer.anchors.append(VQAnchor("top", (5, 6)))  # one anchor per name
    assert names(layer.anchors).count("top") == 1 and layer.anchors["top"].position == (5, 6)
    del layer.anchors["top"]
    assert "top" not in layer.anchors
    with pytest.raises(ValueError):
        layer.anchors.append(VQAnchor("", (0, 0)))


@pytest.mark.parametrize("container,make,key,ordered", [
    (lambda f: f.masters, VQFontMaster, None, True),
    (lambda f: f.instances, VQInstance, None, True),
    (lambda f: f.features, lambda: VQFeature("kern", "pos A V -50;"), "kern", True),
    (lambda f: f.classes, lambda: VQClass("Vowels", "a e i o u"), "Vowels", True),
    (lambda f: f.customParameters, lambda: VQCustomParameter("Note", "x"), "Note", True),
    (lambda f: f.masters[0].customParameters, lambda: VQCustomParameter("Note", 1), "Note", True),
    (lambda f: outlined_layer(f).components, lambda: VQComponent("a", (0, 0)), None, True),
    # A glyph keeps its layers in the order they came: an insert appends.
    (lambda f: outlined_layer(f).parent.layers, VQLayer, None, False),
])
def test_font_level_lists_insert_delete_with_undo(font, container, make, key, ordered):
    items = container(font)
    owner_undo = outlined_layer(font).parent.undoManager() if isinstance(make(), (VQComponent, VQLayer)) else font.undoManager()
    owner_undo.checkpoint()
    count = len(items)
    a, b = make(), make()
    items.append(a)
    items.insert(0, b)
    assert len(items) == count + 2
    if not ordered:
        assert list(items)[-2:] == [a, b]
        del items[-1]
    else:
        assert items[0] == b and items[-1] == a
        if key is not None:
            assert items[key] in (a, b)
        assert items[1:len(items) - 1] == list(items)[1:-1]
        del items[0]
    assert len(items) == count + 1 and a in items and b not in items
    owner_undo.undo()
    assert len(container(font)) == count
    owner_undo.redo()
    assert len(container(font)) == count + 1


def test_draw_only_sees_what_is_in_the_layer(font):
    layer = outlined_layer(font)
    layer.paths.clear()
    assert len(layer.paths) == 0 and layer.bounds is None
