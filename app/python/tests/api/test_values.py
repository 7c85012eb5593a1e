"""Alignment zones of masters and substitutions of features, kept by the model as values of their
owner, and entries of the glyph database."""
import pytest

from MorvaneApp import VADuvivoVeze, VQAlignmentZone, VQFeature, VQGlyphInfo, VQSubstitution


def zones_of(font):
    return font.masters[0].alignmentZones


def substitutions_of(font):
    font.features.append(VQFeature("locl", "sub a by a.loclTRK;"))
    return font.features[-1].substitutions


LISTS = [
    # (the list, a maker of new values, how a value reads)
    (zones_of, lambda i: VQAlignmentZone(100 * i, 10 + i), lambda z: (z.position, z.size)),
    (substitutions_of, lambda i: VQSubstitution(["TRK", "AZE", "CRT", "MOL", "ROM"][i]), lambda s: s.languageTag),
]


@pytest.mark.parametrize("container,make,read", LISTS, ids=["zones", "substitutions"])
def test_value_lists_behave_as_lists_with_undo(font, container, make, read):
    items = container(font)
    undo = font.undoManager()
    undo.checkpoint()
    before = [read(x) for x in items]
    items.clear()
    items.append(make(0))
    items.extend([make(1), make(2)])
    items.insert(0, make(3))
    expected = [read(make(i)) for i in (3, 0, 1, 2)]
    assert [read(x) for x in items] == expected
    assert [read(x) for x in items[1:3]] == expected[1:3] and read(items[-1]) == expected[-1]
    assert make(1) in items and items.index(make(1)) == 2 and make(4) not in items
    popped = items.pop()
    assert read(popped) == expected[-1] and len(items) == 3
    items.remove(make(3))
    del items[0]
    items[0] = make(4)
    assert [read(x) for x in items] == [read(make(4))]
    items[0:0] = [make(0), make(2)]
    del items[::2]
    assert [read(x) for x in items] == [read(make(2))]
    with pytest.raises(IndexError):
        items[3]
    with pytest.raises(ValueError):
        items.remove(make(3))
    undo.undo()  # one step for the whole run
    assert [read(x) for x in container_again(font, container)] == before
    undo.redo()
    assert [read(x) for x in container_again(font, container)] == [read(make(2))]


def container_again(font, container):
    return zones_of(font) if container is zones_of else font.features[-1].substitutions


def test_an_item_read_from_its_list_writes_its_owner_with_undo(font):
    master = font.masters[0]
    master.alignmentZones = [VQAlignmentZone(0, -16), VQAlignmentZone(500, 16)]
    undo = font.undoManager()
    undo.checkpoint()
    zone = master.alignmentZones[1]
    zone.position = 520
    zone.size = 12
    assert (master.alignmentZones[1].position, master.alignmentZones[1].size) == (520, 12)
    undo.undo()
    assert (zone.position, zone.size) == (500, 16)
    undo.redo()
    assert zone.position == 520
    feature = VQFeature("locl")
    font.features.append(feature)
    feature.substitutions = [VQSubstitution("NLD")]
    tag = font.features[-1].substitutions[0]
    undo.checkpoint()
    tag.languageTag = "TRK"
    assert [s.languageTag for s in feature.substitutions] == ["TRK"]
    undo.undo()
    assert tag.languageTag == "NLD"


def test_items_beyond_their_list_are_gone_and_new_ones_are_the_scripts(font):
    master = font.masters[0]
    master.alignmentZones = [VQAlignmentZone(0, -16), VQAlignmentZone(500, 16)]
    last = master.alignmentZones[-1]
    first = master.alignmentZones[0]
    del master.alignmentZones[0]
    assert first.position == 500  # it names the first place, which the second zone now holds
    assert not last.isAlive and "deleted" in repr(last)
    with pytest.raises(ReferenceError):
        last.position
    mine = VQAlignmentZone(700, 12)
    master.alignmentZones.append(mine)
    mine.position = 710  # a copy went into the list: the script's own value changes alone
    assert master.alignmentZones[-1].position == 700
    copied = master.alignmentZones[-1].copy()
    copied.size = 99
    assert master.alignmentZones[-1].size == 12


@pytest.mark.parametrize("make,prop,value,error", [
    (lambda f: zones_of(f), "position", float("nan"), ValueError),
    (lambda f: zones_of(f), "size", "big", TypeError),
    (lambda f: substitutions_of(f), "languageTag", "", ValueError),
    (lambda f: substitutions_of(f), "languageTag", "TOOLONG", ValueError),
    (lambda f: substitutions_of(f), "languageTag", "T K", ValueError),
], ids=["zone-nan", "zone-text", "tag-empty", "tag-long", "tag-space"])
def test_bad_values_are_refused_and_change_nothing(font, make, prop, value, error):
    items = make(font)
    items.append(VQAlignmentZone(10, 20) if items.__class__.__name__.startswith("Alignment") else VQSubstitution("DEU"))
    item = items[-1]
    before = [(x.position, x.size) if hasattr(x, "size") else x.languageTag for x in items]
    with pytest.raises(error):
        setattr(item, prop, value)
    assert [(x.position, x.size) if hasattr(x, "size") else x.languageTag for x in items] == before


def test_bad_items_are_refused_by_the_lists(font):
    zones = zones_of(font)
    count = len(zones)
    with pytest.raises(TypeError):
        zones.append((1, 2))
    with pytest.raises(TypeError):
        zones[0:0] = [VQAlignmentZone(1, 2), "no zone"]
    assert len(zones) == count
    tags = substitutions_of(font)
    with pytest.raises(ValueError):
        tags.append(VQSubstitution())  # a substitution needs its language
    with pytest.raises(ValueError):
        VQSubstitution("FIVE5")
    with pytest.raises(ValueError):
        VQAlignmentZone(float("inf"), 1)
    assert len(tags) == 0


def test_glyph_database_entries():
    db = VADuvivoVeze.sharedManager()
    a = db.glyphInfoForName_("A")
    assert (a.name, a.unicode, a.category, a.subCategory) == ("A", "0041", "Letter", "Uppercase")
    assert a.unicodes == ["0041"] and a.script == "latin"
    assert db.glyphInfoForUnicode_("41") == a and db.glyphInfoForUnicode_("0041") == a
    assert db.glyphInfoForName_("no-such-glyph-name") is None
    assert db.glyphInfoForUnicode_("zz") is None
    assert VADuvivoVeze.initWithLocalFile_("/nonexistent/GlyphData.xml") is None
    assert VADuvivoVeze.applicationSupportFolder().endswith("Morvane")
    empty = VQGlyphInfo()
    assert empty.name == "" and empty.unicode is None
    with pytest.raises(AttributeError):
        a.name = "B"  # entries are what the database says
