/*
 * Archives a font as its dictionary under "fontDict" and rebuilds it from there.
 */
#include "app/document/VQFontCoding.h"

#include "core/model/VQFont.h"

void VQFontCoding::encodeWithCoder(platform::KeyedArchiver& coder) const {
  if (font_) coder.encodeObject(QVariant(font_->fontDict()), QStringLiteral("fontDict"));
}

bool VQFontCoding::initWithCoder(platform::KeyedUnarchiver& coder) {
  const QVariant dict = coder.decodeObjectForKey(QStringLiteral("fontDict"));
  // A missing or wrongly typed entry fails here; font_ changes only once a whole new font exists.
  if (dict.metaType().id() != QMetaType::QVariantMap) return false;
  std::unique_ptr<VQFont> f = VQFont::initWithFontDict(dict.toMap());
  if (!f) return false;
  font_ = std::move(f);
  return true;
}

QByteArray VQFontCoding::archivedFont(const std::shared_ptr<VQFont>& font, platform::Error* error) {
  platform::KeyedArchiver coder;
  coder.encodeObject(std::make_shared<VQFontCoding>(font), QStringLiteral("Font"));
  coder.finishEncoding();
  // On failure the returned bytes are empty and the archiver's error goes to the caller.
  if (coder.hasError()) {
    platform::setError(error, coder.error());
    return {};
  }
  return coder.encodedData();
}
