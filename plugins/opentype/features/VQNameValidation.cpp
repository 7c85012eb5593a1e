#include "plugins/opentype/features/VQNameValidation.h"

#include <QCoreApplication>

#include "core/glyphdata/VQGlyphNameRule.h"

namespace morvane::features {

namespace {

QString tr(const char* text) { return QCoreApplication::translate("VQExportInstanceOperation", text); }

void addRecovery(platform::Error& error, const std::shared_ptr<platform::ErrorRecoveryAttempter>& attempter) {
  if (!attempter) return;
  error.setRecoveryAttempter(attempter);
  error.setLocalizedRecoveryOptions({QCoreApplication::translate("Morvane", "OK"), tr("Show")});
  error.userInfo().insert(QStringLiteral("Show"), QStringLiteral("Show"));
}

}  // namespace

// The character rule lives with the glyph database, where new glyphs' names are checked too.
bool isAllowedNameCharacter(QChar c) { return glyphdata::isAllowedNameCharacter(c); }

qsizetype firstIllegalNameCharacter(QStringView name) { return glyphdata::firstIllegalNameCharacter(name); }

bool checkValidGlyphName(const QString& name, platform::Error* error,
                         const std::shared_ptr<platform::ErrorRecoveryAttempter>& attempter) {
  if (name.isEmpty()) {
    if (error)
      *error = platform::Error::withDescription(platform::kMorvaneErrorDomain, 9065, tr("Illegal glyph name"),
                                                tr("The font contains a glyph without a glyph name"));
    return false;
  }
  const qsizetype pos = firstIllegalNameCharacter(name);
  if (pos < 0) return true;
  if (!error) return false;
  platform::Error e = platform::Error::withDescription(
      platform::kMorvaneErrorDomain, 9063, tr("Illegal glyph name"),
      tr("The name of glyph \u201c%1\u201d contains an illegal character (at pos: %2)").arg(name, QString::number(pos)));
  e.userInfo().insert(QStringLiteral("GlyphError"), name);
  addRecovery(e, attempter);
  *error = e;
  return false;
}

bool checkValidGroupName(const QString& groupId, const QString& glyphName, platform::Error* error,
                         const std::shared_ptr<platform::ErrorRecoveryAttempter>& attempter) {
  // Callers pass only prefixed identifiers; a shorter one has no name part to check.
  const QStringView rest = groupId.size() > 7 ? QStringView(groupId).mid(7) : QStringView();
  const qsizetype pos = firstIllegalNameCharacter(rest);
  if (pos < 0) return true;
  if (!error) return false;
  platform::Error e = platform::Error::withDescription(
      platform::kMorvaneErrorDomain, 9063, tr("Illegal kerning group name"),
      tr("The glyph \u201c%1\u201d has illegal character in the kerning group name: \u201c%2\u201d (at pos: %3)")
          .arg(glyphName, groupId, QString::number(pos)));
  e.userInfo().insert(QStringLiteral("GlyphError"), glyphName);
  addRecovery(e, attempter);
  *error = e;
  return false;
}

}  // namespace morvane::features
