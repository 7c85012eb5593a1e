// Files and dictionary forms of the model, all through the document text, so that a dictionary
// holds exactly what a document would.
#include "core/format/DocumentFormat.h"
#include "core/format/OpenStep.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/FileUtils.h"
#include "platform/Log.h"
#include "platform/PropertyList.h"

namespace {

// Turns written text back into a map. When the value itself does not parse, v stays unset and
// toMap() gives an empty map, so callers get no error from here.
QVariantMap mapFromText(const QByteArray& text) {
  QVariant v;
  vqformat::parseText(std::string_view(text.constData(), size_t(text.size())), v);
  return v.toMap();
}

// The multi-line form is the one a document uses at its outer level. Keys come out sorted, because
// a QVariantMap iterates in key order, and the text ends with a line feed.
QByteArray textFromMap(const QVariantMap& d) {
  vqformat::Out o;
  o.valueMultiLine(d);
  o.nl();
  return o.take();
}

}  // namespace

namespace {

// Each warning goes to the log, and is also appended to the caller's list when there is one.
// Appending keeps what earlier reads left in that list.
void logWarnings(const QStringList& warnings, QStringList* out) {
  for (const QString& w : warnings) platform::log(QStringLiteral("Morvane: %1").arg(w));
  if (out) *out += warnings;
}

// XML and binary property lists hold the same dictionary as the text form.
bool isPropertyListData(const char* data, size_t size) {
  // The binary signature has to stand at the very first byte, so it is tested before anything is
  // stripped. The XML forms may follow a byte-order mark and blanks, which are removed from the
  // view only, not from the data. Text starting with "{" or a comment matches none of them.
  std::string_view v(data, size);
  if (v.substr(0, 6) == "bplist") return true;
  if (v.substr(0, 3) == "\xEF\xBB\xBF") v.remove_prefix(3);
  while (!v.empty() && (v.front() == ' ' || v.front() == '\n' || v.front() == '\r' || v.front() == '\t')) v.remove_prefix(1);
  return v.substr(0, 5) == "<?xml" || v.substr(0, 9) == "<!DOCTYPE" || v.substr(0, 6) == "<plist";
}

// Both kinds of input end in readDocument, so a property list passes the same checks as document
// text. Null means failure, with the reason in error.
std::unique_ptr<VQFont> readBytes(const char* data, size_t size, const QString& path, platform::Error* error,
                                  QStringList* out) {
  QStringList warnings;
  if (isPropertyListData(data, size)) {
    platform::Error plistError;
    // fromRawData wraps the bytes without copying them, so data has to stay valid while the
    // property list is read; initWithURL keeps its mapping or buffer until this function has
    // returned.
    const QVariant root = platform::PropertyList::read(QByteArray::fromRawData(data, qsizetype(size)), nullptr, &plistError);
    // A property list may parse well and still hold an array or a plain value at its root.
    // plistError is then null, and the message says that it holds no font.
    if (root.typeId() != QMetaType::QVariantMap) {
      platform::Error e = platform::Error::withDescription(
          platform::kMorvaneDomain, 1,
          QStringLiteral("The file \u201C%1\u201D could not be read: %2.")
              .arg(QFileInfo(path).fileName(),
                   plistError.isNull() ? QStringLiteral("the property list holds no font") : plistError.localizedDescription()));
      e.userInfo().insert(platform::kFilePathErrorKey, path);
      platform::setError(error, e);
      return nullptr;
    }
    const QByteArray text = textFromMap(root.toMap());
    vqformat::ReadOptions options;
    options.warnings = &warnings;
    auto font = vqformat::readDocument(text.constData(), size_t(text.size()), path, error, options);
    // Warnings are passed on before the font is returned, also when reading failed and font is
    // null.
    logWarnings(warnings, out);
    return font;
  }
  vqformat::ReadOptions options;
  options.warnings = &warnings;
  auto font = vqformat::readDocument(data, size, path, error, options);
  logWarnings(warnings, out);
  return font;
}

}  // namespace

std::unique_ptr<VQFont> VQFont::initWithURL(const QString& path, platform::Error* error, QStringList* warnings) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    platform::Error e = platform::Error::withDescription(
        platform::kMorvaneDomain, 2,
        QStringLiteral("The file \u201C%1\u201D could not be opened: %2.").arg(QFileInfo(path).fileName(), file.errorString()));
    e.userInfo().insert(platform::kFilePathErrorKey, path);
    platform::setError(error, e);
    return nullptr;
  }
  // Images the document places by a relative path lie beside it.
  auto located = [&](std::unique_ptr<VQFont> font) {
    if (font) font->tempData().insert(QStringLiteral("DocumentFolder"), QFileInfo(path).absolutePath());
    return font;
  };
  // Mapping avoids a copy of the whole file; fall back to reading it when mapping is refused.
  const qint64 size = file.size();
  // An empty file cannot be mapped, so a size of 0 goes straight to readAll() below, and the
  // reader decides about the empty text.
  if (size > 0) {
    if (uchar* mapped = file.map(0, size)) {
      auto font = readBytes(reinterpret_cast<const char*>(mapped), size_t(size), path, error, warnings);
      // The mapping is released only after readBytes has returned, since the reader works directly
      // on the mapped bytes.
      file.unmap(mapped);
      return located(std::move(font));
    }
  }
  const QByteArray bytes = file.readAll();
  return located(readBytes(bytes.constData(), size_t(bytes.size()), path, error, warnings));
}

// The whole document is built in memory before the file is touched.
bool VQFont::saveToURL(const QString& path, platform::Error* error) const {
  return vqformat::writeFileSafely(path, vqformat::writeDocumentBytes(*this), error);
}

std::unique_ptr<VQFont> VQFont::initWithFontDict(const QVariantMap& fontDict, platform::Error* error) {
  const QByteArray text = textFromMap(fontDict);
  return vqformat::readDocument(text.constData(), size_t(text.size()), QString(), error);
}

QVariantMap VQFont::fontDict() const { return mapFromText(vqformat::writeDocumentBytes(*this)); }

// Copies by writing and reading again, so state that the document text does not carry is not taken
// over, apart from what is set below. The result is null when the text cannot be read.
std::unique_ptr<VQFont> VQFont::copy() const {
  const QByteArray text = vqformat::writeDocumentBytes(*this);
  auto c = vqformat::readDocument(text.constData(), size_t(text.size()), QString(), nullptr);
  // The copy looks its vezozu' classes up where this font does.
  if (c) c->vezozuInfo_ = vezozuInfo_;
  return c;
}

QVariantMap VQGlyph::glyphDict() const { return mapFromText(vqformat::writeGlyph(*this)); }

// The dictionary becomes text first, so it meets the same parser as a glyph record in a document.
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
  // The platform's specific reason is preferred. Without one, the description is cut after its
  // last ": ", so "Cannot write a: b: disk full" gives "disk full", and the final message does not
  // nest one full sentence in another.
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
