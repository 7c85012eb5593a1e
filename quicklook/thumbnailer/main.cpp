// morvane-thumbnailer [-s SIZE] [--preview] [--time-limit SECONDS] [--memory-limit MB]
//                     [--document-limit MB] INPUT OUTPUT
// Loads the generator plug-in as the file-preview service would and asks it for a thumbnail (or
// a preview) of a .morvane document; writes a PNG, or a PDF when OUTPUT ends in ".pdf". Exits 0
// when a file was written; otherwise writes nothing, logs one line and exits 1 (2 for bad usage).
// A run that takes longer than the time limit (5 seconds unless given) ends there, with 1; so does
// one that needs more address space than the memory limit (512 MB unless given). A document
// larger than the document limit (256 MB unless given) is not read.
#include "platform/Log.h"
#include "quicklook/thumbnailer/Thumbnailer.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QUrl>
#include <cstdio>

namespace {

QStringList gMessages;

void collect(const QString& line) {
  for (const QString& l : line.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) gMessages << l.trimmed();
}

void qtMessage(QtMsgType, const QMessageLogContext&, const QString& msg) { collect(msg); }

void logLine(const QString& line) {
  QByteArray bytes = (QStringLiteral("morvane-thumbnailer: ") + line).toUtf8();
  bytes.append('\n');
  std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
}

int usage() {
  logLine(QStringLiteral("usage: morvane-thumbnailer [-s SIZE] [--preview] [--time-limit SECONDS] "
                         "[--memory-limit MB] [--document-limit MB] INPUT OUTPUT"));
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  qInstallMessageHandler(qtMessage);
  platform::setLogHandler(collect);

  const QStringList args = app.arguments().mid(1);
  bool preview = false;
  int size = 0;
  double timeLimit = 5;
  qint64 memoryLimit = 512, documentLimit = 256;  // megabytes
  QStringList files;
  for (int i = 0; i < args.size(); ++i) {
    const QString& a = args[i];
    if (a == QLatin1String("--preview")) {
      preview = true;
    } else if (a == QLatin1String("-s") || a == QLatin1String("--size")) {
      bool ok = false;
      if (i + 1 < args.size()) size = args[++i].toInt(&ok);
      if (!ok || size <= 0 || size > 16384) return usage();
    } else if (a == QLatin1String("--time-limit")) {
      bool ok = false;
      if (i + 1 < args.size()) timeLimit = args[++i].toDouble(&ok);
      if (!ok || !(timeLimit > 0) || timeLimit > 3600) return usage();
    } else if (a == QLatin1String("--memory-limit") || a == QLatin1String("--document-limit")) {
      bool ok = false;
      const qint64 value = i + 1 < args.size() ? args[++i].toLongLong(&ok) : 0;
      if (!ok || value <= 0 || value > (qint64(1) << 24)) return usage();
      (a == QLatin1String("--memory-limit") ? memoryLimit : documentLimit) = value;
    } else if (a.startsWith(QLatin1Char('-')) && a.size() > 1) {
      return usage();
    } else {
      files << a;
    }
  }
  if (files.size() != 2) return usage();
  QString input = files[0];
  if (input.startsWith(QLatin1String("file:"))) input = QUrl(input).toLocalFile();
  qlhost::OutputFile target;
  target.path = files[1];
  target.pdf = target.path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive);
  target.size = size > 0 ? size : (preview ? 1024 : 256);

  // One line for a failure, with whatever the generator logged folded into it.
  auto fail = [&](const QString& why) {
    QString line = QStringLiteral("no %1 for %2: %3").arg(preview ? "preview" : "thumbnail", input, why);
    if (!gMessages.isEmpty()) line += QStringLiteral(" (") + gMessages.join(QStringLiteral("; ")) + QLatin1Char(')');
    logLine(line);
    return 1;
  };

  qlhost::armTimeLimit(timeLimit);
  if (!qlhost::limitMemory(memoryLimit)) return fail(QStringLiteral("the memory limit cannot be set"));
  qlhost::Generator generator;
  QString error;
  if (!generator.load(qlhost::defaultGeneratorPath(), &error)) return fail(error);
  const QFileInfo document(input);
  if (!document.isFile()) return fail(QStringLiteral("not a readable file"));
  if (document.size() > (documentLimit << 20))
    return fail(QStringLiteral("the document is larger than %1 MB").arg(documentLimit));

  QLURLRef url = QLURLCreateWithPath(QFile::encodeName(input).constData());
  auto* iface = *generator.interface();
  bool flushed, written;
  QString writeError;
  if (preview) {
    qlhost::PreviewFileRequest request(target);
    iface->GeneratePreviewForURL(generator.interface(), &request, url, "com.kestrova.morvane", nullptr);
    flushed = request.flushed();
    written = request.written();
    writeError = request.writeError();
  } else {
    qlhost::ThumbnailFileRequest request(target);
    iface->GenerateThumbnailForURL(generator.interface(), &request, url, "com.kestrova.morvane", nullptr,
                                   QLSize{double(target.size), double(target.size)});
    flushed = request.flushed();
    written = request.written();
    writeError = request.writeError();
  }
  QLURLRelease(url);
  if (!flushed) return fail(QStringLiteral("the document gave nothing to draw"));
  if (!written) return fail(QStringLiteral("cannot write %1: %2").arg(target.path, writeError));
  for (const QString& m : gMessages) logLine(m);
  return 0;
}
