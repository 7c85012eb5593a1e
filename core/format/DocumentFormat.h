#pragma once
// The native document: writing a font as text in the documented line layout, and reading it back
// into the model. Reading walks the text once and builds the model objects directly; only user
// data, custom-parameter values and entries this version does not know become property-list values.
#include "core/model/VQModel.h"

#include <QByteArray>
#include <QStringList>
#include <memory>
#include <string>

namespace vqformat {

// The whole document.
QByteArray writeDocumentBytes(const VQFont& font);
// The same without the vezozu's layers: what work on names, codes and features needs, cheap to
// take on the main thread for a worker that must not touch the live font.
QByteArray writeDocumentBytes(const VQFont& font, bool withLayers);
std::string writeDocument(const VQFont& font);  // the same text as a standard string
// Null with *error filled (naming `fileName` and the line) when the text is not a readable document.
std::unique_ptr<VQFont> readDocument(const char* data, size_t size, const QString& fileName, platform::Error* error);
// The glyph list of a large document is read on several threads; the font and any error are the
// same as when read in one.
struct ReadOptions {
  int threads = 0;                      // 0: one per processor, at most 8; 1: this thread only
  size_t minParallelBytes = 1 << 20;    // smaller documents are read in this thread
  size_t chunkBytes = 256 << 10;        // glyph records are handed out in runs of about this size
  // Records the reader mends or passes over instead of refusing the whole document (a second glyph
  // of one name, an anchor without a name...) are described here, each naming its line.
  QStringList* warnings = nullptr;
};
std::unique_ptr<VQFont> readDocument(const char* data, size_t size, const QString& fileName, platform::Error* error,
                                     const ReadOptions& options);

// Single records in the same text form, for the dictionary forms and the clipboard.
QByteArray writeGlyph(const VQGlyph& glyph);
QByteArray writeLayer(const VQLayer& layer);
std::unique_ptr<VQGlyph> readGlyph(std::string_view text, QString* error = nullptr);
std::unique_ptr<VQLayer> readLayer(std::string_view text, QString* error = nullptr);

// Writes `bytes` to `path` through a temporary file in the same folder and a rename, so that the
// file is either the old one or the complete new one, whatever happens during the write.
bool writeFileSafely(const QString& path, const QByteArray& bytes, platform::Error* error);

}  // namespace vqformat
