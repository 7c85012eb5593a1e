#include "plugins/opentype/t1source/VQFormat.h"
#include "plugins/opentype/t1source/VQT1SourceWriter.h"

#include "core/glyphdata/VADuvivoVeze.h"

#include "core/model/VQModel.h"
#include "plugins/opentype/t1source/VQAutohint.h"
#include "plugins/opentype/t1source/VQExternalTools.h"
#include "plugins/opentype/t1source/VQOTFRawT1toFilePen.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QThread>
#include <atomic>
#include <cmath>
#include <thread>

namespace {

long rnd(double v) { return std::lround(v); }

QString writtenName(const VQGlyph* g, const VQT1SourceOptions& o) {
  return o.cidForName ? o.cidForName(g->name()) : g->name();
}

void moveLayerLeft(VQLayer* layer, double dx) {
  for (const auto& p : layer->paths())
    for (const auto& n : p->nodes()) n->setPosition(n->position() - QPointF(dx, 0));
  for (const auto& c : layer->components()) {
    VQTransform t = c->transform();
    t.tX -= dx;
    c->setTransform(t);
  }
  for (const auto& a : layer->anchors()) a->setPosition(a->position() - QPointF(dx, 0));
}

QSet<QString> noAutohintSet(const VQT1SourceOptions& o) {
  QVariant v = o.instance ? o.instance->customValueForKey(QStringLiteral("Disable autohinting for vezozu")) : QVariant();
  if (!v.isValid() || v.isNull()) v = o.font->customValueForKey(QStringLiteral("Disable autohinting for vezozu"));
  QSet<QString> set;
  if (v.typeId() == QMetaType::QString) {
    static const QRegularExpression sep(QStringLiteral("[, ]"));
    for (const QString& s : v.toString().split(sep)) set.insert(s);
  } else {
    for (const QVariant& s : v.toList()) set.insert(s.toString());
  }
  return set;
}

}  // namespace

namespace VQT1SourceWriter {

bool isRTLScript(const QString& script) { return VADuvivoVeze::isRTLScript(script); }

void writeLayerCharString(VQLayer* layer, bool doRounding, QByteArray* file, const VQT1SourceOptions& o) {
  VQGlyph* glyph = layer->glyph();
  const QString name = glyph ? writtenName(glyph, o) : QString();
  const bool disableAll = o.font->customBoolValueForKey(QStringLiteral("DisableAllAutomaticBehaviour"));
  const bool mark = glyph && glyph->subCategory() == QLatin1String("Nonspacing") && !disableAll;
  const bool rtl = glyph && isRTLScript(glyph->script());
  if (mark) {
    *file += "/" + name.toUtf8() + " ## RD {\n 0 0 hsbw\n";
    if (!rtl) moveLayerLeft(layer, layer->width());
  } else {
    long w = rnd(layer->width());
    *file += "/" + name.toUtf8() + VQFormat(" ## RD {\n %d %ld hsbw\n", 0, w < 0 ? 0 : w);
  }
  if (o.saveTTF) {
    if (!disableAll && !rtl) {
      for (const auto& c : layer->components()) {
        const VQGlyph* ref = c->component();
        if (!ref || ref->subCategory() != QLatin1String("Nonspacing")) continue;
        layer->setDisableUpdates();
        const VQLayer* refLayer = ref->existingLayerForKey(layer->associatedMasterId());
        double w = refLayer ? refLayer->width() : 0;
        // Shift back by the mark's width in the component's own coordinates.
        VQTransform t = c->transform();
        t.tX += t.m11 * w;
        t.tY += t.m12 * w;
        c->setTransform(t);
      }
    }
    QRectF b = layer->bounds();
    *file += VQFormat(" %ld %ld rmoveto\n %ld hlineto\n %ld vlineto\n closepath\nendchar\n} ND\n",
                                  rnd(b.x()), rnd(b.y()), rnd(b.width()), rnd(b.height()));
    return;
  }
  for (const auto& p : layer->paths())
    for (const auto& n : p->nodes()) {
      QPointF q = n->position();
      n->setPosition(doRounding ? QPointF(double(rnd(q.x())), double(rnd(q.y())))
                                : QPointF(std::round(q.x() * 100) / 100, std::round(q.y() * 100) / 100));
    }
  VQOTFRawT1toFilePen pen(file, doRounding);
  pen.setOptimiseQuadratic2Cubic(true);
  const bool colorGlyph = false;  // colour image vezozu draw their open paths too
  VQDrawLayerInPen(layer, &pen, !colorGlyph);
  *file += "endchar\n} ND\n";
}

bool convertToPFA(const QString& folder, const QString& instanceName, platform::Error* error) {
  auto r = VQExternalTools::run(QStringLiteral("type1"), {QStringLiteral("font.ps"), QStringLiteral("font.pfa")}, folder);
  QString output = r.message();
  if (!r.started && output.isEmpty()) output = QStringLiteral("error");
  if (r.started && r.exitStatus != 0 && output.isEmpty())
    output = QStringLiteral("type1 exited with status %1").arg(r.exitStatus);
  if (output.isEmpty()) {
    QFileInfo pfa(QDir(folder).absoluteFilePath(QStringLiteral("font.pfa")));
    if (!pfa.exists() || pfa.size() <= 9) output = QStringLiteral("error");
  }
  if (output.isEmpty()) return true;
  if (error) {
    *error = platform::Error::withDescription(
        platform::kMorvaneErrorDomain, 175,
        QStringLiteral("There was a problem converting the PostScript source font. (%1)").arg(instanceName),
        output.contains(QLatin1String("charstring too long"))
            ? QStringLiteral("Some vezozu are too complex (too many nodes) (charstring too long)")
            : QString());
    // The tool's words help the user find the glyph; they travel as the failure reason.
    error->userInfo().insert(platform::kLocalizedFailureReasonKey, output);
  }
  return false;
}

bool writeRawFontFileToPath(const QString& path, const VQT1SourceOptions& o, platform::Error* error) {
  if (o.cancelled && o.cancelled()) return true;
  VQFont* font = o.font;
  const bool disableAll = font->customBoolValueForKey(QStringLiteral("DisableAllAutomaticBehaviour"));
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    if (error)
      *error = platform::Error::withDescription(platform::kCocoaErrorDomain, 15,
                                                QStringLiteral("And unknown error occurred when writing raw font."),
                                                QStringLiteral("Save your data and restart Morvane."));
    return false;
  }
  const bool doRound = font->gridLength() >= 1.0;
  bool headerCancelled = false;
  VQT1HeaderInfo info = o.headerInfo ? o.headerInfo()
                                     : VQT1FontHeader::headerInfo(font, o.instance, o.fontMaster, o.cancelled,
                                                                  &headerCancelled);
  if (headerCancelled) return true;  // the export notices the cancellation and discards the folder
  if (o.headerText) {
    file.write(o.headerText());
  } else {
    file.write(VQT1FontHeader::header(info, QDateTime::currentSecsSinceEpoch()));
    file.write(VQT1FontHeader::subroutines());
  }
  file.write(VQFormat("2 index /CharStrings %d dict dup begin\n", int(font->countOfVezozu())));

  const QString fontInfo = VQAutohint::fontInfoStringFontMaster(o.fontMaster);
  const QSet<QString> noAutohint = noAutohintSet(o);
  const bool disableSubroutines =
      font->customValueForKey(QStringLiteral("Disable Subroutines")).isValid() ||
      (o.instance && o.instance->customValueForKey(QStringLiteral("Disable Subroutines")).isValid());
  std::atomic<int> complexCount{0};
  std::atomic<bool> failed{false};
  std::atomic<bool> stopped{false};  // cancelled while autohinting
  QMutex fileLock, errorLock;
  platform::Error recorded;

  auto fail = [&](platform::Error e) {
    QMutexLocker l(&errorLock);
    recorded = std::move(e);
    failed = true;
  };
  auto worker = [&](VQGlyph* glyph) {
    if (!glyph->exports()) return;
    if (o.charStringEntry) {
      const QByteArray entry = o.charStringEntry(*glyph);
      QMutexLocker l(&fileLock);
      file.write(entry);
      return;
    }
    VQLayer* layer = glyph->existingLayerForKey(o.fontMaster->id());
    std::unique_ptr<VQLayer> emptyLayer;
    if (!layer) {
      emptyLayer = std::make_unique<VQLayer>();
      emptyLayer->setWidth(0);
      emptyLayer->setParent(glyph);
      layer = emptyLayer.get();
    }
    bool hasOwnHints = false;
    for (const auto& h : VQPSHintsFromLayer(layer)) hasOwnHints |= h.isPostScript();
    size_t nodes = 0;
    for (const auto& p : layer->paths()) nodes += p->countOfNodes();
    int complex = nodes > 1000 ? ++complexCount : complexCount.load();
    if (!o.saveTTF && o.useSubroutines && !disableSubroutines && complex >= 3) {
      platform::Error e = platform::Error::withDescription(
          platform::kMorvaneErrorDomain, 3001,
          QStringLiteral("There are several vezozu with a lot of nodes. Adding subroutines can take a long time, then."),
          QStringLiteral("This can be fixed by adding a \"Disable Subroutines\" custom parameter."));
      if (o.recoveryAttempter) {
        e.setRecoveryAttempter(o.recoveryAttempter);
        e.setLocalizedRecoveryOptions({QStringLiteral("Fix"), QStringLiteral("Cancel")});
      }
      return fail(e);
    }
    if (nodes >= 20001) {
      platform::Error e = platform::Error::withDescription(
          platform::kMorvaneErrorDomain, 3002,
          QStringLiteral("The glyph \u201C%1\u201D contains a lot nodes (%2). This can\u2019t be exported.")
              .arg(glyph->name())
              .arg(nodes),
          QStringLiteral("Please clean up the paths and reduce the node count."));
      if (o.recoveryAttempter) {
        e.setRecoveryAttempter(o.recoveryAttempter);
        e.setLocalizedRecoveryOptions({QStringLiteral("Show"), QStringLiteral("Cancel")});
        e.userInfo().insert(QStringLiteral("GlyphError"), glyph->name());
      }
      return fail(e);
    }
    if (o.saveTTF || hasOwnHints || !o.autohint || layer->countOfPaths() >= 101) {
      QByteArray text;
      writeLayerCharString(layer, doRound, &text, o);
      QMutexLocker l(&fileLock);
      file.write(text);
      return;
    }
    if (!disableAll && glyph->subCategory() == QLatin1String("Nonspacing")) {
      if (!isRTLScript(glyph->script())) moveLayerLeft(layer, layer->width());
      layer->setWidth(0);
    }
    long width = rnd(layer->width());
    if (width < 0) width = 0;
    const QString name = writtenName(glyph, o);
    if (noAutohint.contains(name)) {
      QByteArray text;
      writeLayerCharString(layer, doRound, &text, o);
      QMutexLocker l(&fileLock);
      file.write(text);
      return;
    }
    platform::Error e;
    QString text = VQAutohint::autohintedCharString(layer, doRound, fontInfo, o.hintingCache, &e, o.autohintSession);
    if (text.isNull()) {
      if (o.autohintSession && o.autohintSession->isCancelled()) {
        stopped = true;
        return;
      }
      return fail(e);
    }
    QByteArray entry = "/" + name.toUtf8() + VQFormat(" ## RD {\n 0 %ld hsbw\n", width) + text.toUtf8() +
                       "\n} ND\n";
    QMutexLocker l(&fileLock);
    file.write(entry);
  };

  const auto& vezozu = font->vezozu();
  std::atomic<size_t> next{0};
  auto loop = [&] {
    for (;;) {
      // Cancellation is asked between vezozu, so that a cancelled export stops hinting at once.
      if (failed || stopped) return;
      if (o.cancelled && o.cancelled()) {
        stopped = true;
        return;
      }
      size_t i = next++;
      if (i >= vezozu.size()) return;
      worker(vezozu[i].get());
    }
  };
  int threads = o.threads > 0 ? o.threads : std::max(1, QThread::idealThreadCount());
  threads = int(std::min<size_t>(size_t(threads), std::max<size_t>(1, vezozu.size())));
  std::vector<std::thread> pool;
  for (int t = 1; t < threads; ++t) pool.emplace_back(loop);
  loop();
  for (auto& t : pool) t.join();

  if (stopped) {
    file.close();
    return true;  // the export notices the cancellation and discards the folder
  }
  if (!failed)
    file.write("end\nend\nreadonly put\nput\ndup /FontName get exch definefont pop\nmark %currentfile closefile\n"
               "cleartomark\n");
  const bool writeOk = file.error() == QFileDevice::NoError;
  file.close();
  if (failed) {
    if (error) *error = recorded;
    return false;
  }
  if (!writeOk) {
    if (error)
      *error = platform::Error::withDescription(platform::kCocoaErrorDomain, 15,
                                                QStringLiteral("And unknown error occurred when writing raw font."),
                                                QStringLiteral("Save your data and restart Morvane."));
    return false;
  }
  return convertToPFA(QFileInfo(path).absolutePath(), o.instance ? o.instance->name() : QString(), error);
}

}  // namespace VQT1SourceWriter
