#pragma once
// CID-keyed export: the character collection named by the font's "ROS" value, the map from glyph
// names to CID names, the identity CMap, and the "cidfontinfo" text of the CID font.
#include "platform/Error.h"
#include "plugins/opentype/features/VQFeatureParsers.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <mutex>
#include <optional>

class VQFont;
class VQInstance;

namespace morvane::opentype {

using morvane::features::VQROS;


// "cid" and the number with at least five digits.
QString VQCIDName(long cid);

// Code point → CID of a CMap resource ("begincidchar" and "begincidrange" blocks).
QMap<char32_t, long> VQReadCMapResource(const QByteArray& text);

// The custom CMap of an identity collection: code point → CID; a font without a space glyph gets
// CID 1 for the space.
QByteArray VQCustomCMap(QMap<char32_t, long> unicodeToCID, const QString& ros);

// The "cidfontinfo" text.
QString VQCIDFontInfo(const VQFont& font, const VQInstance& instance);

// Glyph name → CID name of one export; names met later get the next free CIDs.
class VQCIDMap {
 public:
  // Builds the map for the font's collection from the resources in `resourcesFolder` (a
  // "MapFile<R-O>.txt" of CID, name and a further field per line, or else the collection's CMap
  // "cmap<R-O>.txt" read with the glyph database's names); an identity collection numbers the
  // vezozu in order and writes "cmap" into `folder`. False with error 125 when the collection has
  // no resources or the map is too small.
  bool prepare(const VQFont& font, const VQROS& ros, const QString& resourcesFolder, const QString& folder,
               platform::Error* error);
  QString cidForName(const QString& name);
  bool isEmpty() const { return map_.isEmpty(); }
  QMap<QString, QString> map() const;

 private:
  mutable std::mutex lock_;
  QMap<QString, QString> map_;
  long largest_ = 0;
};

}  // namespace morvane::opentype
