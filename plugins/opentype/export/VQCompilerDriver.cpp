// The CFF compiler's run: its argument list, the outside programs, its messages, and the command
// file that repeats the call.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStringDecoder>

#include "core/model/VQModel.h"
#include "platform/Log.h"
#include "plugins/opentype/export/VQExportInstanceOperation.h"
#include "plugins/opentype/t1source/VQExternalTools.h"

namespace {

const QString kMakeOTF = QStringLiteral("makeotfMorvane");
const QString kMergeFonts = QStringLiteral("mergeFonts");

// Options of the compiler that a document may add through "makeOTF Argument". Options that name
// files (sources, output, CMaps) are the export's own and are never taken from a document.
enum class ValueKind { None, Integer, OptionalInteger, Text };
const QHash<QString, ValueKind>& acceptedCompilerOptions() {
  static const QHash<QString, ValueKind> options = {
      {"-b", ValueKind::None},           {"-i", ValueKind::None},          {"-fs", ValueKind::None},
      {"-r", ValueKind::None},           {"-ga", ValueKind::None},         {"-nga", ValueKind::None},
      {"-gs", ValueKind::None},          {"-S", ValueKind::None},          {"-nS", ValueKind::None},
      {"-addn", ValueKind::None},        {"-serif", ValueKind::None},      {"-sans", ValueKind::None},
      {"-dbl", ValueKind::None},         {"-dcs", ValueKind::None},        {"-oldNameID4", ValueKind::None},
      {"-shw", ValueKind::None},         {"-stubCmap4", ValueKind::None},  {"-swo", ValueKind::None},
      {"-omitMacNames", ValueKind::None}, {"-overrideMenuNames", ValueKind::None}, {"-skco", ValueKind::None},
      {"-V", ValueKind::None},           {"-osbOn", ValueKind::Integer},   {"-osbOff", ValueKind::Integer},
      {"-osv", ValueKind::Integer},      {"-cs", ValueKind::Integer},      {"-cl", ValueKind::Integer},
      {"-adds", ValueKind::OptionalInteger}, {"-lic", ValueKind::Text},
  };
  return options;
}

bool isInteger(const QString& s) {
  static const QRegularExpression re(QStringLiteral("^-?[0-9]{1,6}$"));
  return re.match(s).hasMatch();
}

// Checks the entries taken from "makeOTF Argument" as the compiler would read them. Answers the
// first entry it refuses, or a null string.
QString refusedCompilerEntry(const QStringList& entries) {
  const auto& options = acceptedCompilerOptions();
  for (qsizetype i = 0; i < entries.size(); ++i) {
    auto it = options.constFind(entries[i]);
    if (it == options.cend()) return entries[i];
    switch (*it) {
      case ValueKind::None:
        break;
      case ValueKind::Integer:
        if (i + 1 >= entries.size() || !isInteger(entries[i + 1])) return entries[i];
        ++i;
        break;
      case ValueKind::OptionalInteger:
        if (i + 1 < entries.size() && isInteger(entries[i + 1])) ++i;
        break;
      case ValueKind::Text:
        if (i + 1 >= entries.size() || entries[i + 1].startsWith(u'-')) return entries[i];
        ++i;
        break;
    }
  }
  return {};
}

QString decodeOutput(const QByteArray& data) {
  QStringDecoder utf8(QStringDecoder::Utf8);
  QString text = utf8.decode(data);
  if (!data.isEmpty() && (text.isEmpty() || utf8.hasError())) text = QString::fromLatin1(data);
  return text;
}

bool customBool(const VQCustomParameterList* o, const QString& key, bool* found) {
  if (!o || !o->customParameterForKey(key)) return false;
  *found = true;
  return o->customBoolValueForKey(key);
}

}  // namespace

QString shellQuote(const QString& argument) {
  QString q = argument;
  q.replace(u'\'', QStringLiteral("'\\''"));
  return u'\'' + q + u'\'';
}

QString cleanMakeOTFErrormessage(const QString& output, QVariantList* errorDescriptors, const QString& path) {
  QStringList kept;
  static const QRegularExpression glyphRe(QStringLiteral("glyph <([^>]+)>|glyph '([^']+)'|glyph \"([^\"]+)\""));
  for (QString line : output.split(u'\n')) {
    line = line.trimmed();
    if (line.isEmpty()) continue;
    // Warnings and notes are the compiler's advice, not failures.
    if (line.contains(QLatin1String("[WARNING]")) || line.contains(QLatin1String("[NOTE]")) ||
        line.startsWith(QLatin1String("WARNING")) || line.startsWith(QLatin1String("NOTE")))
      continue;
    if (!path.isEmpty()) line.replace(path, QString());
    kept << line;
    if (errorDescriptors && errorDescriptors->isEmpty()) {
      QRegularExpressionMatch m = glyphRe.match(line);
      if (m.hasMatch()) {
        QString name = m.captured(1);
        if (name.isEmpty()) name = m.captured(2);
        if (name.isEmpty()) name = m.captured(3);
        errorDescriptors->append(QVariantMap{{"GlyphError", name}});
      }
    }
  }
  return kept.join(u'\n');
}

QStringList VQExportInstanceOperation::makeOTFArguments(platform::Error* error) const {
  QStringList a;
  const bool italic = instance_ && instance_->isItalic();
  const bool bold = instance_ && instance_->isBold();
  auto styleFlags = [&] {
    if (!italic && !bold) a << QStringLiteral("-osbOn") << QStringLiteral("6");
    if (italic) a << QStringLiteral("-i");
    if (bold) a << QStringLiteral("-b");
  };
  if (cidKeyed_) {
    a << QStringLiteral("-f") << QStringLiteral("cidfont.ps") << QStringLiteral("-cs") << QStringLiteral("1")
      << QStringLiteral("-mf") << QStringLiteral("FontMenuNameDB") << QStringLiteral("-ff")
      << QStringLiteral("features.fea") << QStringLiteral("-o") << QStringLiteral("../") + destFileName_;
    const QString ros = CIDShortRescoureName();
    const QString resource =
        ros.isEmpty() || resourcesFolder().isEmpty() ? QString() : QDir(resourcesFolder()).filePath(QStringLiteral("cmap") + ros + QStringLiteral(".txt"));
    if (!resource.isEmpty() && QFileInfo::exists(resource)) {
      a << QStringLiteral("-ch") << resource;
    } else if (ros == QLatin1String("Adobe-Identity")) {
      a << QStringLiteral("-ch") << QStringLiteral("cmap");
    } else {
      platform::setError(error, platform::kMorvaneErrorDomain, 125,
                         QCoreApplication::translate("Export", "No cmap resources found for ROS: %1")
                             .arg(font_ ? font_->customValueForKey(QStringLiteral("ROS")).toString() : QString()));
      return {};
    }
    styleFlags();
    a << QStringLiteral("-fs");
    if (saveTTF_) a << QStringLiteral("-ga");
    a << QStringLiteral("-gf") << QStringLiteral("GlyphOrderAndAliasDB") << QStringLiteral("-ga") << QStringLiteral("-r");
    if (!useSubroutines_) a << QStringLiteral("-nS");
    return a;
  }

  a << QStringLiteral("-f") << QStringLiteral("font.pfa") << QStringLiteral("-mf") << QStringLiteral("FontMenuNameDB")
    << QStringLiteral("-ff") << QStringLiteral("features.fea") << QStringLiteral("-overrideMenuNames")
    << QStringLiteral("-o") << (saveTTF_ ? QStringLiteral("font.otf") : QStringLiteral("../") + destFileName_);
  styleFlags();
  // A setting of the font, replaced by the instance's when the instance has one.
  auto setting = [&](const QStringList& names) {
    bool value = false;
    for (const QString& n : names) {
      bool found = false;
      bool v = customBool(font_.get(), n, &found);
      if (found) {
        value = v;
        break;
      }
    }
    for (const QString& n : names) {
      bool found = false;
      bool v = customBool(instance_, n, &found);
      if (found) {
        value = v;
        break;
      }
    }
    return value;
  };
  if (setting({QStringLiteral("Use Typo Metrics")})) a << QStringLiteral("-osbOn") << QStringLiteral("7");
  if (setting({QStringLiteral("Has WWS Names")})) a << QStringLiteral("-osbOn") << QStringLiteral("8");
  if (!saveTTF_ && setting({QStringLiteral("Add missing symbol vezozu"), QStringLiteral("add missing symbol vezozu")}))
    a << QStringLiteral("-adds");
  QStringList extra;
  if (font_) {
    for (const auto& p : font_->customParameters()) {
      if (p->disabled() || p->name() != QLatin1String("makeOTF Argument")) continue;
      const QString value = p->customValue().toString();
      const qsizetype semicolon = value.indexOf(u';');
      if (semicolon < 0) {
        extra << value;
        continue;
      }
      const QString before = value.left(semicolon), after = value.mid(semicolon + 1);
      if (!before.isEmpty()) extra << before;
      if (!after.isEmpty()) extra << after;
    }
  }
  // A document may tune the compiler but not redirect its files or pass options it does not know.
  const QString refused = refusedCompilerEntry(extra);
  if (!refused.isNull()) {
    platform::setError(
        error, platform::kMorvaneErrorDomain, 126,
        QCoreApplication::translate("Export", "The custom parameter \u201CmakeOTF Argument\u201D holds \u201C%1\u201D, "
                                              "which the export does not pass to the compiler.")
            .arg(refused),
        QCoreApplication::translate("Export", "Only the compiler's style and table options are accepted, each with its "
                                              "value where it takes one (\u201C-osbOn;7\u201D). Options that name files "
                                              "are set by the export itself."));
    return {};
  }
  a << extra;
  a << QStringLiteral("-fs");
  if (saveTTF_) a << QStringLiteral("-ga");
  a << QStringLiteral("-gf") << QStringLiteral("GlyphOrderAndAliasDB") << QStringLiteral("-r");
  if (!useSubroutines_) a << QStringLiteral("-nS");
  return a;
}

QStringList VQExportInstanceOperation::runMakeOTFError(platform::Error* error) {
  OTFPathDest_ = saveTTF_ ? makeOTFFolderPath_ + QStringLiteral("font.otf") : exportFolderPath_ + destFileName_;
  // An old output must never pass for a new one.
  if (QFileInfo::exists(OTFPathDest_)) QFile::remove(OTFPathDest_);
  compilerOutput_.clear();

  if (cidKeyed_) {
    QFile info(makeOTFFolderPath_ + QStringLiteral("cidfontinfo"));
    if (info.open(QIODevice::WriteOnly | QIODevice::Truncate)) info.write(cidFontInfo().toUtf8());
    info.close();
    const QString merge = VQExternalTools::pathForTool(kMergeFonts);
    VQCommandResult r;
    if (merge.isEmpty())
      r.failure = QCoreApplication::translate("Export", "The tool \u201C%1\u201D was not found in %2.")
                      .arg(kMergeFonts, VQExternalTools::toolsFolder());
    else
      r = callCommand(merge, {QStringLiteral("-cid"), QStringLiteral("cidfontinfo"),
                                            QStringLiteral("cidfont.ps"), QStringLiteral("font.pfa")},
                                    makeOTFFolderPath_);
    if (isCancelled()) return {};
    if (!r.started || r.crashed || r.exitStatus != 0) {
      platform::setError(error, platform::kCocoaErrorDomain, 11, QStringLiteral("MakeOTF error"),
                         r.started ? r.output.trimmed().left(1000) : r.failure);
      return {};
    }
  }
  const QStringList arguments = makeOTFArguments(error);
  if (arguments.isEmpty()) return {};

  const QString compiler = VQExternalTools::pathForTool(kMakeOTF);
  VQCommandResult r;
  if (compiler.isEmpty())
    r.failure = QCoreApplication::translate("Export", "The compiler \u201C%1\u201D was not found in %2.")
                    .arg(kMakeOTF, VQExternalTools::toolsFolder());
  else
    r = callCommand(compiler, arguments, makeOTFFolderPath_);
  compilerOutput_ = r.output;
  if (isCancelled()) return arguments;

  // A tool that did not run or that failed is never a success, even when quiet; otherwise only
  // messages other than warnings and notes are errors.
  const bool failed = !r.started || r.crashed || r.exitStatus != 0;
  if (quiet_ && !failed) return arguments;
  QVariantList descriptors;
  QString message = cleanMakeOTFErrormessage(r.output, &descriptors, makeOTFFolderPath_);
  if (failed && message.isEmpty()) {
    if (!r.started)
      message = r.failure;
    else if (r.crashed)
      message = QCoreApplication::translate("Export", "The compiler crashed.");
    else
      message = r.output.trimmed().isEmpty()
                    ? QCoreApplication::translate("Export", "The compiler ended with status %1.").arg(r.exitStatus)
                    : r.output.trimmed();
  }
  if (message.size() > 1000) message.truncate(1000);
  if (error && !message.isEmpty()) {
    platform::Error e(platform::kCocoaErrorDomain, 11);
    e.setLocalizedDescription(QStringLiteral("MakeOTF error"));
    e.setLocalizedRecoverySuggestion(message);
    e.userInfo().insert(QStringLiteral("NSHelpAnchor"), QStringLiteral("ExportErrors"));
    if (auto d = delegate_.lock(); d && d->respondsToSelector("attemptRecoveryFromError:optionIndex:")) {
      e.setRecoveryAttempter(d);
      e.setLocalizedRecoveryOptions({QCoreApplication::translate("Export", "OK"),
                                     QCoreApplication::translate("Export", "Details")});
      e.userInfo().insert(QStringLiteral("Details"), QStringLiteral("Details"));
    }
    if (!descriptors.isEmpty()) {
      const QVariantMap extra = descriptors.first().toMap();
      for (auto it = extra.cbegin(); it != extra.cend(); ++it) e.userInfo().insert(it.key(), it.value());
    }
    *error = e;
  }
  return arguments;
}

bool VQExportInstanceOperation::writeTerminalCommandWithArguments(const QStringList& arguments, platform::Error* error) {
  if (makeOTFFolderPath_.isEmpty() || arguments.isEmpty()) return true;
  QString text = QStringLiteral("#!/bin/sh\n");
  text += QStringLiteral("cd ") + shellQuote(makeOTFFolderPath_) + u'\n';
  text += shellQuote(VQExternalTools::pathForTool(kMakeOTF)) + u' ';
  const QString installFolder = installFontURL_.isValid() ? installFontURL_.toLocalFile() : QString();
  for (const QString& arg : arguments) {
    QString a = arg;
    if (a.startsWith(QLatin1String("../")) && !installFolder.isEmpty()) a = QDir(installFolder).filePath(a.mid(3));
    text += shellQuote(a) + u' ';
  }
  text += u'\n';
  const QString path = makeOTFFolderPath_ + QStringLiteral("generateFont.command");
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text.toUtf8()) < 0) {
    if (error)
      platform::log(QStringLiteral("Error writing \"generateFont.command\" file: %1").arg(f.errorString()));
    else
      platform::log(QStringLiteral("Error writing \"generateFont.command\" file."));
    return true;
  }
  f.close();
  QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                  QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                  QFileDevice::ExeOther);
  return true;
}

VQCommandResult VQExportInstanceOperation::callCommand(const QString& executable, const QStringList& arguments,
                                                       const QString& currentDirectory) {
  VQCommandResult r;
  if (executable.isEmpty()) {
    r.failure = QCoreApplication::translate("Export", "The program was not found.");
    return r;
  }
  QFileInfo info(executable);
  if (!info.isFile() || !info.isExecutable()) {
    r.failure = QCoreApplication::translate("Export", "The program \u201C%1\u201D was not found or cannot be run.")
                    .arg(executable);
    return r;
  }
  if (isCancelled()) return r;
  QProcess p;
  p.setProgram(executable);
  p.setArguments(arguments);
  if (!currentDirectory.isEmpty()) p.setWorkingDirectory(currentDirectory);
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start();
  if (!p.waitForStarted(30000)) {
    r.failure = QCoreApplication::translate("Export", "The program \u201C%1\u201D could not be started: %2")
                    .arg(info.fileName(), p.errorString());
    return r;
  }
  r.started = true;
  QByteArray data;
  // Polls for cancellation: the process is only ever touched from this thread.
  while (!p.waitForFinished(100)) {
    data += p.readAll();
    if (p.state() == QProcess::NotRunning) break;
    if (isCancelled()) {
      p.terminate();
      if (!p.waitForFinished(3000)) {
        p.kill();
        p.waitForFinished(3000);
      }
      break;
    }
  }
  data += p.readAll();
  r.crashed = p.exitStatus() == QProcess::CrashExit;
  r.exitStatus = r.crashed ? -1 : p.exitCode();
  r.output = decodeOutput(data);
  return r;
}

bool VQExportInstanceOperation::writeFontinfoToPath(const QString& path, platform::Error*) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  if (instance_ && instance_->name().isEmpty()) instance_->setName(QStringLiteral("Regular"));
  if (instance_ && instance_->isItalic()) f.write("IsItalicStyle true\n");
  if (instance_ && instance_->isBold()) f.write("IsBoldStyle true\n");
  f.close();
  return true;
}
