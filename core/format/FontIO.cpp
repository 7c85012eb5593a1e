// Files and dictionary forms of the model, all through the document text, so that a dictionary
// holds exactly what a document would.
#include "core/format/DocumentFormat.h"
#include "core/format/OpenStep.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/FileUtils.h"

namespace {

QVariantMap mapFromText(const QByteArray& text) {
  QVariant v;
  vqformat::parseText(std::string_view(text.constData(), size_t(text.size())), v);
  return v.toMap();
}

QByteArray textFromMap(const QVariantMap& d) {
  vqformat::Out o;
  o.valueMultiLine(d);
  o.nl();
  return o.take();
}

}  // namespace

std::unique_ptr<VQFont> VQFont::initWithURL(const QString& path, platform::Error* error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    platform::Error e = platform::Error::withDescription(
        platform::kMorvaneDomain, 2,
        QStringLiteral("The file \u201C%1\u201D could not be opened: %2.").arg(QFileInfo(path).fileName(), file.errorString()));
    e.userInfo().insert(platform::kFilePathErrorKey, path);
    platform::setError(error, e);
    return nullptr;
  }
  // Mapping avoids a copy of the whole file; fall back to reading it when mapping is refused.
  const qint64 size = file.size();
  if (size > 0) {
    if (uchar* mapped = file.map(0, size)) {
      auto font = vqformat::readDocument(reinterpret_cast<const char*>(mapped), size_t(size), path, error);
      file.unmap(mapped);
      return font;
    }
  }
  const QByteArray bytes = file.readAll();
  return vqformat::readDocument(bytes.constData(), size_t(bytes.size()), path, error);
}

bool VQFont::saveToURL(const QString& path, platform::Error* error) const {
  return vqformat::writeFileSafely(path, vqformat::writeDocumentBytes(*this), error);
}

std::unique_ptr<VQFont> VQFont::initWithFontDict(const QVariantMap& fontDict, platform::Error* error) {
  const QByteArray text = textFromMap(fontDict);
  return vqformat::readDocument(text.constData(), size_t(text.size()), QString(), error);
}

QVariantMap VQFont::fontDict() const { return mapFromText(vqformat::writeDocumentBytes(*this)); }

std::unique_ptr<VQFont> VQFont::copy() const {
  const QByteArray text = vqformat::writeDocumentBytes(*this);
  return vqformat::readDocument(text.constData(), size_t(text.size()), QString(), nullptr);
}

QVariantMap VQGlyph::glyphDict() const { return mapFromText(vqformat::writeGlyph(*this)); }

std::unique_ptr<VQGlyph> VQGlyph::initWithGlyphDict(const QVariantMap& d, QString* error) {
  const QByteArray t = textFromMap(d);
  return vqformat::readGlyph(std::string_view(t.constData(), size_t(t.size())), error);
}

QVariantMap VQLayer::layerDict() const { return mapFromText(vqformat::writeLayer(*this)); }

std::unique_ptr<VQLayer> VQLayer::initWithLayerDict(const QVariantMap& d, QString* error) {
  const QByteArray t = textFromMap(d);
  return vqformat::readLayer(std::string_view(t.constData(), size_t(t.size())), error);
}

namespace vqformat {

bool writeFileSafely(const QString& path, const QByteArray& bytes, platform::Error* error) {
  // The platform's atomic write keeps the old file untouched until the new one is on disk; only the
  // error is ours, so that it names the document.
  platform::Error underlying;
  if (platform::FileUtils::writeFileAtomically(path, bytes, &underlying)) return true;
  QString reason = underlying.localizedFailureReason();
  if (reason.isEmpty()) {
    reason = underlying.localizedDescription();
    const int colon = reason.lastIndexOf(QStringLiteral(": "));
    if (colon >= 0) reason = reason.mid(colon + 2);
  }
  platform::Error e = platform::Error::withDescription(
      platform::kMorvaneDomain, 3,
      QStringLiteral("The file \u201C%1\u201D could not be saved: %2.").arg(QFileInfo(path).fileName(), reason));
  e.userInfo().insert(platform::kFilePathErrorKey, path);
  return platform::setError(error, e);
}

}  // namespace vqformat
