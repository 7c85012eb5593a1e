#include "plugins/opentype/features/VQFeatureParsers.h"

#include "plugins/opentype/t1source/VQNameEncoders.h"

#include <QCoreApplication>
#include <QHash>
#include <QRegularExpression>
#include <algorithm>

namespace morvane::features {

namespace {

QString tr(const char* text) { return QCoreApplication::translate("VQExportInstanceOperation", text); }

bool isWord(const QString& s) {
  static const QRegularExpression word(QStringLiteral("\\A[A-Za-z0-9]+\\z"));
  return word.match(s).hasMatch();
}

}  // namespace

std::optional<VQROS> VQROS::parse(const QString& value) {
  QStringList parts = value.split(QStringLiteral(", "));
  if (parts.size() != 3) parts = value.split(u'-');
  if (parts.size() != 3) return std::nullopt;
  bool ok = false;
  parts[2].toUInt(&ok);
  if (!ok || !isWord(parts[0]) || !isWord(parts[1]) || !isWord(parts[2])) return std::nullopt;
  return VQROS{parts[0], parts[1], parts[2], value};
}

// The lookup blocks of hand-written code, from the last to the first: "lookup NAME {", then only
// the characters feature code is made of, up to the first "} NAME;". Found in linear time, so that
// large or hostile code cannot stall an export: every closing statement is indexed by its name
// once, and each opening looks up the first closing of its name before the first character that
// cannot stand in a block.
std::vector<std::pair<qsizetype, qsizetype>> lookupBlocks(const QString& code) {
  const auto allowed = [](QChar ch) {
    const char16_t c = ch.unicode();
    if (c >= 0x80) return false;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '+' && c <= '=')) return true;
    return QByteArrayView(".'\"{}[]()_;@<>#/ \t\n\r\f\v").contains(char(c));
  };
  const qsizetype n = code.size();
  std::vector<qsizetype> nextBad(n + 1, n);
  for (qsizetype i = n - 1; i >= 0; --i) nextBad[i] = allowed(code[i]) ? nextBad[i + 1] : i;
  static const QRegularExpression closing(QStringLiteral("\\} *([A-Za-z0-9_]+) *;"));
  QHash<QString, std::vector<std::pair<qsizetype, qsizetype>>> closings;  // name → (start, end), ascending
  for (qsizetype i = code.indexOf(u'}'); i >= 0; i = code.indexOf(u'}', i + 1)) {
    const QRegularExpressionMatch m = closing.match(code, i, QRegularExpression::NormalMatch,
                                                    QRegularExpression::AnchorAtOffsetMatchOption);
    if (m.hasMatch()) closings[m.captured(1)].emplace_back(i, m.capturedEnd(0));
  }
  static const QRegularExpression opening(QStringLiteral("(lookup|LOOKUP) ([A-Za-z0-9_]+) *\\{"));
  std::vector<std::pair<qsizetype, qsizetype>> blocks;
  qsizetype from = 0;
  while (from < n) {
    const QRegularExpressionMatch m = opening.match(code, from);
    if (!m.hasMatch()) break;
    const qsizetype bodyStart = m.capturedEnd(0);
    const auto it = closings.constFind(m.captured(2));
    qsizetype end = -1;
    if (it != closings.cend()) {
      const auto& list = it.value();
      const auto c = std::lower_bound(list.begin(), list.end(), std::pair<qsizetype, qsizetype>(bodyStart, 0));
      if (c != list.end() && c->first <= nextBad[bodyStart]) end = c->second;
    }
    if (end < 0) {
      from = m.capturedStart(0) + 1;
      continue;
    }
    blocks.emplace_back(m.capturedStart(0), end);
    from = end;
  }
  std::reverse(blocks.begin(), blocks.end());
  return blocks;
}

QMap<QString, QString> parseCustomFeatureCodePerScript(const QString& source) {
  static const QRegularExpression comment(QStringLiteral("#[^\n]*"));
  QString code = source;
  code.remove(comment);
  // Lookup blocks stay whole: their line feeds become a two-character escape until the split is done.
  for (const auto& [start, end] : lookupBlocks(code)) {
    QString block = code.mid(start, end - start);
    block.replace(u'\n', QStringLiteral("\\n"));
    code.replace(start, end - start, block);
  }
  static const QRegularExpression scriptStatement(QStringLiteral("script ([A-Za-z0-9]*)"));
  QMap<QString, QString> result;
  QString current = QStringLiteral("DFLT");
  for (const QString& raw : code.split(u'\n')) {
    QString line = raw.trimmed();
    if (line.size() < 2) continue;
    const QRegularExpressionMatch m = scriptStatement.match(line);
    if (m.hasMatch() && current.size() >= 2 && !line.contains(QLatin1String("lookup "))) {
      current = m.captured(1);
      line.remove(m.capturedStart(0), m.capturedLength(0));
      line = line.trimmed();
      if (line == QLatin1String(";")) line.clear();
    }
    if (line.isEmpty()) continue;
    line.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    result[current] += line + u'\n';
  }
  return result;
}

bool addChangedFeature(const QVariant& value, const QString& parameterName, QMap<QString, QString>* dict,
                       platform::Error* error) {
  if (value.typeId() != QMetaType::QString) return true;
  const QString v = value.toString();
  const qsizetype semicolon = v.indexOf(u';');
  if (semicolon < 0 || semicolon == v.size() - 1)
    return platform::setError(error, platform::kMorvaneErrorDomain, 126,
                              tr("There is a problem with the \"%1\" parameter.").arg(parameterName),
                              tr("It need to consist of 'name;code'"));
  dict->insert(v.left(semicolon), v.mid(semicolon + 1));
  return true;
}

void setCustomNameTableEntry(const QVariant& value, QMap<QString, QString>* dict) {
  const QString v = value.toString();
  const qsizetype semicolon = v.indexOf(u';');
  if (semicolon < 0 || semicolon == v.size() - 1) return;
  const QString key = v.left(semicolon);
  const QString text = v.mid(semicolon + 1).trimmed();
  // The key goes into the feature file as it stands: only one to four integers may stand there.
  static const QRegularExpression keyForm(QStringLiteral("\\A[0-9]{1,9}( [0-9]{1,9}){0,3}\\z"));
  if (!keyForm.match(key).hasMatch()) return;
  QList<int> numbers;
  for (const QString& f : key.split(u' ')) numbers << f.toInt();
  QString encoded;
  if (numbers.size() >= 2 && numbers[1] == 3) {
    encoded = VQNameEncoders::encodeForWin(text);
  } else if (numbers.size() >= 2 && numbers[1] == 1) {
    encoded = numbers.size() >= 3 && numbers[2] >= 0 ? VQNameEncoders::encodeForMac(text, numbers[2])
                                                     : VQNameEncoders::encodeForMac(text);
  } else {
    // Not encoded for a platform, but it still stands between the quotes of the feature file.
    encoded = text;
    encoded.replace(u'\\', QStringLiteral("\\005c")).replace(u'"', QStringLiteral("\\0022"));
    encoded.replace(u'\n', QStringLiteral("\\000A")).replace(u'\r', QStringLiteral("\\000D"));
  }
  if (encoded.isNull()) return;
  dict->insert(key, encoded);
}

}  // namespace morvane::features
