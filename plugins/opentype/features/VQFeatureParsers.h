#pragma once
// Parsers of texts that documents hand to the feature file and the CID export: hand-written
// feature code split by script, "Replace Feature"/"Prefix"/"Class" values, "Name Table Entry"
// values and "ROS". Qt Core only, so that a fuzz target can build them alone.
#include "platform/Error.h"

#include <QMap>
#include <QString>
#include <QVariant>
#include <optional>
#include <utility>
#include <vector>

namespace morvane::features {

// Registry, ordering and supplement: "Adobe, Japan1, 6" or "Adobe-Japan1-6". Only letters and
// digits in registry and ordering and an integer supplement are taken, since the parts become
// resource names and PostScript text.
struct VQROS {
  QString registry, ordering, supplement;
  QString value;  // as the font gives it
  static std::optional<VQROS> parse(const QString& value);
  QString shortName() const { return registry + u'-' + ordering; }
  QString fullName() const { return registry + u'-' + ordering + u'-' + supplement; }
};

// Hand-written code of a feature by script: comments removed, lookup blocks kept whole, each line
// under the script of the last "script" statement before it ("DFLT" before the first).
QMap<QString, QString> parseCustomFeatureCodePerScript(const QString& code);
// Start and end of the lookup blocks of `code`, from the last to the first.
std::vector<std::pair<qsizetype, qsizetype>> lookupBlocks(const QString& code);

// A "Replace Feature", "Replace Prefix" or "Replace Class" value ("name;code") into the map of
// replacements; false with error 126 when it has no name and code. Values that are not text are
// ignored.
bool addChangedFeature(const QVariant& value, const QString& parameterName, QMap<QString, QString>* dict,
                       platform::Error* error);

// A "Name Table Entry" value ("key;text") into the record dictionary; a malformed one is ignored.
void setCustomNameTableEntry(const QVariant& value, QMap<QString, QString>* nameTableDict);

}  // namespace morvane::features
