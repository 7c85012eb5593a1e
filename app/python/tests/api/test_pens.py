"""`layer.draw(pen)` against fontTools: the segments equal what fontTools' own point-to-segment
conversion makes of the layer's nodes, and the bounds equal fontTools' BoundsPen and
ControlBoundsPen."""
import math

import pytest
from fontTools.pens.boundsPen import BoundsPen, ControlBoundsPen
from fontTools.pens.pointPen import PointToSegmentPen
from fontTools.pens.recordingPen import RecordingPen

from MorvaneApp import VQComponent, VQNode, VQPath, LINE, CURVE, QCURVE, OFFCURVE
from conftest import open_document

SEGMENT_TYPES = {LINE: "line", CURVE: "curve", QCURVE: "qcurve", OFFCURVE: None}


def reference_recording(layer):
    """The layer's nodes handed to fontTools as points; fontTools makes the segments."""
    recording = RecordingPen()
    points = PointToSegmentPen(recording, outputImpliedClosingLine=True)
    for path in layer.paths:
        points.beginPath()
        for i, node in enumerate(path.nodes):
            kind = SEGMENT_TYPES[node.type]
            if not path.closed and i == 0:
                kind = "move"
            points.addPoint(node.position, segmentType=kind)
        points.endPath()
    for component in layer.components:
        recording.addComponent(component.componentName, component.transform)
    return recording.value


def layers_of(*fixtures):
    for name in fixtures:
        document = open_document(name)
        font = document.font()
        for glyph in font.vezozu:
            for layer in glyph.layers:
                yield document, font, layer


def close(a, b):
    return all(math.isclose(x, y, abs_tol=1e-6) for x, y in zip(a, b))


def test_recording_matches_the_nodes_for_every_layer_of_the_fixtures():
    seen = 0
    for _document, _font, layer in layers_of("Sample.morvane", "AllForms.morvane"):
        drawn = RecordingPen()
        layer.draw(drawn)
        assert drawn.value == reference_recording(layer), repr(layer)
        seen += bool(layer.paths)
    assert seen > 0


def glyph_set(font, layer):
    """Component glyphs as fontTools' glyph sets offer them: objects that draw."""
    master = layer.associatedMasterId

    class GlyphSet(dict):
        def __missing__(self, name):
            glyph = font.vezozu[name]
            return glyph.layers[master] if master in glyph.layers else glyph.layers[0]

    return GlyphSet()


def test_bounds_match_fonttools_bounds_pens():
    checked = 0
    for _document, font, layer in layers_of("Sample.morvane", "AllForms.morvane"):
        pen = BoundsPen(glyph_set(font, layer))
        try:
            layer.draw(pen)
        except KeyError:
            continue  # a component whose glyph the font lacks draws nothing here either
        if pen.bounds is None:
            assert layer.bounds is None or not layer.paths
            continue
        assert layer.bounds is not None
        assert close(layer.bounds, pen.bounds), (repr(layer), layer.bounds, pen.bounds)
        for path in layer.paths:
            control = ControlBoundsPen(None)
            # One path at a time through the same drawing.
            single = VQPath()
            for node in path.nodes:
                single.nodes.append(node.copy())
            single.closed = path.closed
            holder = _layer_with(single)
            holder.draw(control)
            assert close(path.bounds, control.bounds)
        checked += 1
    assert checked > 0


def _layer_with(path):
    from MorvaneApp import VQLayer
    layer = VQLayer()
    layer.paths.append(path)
    return layer


@pytest.mark.parametrize("nodes,closed,expected", [
    # An open path: moveTo, then each segment; a closed one starts at its first on-curve node.
    ([((0, 0), LINE), ((10, 0), LINE), ((10, 10), LINE)], False,
     [("moveTo", ((0, 0),)), ("lineTo", ((10, 0),)), ("lineTo", ((10, 10),)), ("endPath", ())]),
    ([((0, 5), OFFCURVE), ((5, 10), OFFCURVE), ((10, 10), CURVE), ((10, 0), LINE)], True,
     [("moveTo", ((10, 10),)), ("lineTo", ((10, 0),)), ("curveTo", ((0, 5), (5, 10), (10, 10))), ("closePath", ())]),
    # A closed quadratic contour without on-curve points.
    ([((0, 0), OFFCURVE), ((10, 0), OFFCURVE), ((10, 10), OFFCURVE)], True,
     [("qCurveTo", ((0, 0), (10, 0), (10, 10), None)), ("closePath", ())]),
])
def test_segment_table(nodes, closed, expected):
    path = VQPath()
    for position, kind in nodes:
        path.nodes.append(VQNode(position, kind))
    path.closed = closed
    drawn = RecordingPen()
    _layer_with(path).draw(drawn)
    assert drawn.value == expected


def test_components_reach_the_pen_with_their_transformation():
    layer = _layer_with(VQPath())
    layer.components.append(VQComponent("a", (30, 40)))
    drawn = RecordingPen()
    layer.draw(drawn)
    assert drawn.value == [("addComponent", ("a", (1.0, 0.0, 0.0, 1.0, 30.0, 40.0)))]
