#pragma once
// morvane-thumbnailer's parts: loading the generator bundle as the file-preview service does
// (information list, factory, interface table), and requests that draw into a PNG image or a PDF
// page and write it when the generator hands the context back.
#include "quicklook/thumbnailer/QLService.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

class QLibrary;

namespace qlhost {

// The generator bundle beside the program: <bin>/../QuickLook/MorvaneQuickLook.qlgenerator.
QString defaultGeneratorPath();

class Generator {
 public:
  Generator();
  ~Generator();
  // Reads the bundle's information list, finds the factory for the generator type, makes an
  // instance and asks it for the callbacks interface.
  bool load(const QString& bundlePath, QString* error);
  QLGeneratorInterfaceStruct** interface() const { return interface_; }

 private:
  std::unique_ptr<QLibrary> library_;
  QLGeneratorInterfaceStruct** interface_ = nullptr;
};

struct OutputFile {
  QString path;
  bool pdf = false;
  int size = 256;  // the longer side, in pixels (PNG) or points (PDF)
};

// A request whose context is an image or a PDF page of the canvas's proportions; flushing writes
// the file (atomically). written() tells whether a file was made.
template <typename Base>
class FileRequest : public Base {
 public:
  explicit FileRequest(OutputFile target) : target_(std::move(target)) {}
  QLContext* createContext(QSizeF size, bool isBitmap) override;
  void flushContext(QLContext* context) override;
  bool flushed() const { return flushed_; }
  bool written() const { return written_; }
  const QString& writeError() const { return writeError_; }

 private:
  OutputFile target_;
  bool flushed_ = false, written_ = false;
  QString writeError_;
};

using ThumbnailFileRequest = FileRequest<QLThumbnailRequest>;
using PreviewFileRequest = FileRequest<QLPreviewRequest>;

}  // namespace qlhost
