#include "plugins/opentype/t1source/VQAutohint.h"

#include "core/model/VQModel.h"
#include "plugins/opentype/t1source/VQExternalTools.h"
#include "plugins/opentype/t1source/VQPens.h"

#include <cmath>

bool VQHintingCache::lookup(const QString& glyphName, const QString& inString, QString* result) const {
  QMutexLocker l(&lock_);
  auto it = entries_.constFind(glyphName);
  if (it == entries_.constEnd() || it->inString != inString || it->result.isNull()) return false;
  *result = it->result;
  return true;
}

void VQHintingCache::store(const QString& glyphName, const QString& inString, const QString& result) {
  QMutexLocker l(&lock_);
  entries_.insert(glyphName, Entry{inString, result});
}

namespace {
QString stemText(double v) { return QString::number(v, 'g', 12); }
}  // namespace

namespace VQAutohint {

QString fontInfoStringFontMaster(const VQFontMaster* master) {
  QString s = QStringLiteral("OrigEmSqUnits 1000 FontName Default ");
  static const char* const kTop[][2] = {{"FigHeight", "FigOvershoot"}, {"Height5", "Height5Overshoot"},
                                        {"Height6", "Height6Overshoot"}};
  static const char* const kBottom[][2] = {{"Baseline5", "Baseline5Overshoot"}, {"Baseline6", "Baseline6Overshoot"},
                                           {"SuperiorBaseline", "SuperiorOvershoot"},
                                           {"OrdinalBaseline", "OrdinalOvershoot"}};
  int tops = 0, bottoms = 0;
  for (QPointF z : master->alignmentZones()) {
    long pos = long(z.x()), size = long(z.y());
    auto pair = [&](const char* a, const char* b) { s += QStringLiteral("%1 %2 %3 %4 ").arg(a).arg(pos).arg(b).arg(size); };
    if (std::abs(pos - master->ascender()) < 2.0)
      pair("AscenderHeight", "AscenderOvershoot");
    else if (std::abs(pos - master->capHeight()) < 2.0)
      pair("CapHeight", "CapOvershoot");
    else if (std::abs(pos - master->xHeight()) < 2.0)
      pair("LcHeight", "LcOvershoot");
    else if (std::abs(pos - master->descender()) < 2.0)
      pair("DescenderHeight", "DescenderOvershoot");
    else if (pos >= -1 && pos <= 1)
      pair("BaselineYCoord", "BaselineOvershoot");
    else if (size > 0 && tops < 3) {
      pair(kTop[tops][0], kTop[tops][1]);
      ++tops;
    } else if (size < 0 && bottoms < 4) {
      pair(kBottom[bottoms][0], kBottom[bottoms][1]);
      ++bottoms;
    }
  }
  auto stems = [&](const QList<double>& list, const char* dominant, const char* snap) {
    if (list.isEmpty()) return;
    QStringList all;
    for (double v : list) all << stemText(v);
    s += QStringLiteral("%1 [%2] %3 [%4] ").arg(dominant, stemText(list.first()), snap, all.join(u' '));
  };
  stems(master->verticalStems(), "DominantV", "StemSnapV");
  stems(master->horizontalStems(), "DominantH", "StemSnapH");
  s += QStringLiteral("FlexOK true");
  return s;
}

QString autohintFontInfo(const QString& fontInfo, const QString& bezString, QString* toolMessage) {
  if (fontInfo.isEmpty() || bezString.isEmpty()) return {};
  // The outline goes through standard input: long outlines do not fit one argument.
  auto r = VQExternalTools::run(QStringLiteral("autohintMorvane"),
                                {QStringLiteral("-q"), QStringLiteral("-e"), QStringLiteral("-f"), fontInfo,
                                 QStringLiteral("-")},
                                {}, bezString.toUtf8());
  if (!r.started || r.exitStatus != 0 || r.output.trimmed().isEmpty()) {
    if (toolMessage) {
      *toolMessage = r.message();
      if (toolMessage->isEmpty())
        *toolMessage = r.started ? QStringLiteral("autohintMorvane exited with status %1 and no output.").arg(r.exitStatus)
                                 : QStringLiteral("autohintMorvane could not be run.");
    }
    return {};
  }
  return QString::fromUtf8(r.output);
}

QString autohintedCharString(const VQLayer* layer, bool doRound, const QString& fontInfo, VQHintingCache* cache,
                             platform::Error* error) {
  if (!layer || layer->countOfPaths() == 0) return QStringLiteral("endchar");
  VQBezStringPen pen;
  pen.setDoRound(doRound);
  VQDrawLayerInPen(layer, &pen, true);
  const QString inString = pen.charString();
  const QString glyphName = layer->glyph() ? layer->glyph()->name() : QString();
  if (inString.isEmpty()) return QStringLiteral("endchar");  // only open paths
  QString result;
  if (cache && !glyphName.isEmpty() && cache->lookup(glyphName, inString, &result)) return result;
  QString message;
  result = autohintFontInfo(fontInfo, inString, &message);
  if (result.isNull()) {
    if (error) {
      *error = platform::Error::withDescription(
          platform::kMorvaneErrorDomain, 125,
          QStringLiteral("There was a problem autohinting the glyph: %1").arg(glyphName),
          QStringLiteral("Please hint this glyph manually."));
      if (!message.isEmpty()) error->userInfo().insert(platform::kLocalizedFailureReasonKey, message);
    }
    return {};
  }
  if (cache && !glyphName.isEmpty()) cache->store(glyphName, inString, result);
  return result;
}

}  // namespace VQAutohint
