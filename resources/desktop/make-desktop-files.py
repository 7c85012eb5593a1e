#!/usr/bin/python3
"""Writes the desktop's files for Morvane from one table of document types.

The table is the application's own declaration (DocumentTypes.plist) plus the document types that
the file-format bundles declare in their Info.plist files, so a new bundle's types reach the
desktop without editing a list here:
  share/mime/packages/morvane.xml                 the MIME types that are Morvane's own
  share/applications/com.kestrova.Morvane.desktop the launcher, claiming every readable type
  share/metainfo/com.kestrova.Morvane.metainfo.xml AppStream data
  share/thumbnailers/morvane.thumbnailer          thumbnails of the native type
Types that the desktop already knows (fonts) are claimed under their existing MIME names.
"""
import argparse
import os
import plistlib
import sys
from xml.sax.saxutils import escape, quoteattr

APP_ID = "com.kestrova.Morvane"
READ_ROLES = ("Editor", "Viewer")
# The parents a declaration may conform to, as the desktop names them.
PUBLIC_PARENTS = {
    "public.plain-text": "text/plain",
    "public.text": "text/plain",
    "public.xml": "application/xml",
    "public.data": None,
    "public.content": None,
}


class TableError(Exception):
    pass


def load(path):
    try:
        with open(path, "rb") as f:
            info = plistlib.load(f)
    except Exception as e:  # plistlib raises several kinds for damaged files
        raise TableError(f"{path}: {e}")
    if not isinstance(info, dict):
        raise TableError(f"{path}: not a dictionary")
    return info


def strings(value):
    if isinstance(value, str):
        return [value]
    return [v for v in value if isinstance(v, str)] if isinstance(value, list) else []


class Table:
    """Declared types (identifier -> declaration) and readable MIME types, in table order."""

    def __init__(self):
        self.declared = {}
        self.readable = []

    def add_declarations(self, info, source):
        for key in ("UTExportedTypeDeclarations", "UTImportedTypeDeclarations"):
            for d in info.get(key, []):
                if not isinstance(d, dict) or not isinstance(d.get("UTTypeIdentifier"), str):
                    continue
                tags = d.get("UTTypeTagSpecification", {})
                mime = strings(tags.get("public.mime-type", []))
                if not mime:
                    raise TableError(f"{source}: {d['UTTypeIdentifier']} has no public.mime-type")
                self.declared.setdefault(d["UTTypeIdentifier"], dict(d, mime=mime[0], exported=key.startswith("UTExp")))

    def mime_of(self, identifier, entry, source):
        declared = self.declared.get(identifier)
        if declared:
            return declared["mime"]
        mimes = strings(entry.get("CFBundleTypeMIMETypes", []))
        if not mimes:
            raise TableError(f"{source}: the type {identifier} names no MIME type (CFBundleTypeMIMETypes)")
        return mimes[0]

    def add_document_types(self, info, source):
        for entry in info.get("CFBundleDocumentTypes", []):
            if not isinstance(entry, dict) or entry.get("CFBundleTypeRole") not in READ_ROLES:
                continue
            for identifier in strings(entry.get("LSItemContentTypes", [])):
                mime = self.mime_of(identifier, entry, source)
                if mime not in self.readable:
                    self.readable.append(mime)


def parent_mime(table, identifier):
    if identifier in PUBLIC_PARENTS:
        return PUBLIC_PARENTS[identifier]
    if identifier in table.declared:
        return table.declared[identifier]["mime"]
    raise TableError(f"no MIME type is known for the parent type {identifier}")


def mime_xml(table):
    out = ['<?xml version="1.0" encoding="UTF-8"?>',
           '<mime-info xmlns="http://www.freedesktop.org/standards/shared-mime-info">']
    for identifier, d in table.declared.items():
        if not d["exported"]:
            continue
        out.append(f'  <mime-type type={quoteattr(d["mime"])}>')
        out.append(f'    <comment>{escape(d.get("UTTypeDescription", identifier))}</comment>')
        for parent in strings(d.get("UTTypeConformsTo", [])):
            p = parent_mime(table, parent)
            if p:
                out.append(f'    <sub-class-of type={quoteattr(p)}/>')
        if isinstance(d.get("UTTypeIconName"), str):
            out.append(f'    <icon name={quoteattr(d["UTTypeIconName"])}/>')
        out.append('    <generic-icon name="font-x-generic"/>')
        magic = [m for m in d.get("MorvaneMIMEMagic", []) if isinstance(m, dict) and m.get("Value")]
        if magic:
            out.append('    <magic priority="60">')
            for m in magic:
                value = m["Value"].encode("unicode_escape").decode("ascii")
                out.append(f'      <match type="string" value={quoteattr(value)} offset={quoteattr(str(m.get("Offset", "0")))}/>')
            out.append('    </magic>')
        for ext in strings(d.get("UTTypeTagSpecification", {}).get("public.filename-extension", [])):
            out.append(f'    <glob pattern={quoteattr("*." + ext)}/>')
        out.append('  </mime-type>')
    out.append('</mime-info>')
    return "\n".join(out) + "\n"


def desktop_entry(table):
    return "\n".join([
        "[Desktop Entry]",
        "Type=Application",
        "Name=Morvane",
        "GenericName=Font Editor",
        "Comment=Draw, space, kern and export fonts",
        "Icon=" + APP_ID,
        "Exec=morvane %F",
        "TryExec=morvane",
        "Terminal=false",
        "StartupNotify=true",
        "Categories=Graphics;Development;",
        "Keywords=font;typeface;type design;glyph;OpenType;TrueType;",
        "MimeType=" + "".join(m + ";" for m in table.readable),
    ]) + "\n"


def metainfo(table, version, date):
    mediatypes = "\n".join(f"    <mediatype>{escape(m)}</mediatype>" for m in table.readable)
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<component type="desktop-application">
  <id>{APP_ID}</id>
  <metadata_license>CC0-1.0</metadata_license>
  <name>Morvane</name>
  <summary>Font editor for type designers</summary>
  <description>
    <p>
      Morvane is a font editor for type designers. Draw glyph outlines on several masters, set
      metrics, kerning, OpenType classes and features and hints, set text to judge spacing and
      shapes, and export static OpenType and TrueType fonts, variable fonts and web fonts.
    </p>
    <p>
      It opens its own documents and existing OpenType, TrueType and collection fonts, runs Python
      scripts inside the application, and shows thumbnails of its documents in the file manager.
    </p>
  </description>
  <launchable type="desktop-id">{APP_ID}.desktop</launchable>
  <categories>
    <category>Graphics</category>
    <category>Development</category>
  </categories>
  <keywords>
    <keyword>font</keyword>
    <keyword>typeface</keyword>
    <keyword>glyph</keyword>
  </keywords>
  <provides>
    <binary>morvane</binary>
{mediatypes}
  </provides>
  <content_rating type="oars-1.1"/>
  <releases>
    <release version="{escape(version)}" date="{escape(date)}"/>
  </releases>
</component>
"""


def thumbnailer(table, native):
    if native not in table.declared:
        raise TableError(f"the native type {native} is not declared")
    return "\n".join([
        "[Thumbnailer Entry]",
        "TryExec=morvane-thumbnailer",
        "Exec=morvane-thumbnailer -s %s %i %o",
        "MimeType=" + table.declared[native]["mime"] + ";",
    ]) + "\n"


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path + ".tmp", "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(path + ".tmp", path)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--table", required=True, help="the application's DocumentTypes.plist")
    ap.add_argument("--bundle", action="append", default=[], help="a file-format bundle's Info.plist")
    ap.add_argument("--native", default="com.kestrova.morvane")
    ap.add_argument("--version", required=True)
    ap.add_argument("--date", required=True, help="the release's date, YYYY-MM-DD")
    ap.add_argument("--out", required=True, help="the share folder to write into")
    args = ap.parse_args()
    try:
        table = Table()
        app = load(args.table)
        bundles = [(p, load(p)) for p in sorted(args.bundle)]
        table.add_declarations(app, args.table)
        for p, info in bundles:
            table.add_declarations(info, p)
        table.add_document_types(app, args.table)
        for p, info in bundles:
            table.add_document_types(info, p)
        files = {
            "mime/packages/morvane.xml": mime_xml(table),
            f"applications/{APP_ID}.desktop": desktop_entry(table),
            f"metainfo/{APP_ID}.metainfo.xml": metainfo(table, args.version, args.date),
            "thumbnailers/morvane.thumbnailer": thumbnailer(table, args.native),
        }
    except TableError as e:
        print(f"make-desktop-files: {e}", file=sys.stderr)
        return 1
    for name, text in files.items():
        write(os.path.join(args.out, name), text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
