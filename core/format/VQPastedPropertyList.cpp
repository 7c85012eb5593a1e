#include "core/format/VQPastedPropertyList.h"

#include "core/format/OpenStep.h"

namespace VQPastedPropertyList {

QString write(const QVariant& value) {
  vqformat::Out out;
  out.valueMultiLine(value);
  return QString::fromUtf8(out.take());
}

bool read(const QString& text, QVariant& out, QString* error) {
  if (text.size() > kMaxCharacters) {
    if (error) *error = QStringLiteral("the text is too long");
    return false;
  }
  const QByteArray bytes = text.toUtf8();
  vqformat::Lexer lx(bytes.constData(), size_t(bytes.size()));
  size_t offset = 0;
  QVariant value;
  if (!vqformat::parseValue(lx, value, error, &offset, kMaxDepth)) return false;
  if (lx.next().kind != vqformat::Lexer::End) {
    if (error) *error = QStringLiteral("text after the value");
    return false;
  }
  out = value;
  return true;
}

}  // namespace VQPastedPropertyList
