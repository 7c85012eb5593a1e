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

// The generator bundle of the program's tree: QuickLook/MorvaneQuickLook.qlgenerator in its bundle folder.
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

// The desktop runs the thumbnailer on any file of the type, hostile ones included: one run has a
// wall-clock limit, past which the process ends at once, non-zero, having written nothing. The
// limit is lifted when the finished picture starts to be written.
void armTimeLimit(double seconds);
void liftTimeLimit();

// Memory is bounded as well: the process's address space is limited to `megabytes` (setrlimit),
// and an allocation that fails past it ends the process at once, non-zero, with one line and no
// picture. False when the limit cannot be set.
bool limitMemory(qint64 megabytes);

// Writes bytes as a new file at path. A link or a folder in its place is refused, never followed;
// a file in its place is replaced by a new one, never written through. Nothing is left behind on
// failure.
bool writeNewFile(const QString& path, const QByteArray& bytes, QString* error);

struct OutputFile {
  QString path;
  bool pdf = false;
  int size = 256;  // the longer side, in pixels (PNG) or points (PDF)
};

// A request whose context is an image or a PDF page of the canvas's proportions; flushing writes
// the file (whole, with writeNewFile). written() tells whether a file was made.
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
