// The web-font writer: post names and name-table reduction on the finished font, then the plain
// copy, WOFF and WOFF2 (Debian's tools through our shims) and EOT (our own writer).
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QStringDecoder>

#include "core/model/VQModel.h"
#include "fonttools/sfnt/TTFont.h"
#include "fonttools/tables/name/name.h"
#include "fonttools/tables/post/post.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "plugins/webfont/MorvaneFileFormatWebfont.h"
#include "plugins/webfont/eot/VQEOTWriter.h"

namespace {

QString tr(const char* text) { return QCoreApplication::translate("MorvaneFileFormatWebfont", text); }

bool option(const QVariantMap& options, const char* key) { return options.value(QLatin1String(key)).toBool(); }

bool sameFile(const QString& a, const QString& b) {
  const QFileInfo fa(a), fb(b);
  if (fa.exists() && fb.exists()) return fa.canonicalFilePath() == fb.canonicalFilePath();
  return fa.absoluteFilePath() == fb.absoluteFilePath();
}

// Removes a file beside the font before a tool writes it anew; never the source font of the step.
bool removeExisting(const QString& path, const QString& source, platform::Error* error) {
  if (!QFileInfo::exists(path) || sameFile(path, source)) return true;
  if (QFile::remove(path)) return true;
  return platform::setError(error, platform::kCocoaErrorDomain, 513,
                            tr("The file \u201C%1\u201D could not be replaced.").arg(QFileInfo(path).fileName()));
}

// Copies a file into the destination folder under its own name. The copy is written beside the
// target and renamed over it when complete: a kill or a failure leaves the earlier file whole.
bool copyInto(const QString& file, const QString& destination, platform::Error* error) {
  const QString target = QDir(destination).filePath(QFileInfo(file).fileName());
  if (sameFile(target, file)) return true;
  QFile source(file);
  QSaveFile out(target);
  out.setDirectWriteFallback(false);
  if (source.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly)) {
    bool copied = true;
    while (copied && !source.atEnd()) {
      const QByteArray chunk = source.read(1 << 20);
      copied = source.error() == QFileDevice::NoError && out.write(chunk) == chunk.size();
    }
    if (copied && source.error() == QFileDevice::NoError && out.commit()) return true;
  }
  out.cancelWriting();
  const QString why = source.error() != QFileDevice::NoError ? source.errorString() : out.errorString();
  return platform::setError(error, platform::kCocoaErrorDomain, 640,
                            tr("The font could not be copied to \u201C%1\u201D: %2").arg(target, why));
}

// The name-table reduction of "Webfont Only", per record: keep, empty text, ".", or remove.
enum class NameAction { Keep, Dot, Empty, Remove };
NameAction webfontOnlyAction(int platformID, int nameID) {
  if (platformID == 1) return nameID == 6 ? NameAction::Dot : NameAction::Remove;
  if (platformID != 3) return NameAction::Remove;
  switch (nameID) {
    case 1:
    case 4:
    case 6:
      return NameAction::Dot;
    case 2:
    case 3:
      return NameAction::Empty;
    case 16:
    case 17:
    case 21:
    case 22:
      return NameAction::Remove;
    default:
      return NameAction::Keep;
  }
}

}  // namespace

bool MorvaneFileFormatWebfont::postProcessFont(const QString& fontPath, const QUrl& destination, VQInstance* instance,
                                               platform::Error* error) {
  auto& defaults = platform::UserDefaults::standard();
  QVariantMap options;
  for (const char* key : {"Remove post names for webfonts", "Webfont Only"}) {
    const QVariant value = instance ? instance->customValueForKey(QLatin1String(key)) : QVariant();
    options.insert(QLatin1String(key), value.isValid() ? value.toBool() : false);
  }
  for (const char* key : {"WebfontPluginSaveAsWOFF", "WebfontPluginSaveAsWOFF2", "WebfontPluginSaveAsEOT"})
    options.insert(QLatin1String(key), defaults.boolForKey(QLatin1String(key)));
  return writeWebFonts(fontPath, destination.toLocalFile(), options, error);
}

bool MorvaneFileFormatWebfont::writeWebFonts(const QString& fontPath, const QString& destination,
                                             const QVariantMap& options, platform::Error* error) {
  std::unique_ptr<fonttools::TTFont> font;
  auto open = [&]() -> fonttools::TTFont* {
    if (!font) font = fonttools::TTFont::initWithPath(fontPath, error);
    return font.get();
  };
  if (option(options, "Remove post names for webfonts")) {
    if (!open()) return false;
    if (auto* post = font->table<fonttools::table__p_o_s_t>("post")) post->setFormatType(0x30000);
  }
  if (option(options, "Webfont Only")) {
    if (!open()) return false;
    if (auto* name = font->table<fonttools::table__n_a_m_e>("name")) {
      auto& records = name->names();
      std::vector<std::unique_ptr<fonttools::TTNameRecord>> kept;
      for (auto& record : records) {
        switch (webfontOnlyAction(record->platformID(), record->nameID())) {
          case NameAction::Keep:
            break;
          case NameAction::Dot:
            record->setString(QStringLiteral("."));
            break;
          case NameAction::Empty:
            record->setString(QString());
            break;
          case NameAction::Remove:
            continue;
        }
        kept.push_back(std::move(record));
      }
      name->setNames(std::move(kept));
    }
  }
  if (font && !font->saveFont(fontPath, error)) return false;

  if (option(options, "WebfontPluginSaveAsPlain") && QFileInfo::exists(fontPath) &&
      !copyInto(fontPath, destination, error))
    return false;

  QStringList written;
  struct Step {
    const char* key;
    QString (MorvaneFileFormatWebfont::*compress)(const QString&, const QString&, platform::Error*);
  };
  for (const Step& step : {Step{"WebfontPluginSaveAsWOFF", &MorvaneFileFormatWebfont::compressWoff},
                           Step{"WebfontPluginSaveAsWOFF2", &MorvaneFileFormatWebfont::compressWoff2},
                           Step{"WebfontPluginSaveAsEOT", &MorvaneFileFormatWebfont::compressEOT}}) {
    if (!option(options, step.key)) continue;
    const QString path = (this->*step.compress)(fontPath, destination, error);
    if (path.isEmpty()) return false;
    written << path;
  }
  // Observers read the list while the notification is delivered.
  platform::NotificationCenter::defaultCenter().post(QStringLiteral("VQInstanceWasExported"), &written);
  return true;
}

QString MorvaneFileFormatWebfont::compressWoff(const QString& fontPath, const QString& destination,
                                               platform::Error* error) {
  return compressWithTool(fontPath, destination, QStringLiteral("sfnt2woff"), QStringLiteral("woff"),
                          QStringLiteral("WOFF"), error);
}

QString MorvaneFileFormatWebfont::compressWoff2(const QString& fontPath, const QString& destination,
                                                platform::Error* error) {
  return compressWithTool(fontPath, destination, QStringLiteral("woff2_compress"), QStringLiteral("woff2"),
                          QStringLiteral("WOFF2"), error);
}

QString MorvaneFileFormatWebfont::compressWithTool(const QString& fontPath, const QString& destination,
                                                   const QString& tool, const QString& extension,
                                                   const QString& formatName, platform::Error* error) {
  QFileInfo font(fontPath);
  // The tool writes beside its input. A font that lies in the destination folder is handed to the
  // tool as a copy in a private folder, so that no earlier file there is removed before the new
  // one is complete.
  QTemporaryDir ownFolder;
  const bool inDestination = sameFile(font.absolutePath(), destination);
  if (inDestination) {
    const QString copy = ownFolder.isValid() ? ownFolder.filePath(font.fileName()) : QString();
    if (copy.isEmpty() || !QFile::copy(fontPath, copy)) {
      platform::setError(error, platform::kMorvaneDomain, 1, tr("Problem compressing to %1").arg(formatName),
                         tr("The font could not be copied to a temporary folder."));
      return {};
    }
    font = QFileInfo(copy);
  }
  const QString output = font.absoluteDir().filePath(font.completeBaseName() + QLatin1Char('.') + extension);
  if (!removeExisting(output, font.absoluteFilePath(), error)) return {};
  const QString program = pathForTool(tool);
  const QString problem = tr("Problem compressing to %1").arg(formatName);
  if (program.isEmpty()) {
    platform::setError(error, platform::kMorvaneDomain, 1, problem,
                       tr("The tool \u201C%1\u201D was not found.").arg(tool));
    return {};
  }
  // The tool writes its result beside the font, under the output path.
  const VQToolRun run = runTool(program, {font.absoluteFilePath()}, QString());
  if (!run.started || run.crashed || run.exitStatus != 0 || !QFileInfo(output).isFile()) {
    QString why = run.output.trimmed();
    if (why.isEmpty())
      why = !run.started ? tr("The tool \u201C%1\u201D could not be started.").arg(tool)
                         : tr("The tool \u201C%1\u201D ended with status %2 and wrote no file.").arg(tool).arg(run.exitStatus);
    platform::setError(error, platform::kMorvaneDomain, 1, problem, why);
    return {};
  }
  if (!copyInto(output, destination, error)) return {};
  return inDestination ? QDir(destination).filePath(QFileInfo(output).fileName()) : output;
}

QString MorvaneFileFormatWebfont::compressEOT(const QString& fontPath, const QString& destination,
                                              platform::Error* error) {
  const QFileInfo font(fontPath);
  const QString name = font.completeBaseName() + QStringLiteral(".eot");
  const QString output = font.absoluteDir().filePath(name);
  // The writer makes the file beside the target and renames it over an earlier one when complete.
  const QString target = QDir(destination).filePath(name);
  if (!sameFile(output, target) && !removeExisting(output, fontPath, error)) return {};
  std::string why;
  if (!writeEOT(QFile::encodeName(font.absoluteFilePath()).constData(), QFile::encodeName(target).constData(), &why)) {
    platform::setError(error, platform::kMorvaneDomain, 1, tr("Problem compressing to EOT"), QString::fromStdString(why));
    return {};
  }
  // The file is written straight into the destination: that is where it exists.
  return target;
}

VQToolRun MorvaneFileFormatWebfont::runTool(const QString& executable, const QStringList& arguments,
                                            const QString& currentDirectory) {
  VQToolRun run;
  QProcess process;
  process.setProgram(executable);
  process.setArguments(arguments);
  if (!currentDirectory.isEmpty()) process.setWorkingDirectory(currentDirectory);
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start();
  if (!process.waitForStarted()) {
    run.output = process.errorString();
    return run;
  }
  run.started = true;
  process.closeWriteChannel();
  process.waitForFinished(-1);
  const QByteArray data = process.readAll();
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  run.output = utf8.decode(data);
  if (utf8.hasError()) run.output = QString::fromLatin1(data);
  run.crashed = process.exitStatus() != QProcess::NormalExit;
  run.exitStatus = process.exitCode();
  return run;
}

QString MorvaneFileFormatWebfont::callCommand(const QString& executable, const QStringList& arguments,
                                              const QString& currentDirectory) {
  if (executable.isEmpty()) return {};
  return runTool(executable, arguments, currentDirectory).output;
}

bool MorvaneFileFormatWebfont::buildCSS(const QString&, const QString&, platform::Error*) { return true; }
