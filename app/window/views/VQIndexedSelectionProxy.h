#pragma once
// Stands for the element at one index of each of several arrays, so that one form edits them
// together: reading gives their common value or a selection marker, writing sets them all.
#include <QList>
#include <QVariant>
#include <QVariantList>

namespace views {

class VQIndexedSelectionProxy {
 public:
  qsizetype index() const { return index_; }
  void setIndex(qsizetype i) { index_ = i; }
  const QList<QVariantList>& objects() const { return objects_; }
  void setObjects(QList<QVariantList> o) { objects_ = std::move(o); }

  QVariant valueForKey(const QString& key) const;
  // Sets the value on the element at the index of every array. An array too short for the index
  // raises "VQNotImplemented" before anything is changed.
  void setValueForKey(const QVariant& value, const QString& key);

 private:
  qsizetype index_ = 0;
  QList<QVariantList> objects_;
};

}  // namespace views
