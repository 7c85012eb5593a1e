#pragma once
// A string of UTF-16 code units with attribute dictionaries over runs of it: what the edit text,
// the shaped string and the marked text are made of.
#include <QString>
#include <QVariantMap>
#include <vector>

#include "app/editview/VQEditTypes.h"

class VQAttributedString {
 public:
  VQAttributedString() = default;
  explicit VQAttributedString(const QString& s, const QVariantMap& attributes = {});

  const QString& string() const { return string_; }
  qsizetype length() const { return string_.size(); }
  bool isEmpty() const { return string_.isEmpty(); }

  // The attributes at a code unit; empty past the end. `runEnd` receives where the run ends.
  const QVariantMap& attributesAtIndex(qsizetype i, qsizetype* runEnd = nullptr) const;
  QVariant attribute(const QString& key, qsizetype i) const { return attributesAtIndex(i).value(key); }

  // Replaces a range (clipped to the text) by plain characters, which take the attributes of the
  // character before the range (or after it at the start), as an attributed string would.
  void replaceCharacters(qsizetype loc, qsizetype len, const QString& s);
  void replaceCharacters(qsizetype loc, qsizetype len, const VQAttributedString& s);
  void append(const QString& s, const QVariantMap& attributes);
  void append(const VQAttributedString& s) { replaceCharacters(length(), 0, s); }
  void deleteCharacters(qsizetype loc, qsizetype len) { replaceCharacters(loc, len, QString()); }

  void setAttributes(const QVariantMap& attributes, qsizetype loc, qsizetype len);
  void addAttributes(const QVariantMap& attributes, qsizetype loc, qsizetype len);
  void addAttribute(const QString& key, const QVariant& value, qsizetype loc, qsizetype len) {
    addAttributes({{key, value}}, loc, len);
  }
  void removeAttribute(const QString& key, qsizetype loc, qsizetype len);

  VQAttributedString substring(qsizetype loc, qsizetype len) const;
  // Equal characters and equal attributes at every code unit.
  bool operator==(const VQAttributedString& o) const;
  // Merges neighbouring runs with equal attributes.
  void fixAttributes();

 private:
  struct Run {
    qsizetype length;
    QVariantMap attributes;
  };
  // Splits so that a run boundary lies at i; returns the index of the run starting at i.
  size_t splitAt(qsizetype i);
  template <class F>
  void editRuns(qsizetype loc, qsizetype len, F f);

  QString string_;
  std::vector<Run> runs_;
};
