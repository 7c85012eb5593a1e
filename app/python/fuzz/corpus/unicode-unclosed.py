#MenuTitle: café — 😀
__doc__ = """