"""A small TrueType font of boxes with feature code, shared by the layout and import tests."""
from fontTools.feaLib.builder import addOpenTypeFeaturesFromString
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen


def box(pen, w):
    pen.moveTo((50, 0))
    pen.lineTo((50, 500))
    pen.lineTo((w - 50, 500))
    pen.lineTo((w - 50, 0))
    pen.closePath()


def small_font(path, order, cmap, family, fea, post_names, advance, uvs=None, blank=()):
    """A TrueType font of boxes (the glyphs in `blank` empty), compiled with `fea`."""
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap(cmap, uvs=uvs)
    glyphs = {}
    for name in order:
        pen = TTGlyphPen(None)
        if name not in blank:
            box(pen, 500)
        glyphs[name] = pen.glyph()
    fb.setupGlyf(glyphs)
    fb.setupHorizontalMetrics({n: (advance(n), 50) for n in order})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": family, "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=800, sTypoDescender=-200, usWinAscent=800, usWinDescent=200, sxHeight=500, sCapHeight=700)
    fb.setupPost(keepGlyphNames=post_names)
    addOpenTypeFeaturesFromString(fb.font, fea)
    fb.save(path)
