#include "platform/Pasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

namespace platform {

namespace {

// Plain text is kept where Qt keeps it, so that the desktop sees its usual text targets.
QString storedFormat(const QString& type) {
  if (type == QLatin1String(Pasteboard::kStringType) || type == QLatin1String("text/plain")) return QStringLiteral("text/plain");
  return type;
}

QString pasteboardType(const QString& format) {
  if (format == QLatin1String("text/plain") || format == QLatin1String(Pasteboard::kStringType))
    return QString::fromLatin1(Pasteboard::kStringType);
  return format;
}

QClipboard* clipboard() {
  return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

}  // namespace

struct Pasteboard::General {
  // What has been set since the last declaration; offered as a copy each time it grows (the
  // bytes are shared, not copied).
  std::unique_ptr<QMimeData> pending = std::make_unique<QMimeData>();
  qint64 changeCount = 0;
  bool offering = false;
  QMetaObject::Connection watch;
};

Pasteboard::Pasteboard() : general_(std::make_unique<General>()) {
  if (QClipboard* c = clipboard())
    general_->watch = QObject::connect(c, &QClipboard::dataChanged, [g = general_.get()] {
      if (!g->offering) ++g->changeCount;
    });
}

Pasteboard::Pasteboard(QMimeData* dragData) : drag_(dragData) {}

Pasteboard::~Pasteboard() {
  if (general_) QObject::disconnect(general_->watch);
}

Pasteboard& Pasteboard::generalPasteboard() {
  static Pasteboard* general = new Pasteboard();  // lives as long as the process
  return *general;
}

qint64 Pasteboard::changeCount() const { return general_ ? general_->changeCount : 0; }

qint64 Pasteboard::declareTypes(const QStringList&) {
  if (drag_) {
    drag_->clear();
    return 0;
  }
  general_->pending = std::make_unique<QMimeData>();
  ++general_->changeCount;
  offer();
  return general_->changeCount;
}

void Pasteboard::offer() {
  QClipboard* c = clipboard();
  if (!c) return;
  auto* copy = new QMimeData;
  for (const QString& f : general_->pending->formats()) copy->setData(f, general_->pending->data(f));
  general_->offering = true;
  c->setMimeData(copy);  // the clipboard owns the copy
  general_->offering = false;
}

bool Pasteboard::setData(const QByteArray& data, const QString& type) {
  if (type.isEmpty()) return false;
  QMimeData* target = drag_ ? drag_ : general_->pending.get();
  target->setData(storedFormat(type), data);
  if (!drag_) offer();
  return true;
}

bool Pasteboard::setString(const QString& text, const QString& type) {
  if (storedFormat(type) == QLatin1String("text/plain")) {
    QMimeData* target = drag_ ? drag_ : general_->pending.get();
    target->setText(text);
    if (!drag_) offer();
    return true;
  }
  return setData(text.toUtf8(), type);
}

bool Pasteboard::setFilePaths(const QStringList& paths) {
  QList<QUrl> urls;
  for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
  QMimeData* target = drag_ ? drag_ : general_->pending.get();
  target->setUrls(urls);
  if (!drag_) offer();
  return true;
}

const QMimeData* Pasteboard::readData() const {
  if (drag_) return drag_;
  QClipboard* c = clipboard();
  return c ? c->mimeData() : general_->pending.get();
}

QStringList Pasteboard::types() const {
  const QMimeData* d = readData();
  QStringList out;
  if (!d) return out;
  for (const QString& f : d->formats()) {
    const QString t = pasteboardType(f);
    if (!out.contains(t)) out << t;
  }
  return out;
}

QString Pasteboard::availableTypeFromArray(const QStringList& wanted) const {
  const QMimeData* d = readData();
  if (!d) return {};
  for (const QString& t : wanted) {
    const QString f = storedFormat(t);
    if (f == QLatin1String("text/plain") ? d->hasText() : d->hasFormat(f)) return t;
  }
  return {};
}

QByteArray Pasteboard::dataForType(const QString& type) const {
  const QMimeData* d = readData();
  if (!d) return {};
  const QString f = storedFormat(type);
  if (f == QLatin1String("text/plain")) return d->hasText() ? d->text().toUtf8() : QByteArray();
  return d->hasFormat(f) ? d->data(f) : QByteArray();
}

QString Pasteboard::stringForType(const QString& type) const {
  const QMimeData* d = readData();
  if (!d) return {};
  if (storedFormat(type) == QLatin1String("text/plain")) return d->hasText() ? d->text() : QString();
  return QString::fromUtf8(dataForType(type));
}

QStringList Pasteboard::filePaths() const {
  const QMimeData* d = readData();
  QStringList out;
  if (!d) return out;
  for (const QUrl& u : d->urls())
    if (u.isLocalFile()) out << u.toLocalFile();
  return out;
}

}  // namespace platform
