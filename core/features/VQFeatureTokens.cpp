#include "core/features/VQFeatureTokens.h"

#include <cmath>

#include "core/model/VQModel.h"
#include "core/model/VQStyleClasses.h"

namespace VQFeatureTokens {

QList<Span> tokenSpans(const QString& code) {
  QList<Span> spans;
  qsizetype open = code.indexOf(QLatin1String("{{{"));
  while (open >= 0) {
    const qsizetype close = code.indexOf(QLatin1String("}}}"), open);
    if (close < 0) break;
    const qsizetype lineFeed = code.indexOf(QLatin1Char('\n'), open);
    if (lineFeed < 0 || lineFeed > close)
      spans.push_back({open, close + 3 - open, code.mid(open + 3, close - open - 3)});
    open = code.indexOf(QLatin1String("{{{"), open + 6);
  }
  return spans;
}

namespace {

bool fail(platform::Error* error, const QString& token, const QString& why) {
  return platform::setError(error, platform::kMorvaneErrorDomain, 129,
                            QStringLiteral("The feature code holds the token {{{%1}}}, which has no value.").arg(token), why);
}

}  // namespace

std::optional<QString> evaluateToken(const QString& tokenText, const VQInstance* instance, const VQFont* font,
                                     platform::Error* error) {
  const QString t = tokenText.trimmed();
  auto noInstance = [&]() -> std::optional<QString> {
    fail(error, tokenText, QStringLiteral("It names a value of an instance, and there is none."));
    return std::nullopt;
  };
  if (font) {
    if (t == QLatin1String("familyName")) {
      if (instance) {
        const QVariant v = instance->customValueForKey(QStringLiteral("familyName"));
        if (v.typeId() == QMetaType::QString && !v.toString().isEmpty()) return v.toString();
      }
      return font->familyName();
    }
    if (t == QLatin1String("unitsPerEm")) return QString::number(font->unitsPerEm());
    if (t == QLatin1String("versionMajor")) return QString::number(font->versionMajor());
    if (t == QLatin1String("versionMinor")) return QString::number(font->versionMinor());
    if (t.startsWith(QLatin1String("upm/"))) {
      bool ok = false;
      const int n = t.mid(4).toInt(&ok);
      if (ok && n >= 1 && n <= 1000) return QString::number(std::lround(double(font->unitsPerEm()) / n));
    }
  }
  if (t == QLatin1String("styleName")) return instance ? std::optional<QString>(instance->name()) : noInstance();
  if (t == QLatin1String("weightClass"))
    return instance ? std::optional<QString>(QString::number(VQWeightClassValue(instance->weightClass(), 400))) : noInstance();
  if (t == QLatin1String("widthClass"))
    return instance ? std::optional<QString>(QString::number(VQWidthClassValue(instance->widthClass(), 5))) : noInstance();
  fail(error, tokenText, QStringLiteral("Known tokens: familyName, styleName, weightClass, widthClass, unitsPerEm, versionMajor, versionMinor, upm/N."));
  return std::nullopt;
}

std::optional<QString> applyTokensToCode(const QString& code, const VQInstance* instance, const VQFont* font,
                                         platform::Error* error) {
  const QList<Span> spans = tokenSpans(code);
  if (spans.isEmpty()) return code;
  QString out;
  out.reserve(code.size());
  qsizetype at = 0;
  for (const Span& s : spans) {
    if (s.start < at) continue;  // overlapping brace runs: the first token wins
    const std::optional<QString> value = evaluateToken(s.token, instance, font, error);
    if (!value) return std::nullopt;
    out += QStringView(code).mid(at, s.start - at);
    out += *value;
    at = s.start + s.length;
  }
  out += QStringView(code).mid(at);
  return out;
}

}  // namespace VQFeatureTokens
