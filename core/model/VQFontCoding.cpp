/*
 * Wraps a font for keyed archives, with its dictionary form as the stored content. archivedFont
 * places a wrapper under the archive key and encodeWithCoder writes the dictionary; unarchivedFont
 * opens the data with the allowed class names, and initWithCoder rebuilds the font inside an empty
 * wrapper. Failure gives an empty byte array or null, with the error passed to the caller.
 */
#include "core/model/VQFontCoding.h"

#include "core/model/VQFont.h"

void VQFontCoding::encodeWithCoder(platform::KeyedArchiver& coder) const {
  if (font_) coder.encodeObject(QVariant(font_->fontDict()), QStringLiteral("fontDict"));
}

// The type is checked first because toMap() would turn another kind of value into an empty map.
// font_ is replaced only once the new font exists, so a failed read leaves the wrapper as it was.
bool VQFontCoding::initWithCoder(platform::KeyedUnarchiver& coder) {
  const QVariant dict = coder.decodeObjectForKey(QStringLiteral("fontDict"));
  if (dict.metaType().id() != QMetaType::QVariantMap) return false;
  std::unique_ptr<VQFont> f = VQFont::initWithFontDict(dict.toMap());
  if (!f) return false;
  font_ = std::move(f);
  return true;
}

QStringList VQFontCoding::allowedClasses() { return {QString::fromLatin1(kClassName)}; }

QByteArray VQFontCoding::archivedFont(const std::shared_ptr<VQFont>& font, platform::Error* error) {
  platform::KeyedArchiver coder;
  coder.encodeObject(std::make_shared<VQFontCoding>(font), QString::fromLatin1(kArchiveKey));
  coder.finishEncoding();
  if (coder.hasError()) {
    platform::setError(error, coder.error());
    return {};
  }
  return coder.encodedData();
}

std::shared_ptr<VQFont> VQFontCoding::unarchivedFont(const QByteArray& data, platform::Error* error) {
  platform::Error e;
  auto coder = platform::KeyedUnarchiver::open(data, allowedClasses(), &e);
  if (!coder) {
    platform::setError(error, e);
    return nullptr;
  }
  coder->setClass(QString::fromLatin1(kClassName), [] { return std::make_shared<VQFontCoding>(); });
  auto coding = coder->decodeObjectOfClass<VQFontCoding>(QString::fromLatin1(kArchiveKey));
  // Checked before the null test below, so that the coder's own error is reported rather than the
  // general one.
  if (coder->hasError()) {
    platform::setError(error, coder->error());
    return nullptr;
  }
  if (!coding || !coding->font()) {
    platform::setError(error, QString::fromLatin1(platform::kKeyedArchiveErrorDomain), platform::kKeyedArchiveMalformed,
                       QStringLiteral("The archive holds no font under the key \u201CFont\u201D."));
    return nullptr;
  }
  return coding->font();
}
