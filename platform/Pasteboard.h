#pragma once
// Pasteboards: the general one (the desktop's clipboard) and the data of a drag. A type travels
// under its own name as MIME format: plain text as "text/plain;charset=utf-8" (the desktop also
// sees the usual text targets), file names as "text/uri-list", any other type under its name as
// it stands ("Morvane glyph pasteboard type").
//
// Declaring types empties the pasteboard; the data set afterwards is offered at once, each type
// as it is set. Whatever another program offers is read through the same calls.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

class QMimeData;

namespace platform {

class Pasteboard {
 public:
  static constexpr const char* kStringType = "text/plain;charset=utf-8";
  static constexpr const char* kFileURLType = "text/uri-list";

  // The desktop's clipboard.
  static Pasteboard& generalPasteboard();
  // A pasteboard over a drag's data (not owned; it must outlive the pasteboard).
  explicit Pasteboard(QMimeData* dragData);
  ~Pasteboard();
  Pasteboard(const Pasteboard&) = delete;
  Pasteboard& operator=(const Pasteboard&) = delete;

  // Empties the pasteboard for new data of these types; answers the new change count.
  qint64 declareTypes(const QStringList& types);
  // Counts every change, ours and other programs' (the general pasteboard only).
  qint64 changeCount() const;

  bool setData(const QByteArray& data, const QString& type);
  bool setString(const QString& text, const QString& type = QString::fromLatin1(kStringType));
  // Local file paths, as file URLs.
  bool setFilePaths(const QStringList& paths);

  // The types offered now, in the pasteboard's terms (plain text as kStringType).
  QStringList types() const;
  // The first of `types` that the pasteboard offers; empty when none.
  QString availableTypeFromArray(const QStringList& types) const;
  bool hasType(const QString& type) const { return !availableTypeFromArray({type}).isEmpty(); }
  // Empty when the type is not offered.
  QByteArray dataForType(const QString& type) const;
  QString stringForType(const QString& type = QString::fromLatin1(kStringType)) const;
  QStringList filePaths() const;

 private:
  Pasteboard();
  const QMimeData* readData() const;
  void offer();
  struct General;
  std::unique_ptr<General> general_;  // the clipboard side; null for a drag
  QMimeData* drag_ = nullptr;
};

}  // namespace platform
