#MenuTitle: Fix Kerning
# -*- coding: utf-8 -*-
__doc__ = """
Moves all anchors.
"""
print(1)
