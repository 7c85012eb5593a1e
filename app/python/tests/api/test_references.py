"""Wrappers of objects that went away raise ReferenceError; the model is reached from the main
thread only."""
import gc
import threading

import pytest

from MorvaneApp import VQFont, VQGlyph, VQNode, VQPath
from conftest import open_document, outlined_layer


def test_closing_a_document_kills_every_wrapper_of_its_font():
    document = open_document("Sample.morvane")
    font = document.font()
    layer = outlined_layer(font)
    node = layer.paths[0].nodes[0]
    glyph = layer.parent
    assert node.isAlive
    del document
    gc.collect()
    for obj, attribute in ((font, "familyName"), (glyph, "name"), (layer, "width"), (node, "x")):
        with pytest.raises(ReferenceError):
            getattr(obj, attribute)
        assert "deleted" in repr(obj) or "closed" in repr(obj)
    with pytest.raises(ReferenceError):
        len(layer.paths)


def test_a_removed_glyph_dies_with_its_history(font):
    glyph = font.vezozu[0]
    layer = glyph.layers[0]
    undo = font.undoManager()
    del font.vezozu[0]
    assert glyph.name  # kept by the history, so Undo can bring it back
    undo.removeAllActions()
    gc.collect()
    with pytest.raises(ReferenceError):
        glyph.name
    with pytest.raises(ReferenceError):
        layer.paths


def test_a_node_that_left_its_path_is_gone(font):
    path = outlined_layer(font).paths[0]
    node = path.nodes[0]
    second = path.nodes[1]
    del path.nodes[0]
    with pytest.raises(ReferenceError):
        node.position
    assert second.index == 0  # the others follow the list


def test_a_new_object_lives_as_long_as_its_wrapper_or_container():
    path = VQPath()
    node = VQNode((1, 2))
    path.nodes.append(node)
    assert node.position == (1, 2)
    nodes = path.nodes  # a list keeps its new owner, as a Python list's owner would be kept
    del path
    gc.collect()
    assert len(nodes) == 1
    del nodes
    gc.collect()
    with pytest.raises(ReferenceError):
        node.x


def test_a_new_font_owns_its_vezozu():
    font = VQFont()
    font.vezozu.append(VQGlyph("a"))
    glyph = font.vezozu["a"]
    del font
    gc.collect()
    with pytest.raises(ReferenceError):
        glyph.name


def test_model_use_off_the_main_thread_raises_runtime_error(font):
    errors = []

    def worker():
        for action in (lambda: font.familyName, lambda: len(font.vezozu), lambda: font.vezozu[0].layers):
            try:
                action()
                errors.append(None)
            except RuntimeError as e:
                errors.append(str(e))

    thread = threading.Thread(target=worker)
    thread.start()
    thread.join(10)
    assert len(errors) == 3 and all(e and "main thread" in e for e in errors)


def test_nodes_met_in_a_walk_outlive_the_walk_and_follow_their_path(font):
    layer = outlined_layer(font)
    walked = [node for node in layer.paths[0].nodes]  # the list and its path's wrapper go away
    path = layer.paths[0]
    gc.collect()
    assert [n.position for n in walked] == [n.position for n in path.nodes]
    assert walked[0].parent == path and walked[1].index == 1
    second = walked[1]
    del path.nodes[0]
    with pytest.raises(ReferenceError):
        walked[0].x
    assert second.index == 0
    del layer.paths[0]
    font.undoManager().removeAllActions()
    path.parent  # kept by the layer's history
    layer.parent.undoManager().removeAllActions()
    gc.collect()
    with pytest.raises(ReferenceError):
        second.x


def test_a_node_met_in_a_walk_dies_with_its_document():
    document = open_document("Sample.morvane")
    layer = outlined_layer(document.font())
    node = next(iter(layer.paths[0].nodes))
    parent = node.parent
    del document
    gc.collect()
    for obj, attribute in ((node, "x"), (node, "position"), (parent, "nodes")):
        with pytest.raises(ReferenceError):
            getattr(obj, attribute)


def test_an_ended_walk_stays_ended(font):
    path = outlined_layer(font).paths[0]
    walk = iter(path.nodes)
    count = len(list(walk))
    path.nodes.append(VQNode((0, 0)))
    assert next(walk, None) is None
    assert len(path.nodes) == count + 1
