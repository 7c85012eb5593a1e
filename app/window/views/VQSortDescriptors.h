#pragma once
// Sort descriptors: the platform-style rule (a key, an ascending flag and a comparison), and the
// two of the application: order by a reference list of values, and order vezozu by a value of
// their layer for the current master.
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <functional>

namespace views {

// The comparison result: ascending (-1), same (0), descending (1).
enum class ComparisonResult { Ascending = -1, Same = 0, Descending = 1 };

class VQSortDescriptor {
 public:
  // How two values of the key are compared: `compare:` (numbers by value, text by code units),
  // `caseInsensitiveCompare:` and `localizedStandardCompare:` (case-insensitive, digit runs by value).
  enum class Selector { Compare, CaseInsensitiveCompare, LocalizedStandardCompare };

  explicit VQSortDescriptor(QString key = {}, bool ascending = true, Selector selector = Selector::Compare);
  virtual ~VQSortDescriptor();

  const QString& key() const { return key_; }
  bool ascending() const { return ascending_; }
  Selector selector() const { return selector_; }

  // Compares two objects (read with key-value coding under the key).
  virtual ComparisonResult compareObject(const QVariant& a, const QVariant& b) const;
  // The inherited rule on two values already read: the selector's comparison, reversed when
  // descending. A missing value sorts before any other.
  ComparisonResult compareValues(const QVariant& a, const QVariant& b) const;
  virtual QString description() const;

  // A stable sort of the objects by a list of descriptors (the first that tells them apart wins).
  static QVariantList sortedArray(const QVariantList& objects, const QList<const VQSortDescriptor*>& descriptors);

 private:
  QString key_;
  bool ascending_ = true;
  Selector selector_ = Selector::Compare;
};

// Orders objects by the position of their value in a reference list; values not in the list
// come after every value that is. The ascending flag is not consulted.
class VQSortDescriptorNameList : public VQSortDescriptor {
 public:
  using VQSortDescriptor::VQSortDescriptor;
  VQSortDescriptorNameList(QString key, QVariantList referenceList);

  const QVariantList& referenceList() const { return referenceList_; }
  void setReferenceList(QVariantList list);

  ComparisonResult compareObject(const QVariant& a, const QVariant& b) const override;
  // The same rule on values already read (the sidebar sorts names directly).
  ComparisonResult compareValues(const QVariant& a, const QVariant& b) const;
  QString description() const override;

 private:
  qsizetype positionOf(const QVariant& value) const;
  QVariantList referenceList_;
  // Text values by position, so a lookup in a list of thousands of glyph names stays cheap.
  QHash<QString, qsizetype> textPositions_;
};

// The object a glyph sort descriptor asks for the current master: it answers `masterIndex`.
class VQMasterIndexProvider {
 public:
  virtual ~VQMasterIndexProvider();
  virtual bool respondsToMasterIndex() const { return true; }
  virtual qsizetype masterIndex() const = 0;
};

// Orders vezozu (VQGlyph* in the QVariant) by a value of their layers for the delegate's master.
class VQVezozuSortDescriptor : public VQSortDescriptor {
 public:
  using VQSortDescriptor::VQSortDescriptor;
  std::shared_ptr<VQMasterIndexProvider> delegate() const { return delegate_; }
  void setDelegate(std::shared_ptr<VQMasterIndexProvider> d) { delegate_ = std::move(d); }
  ComparisonResult compareObject(const QVariant& a, const QVariant& b) const override;

 private:
  std::shared_ptr<VQMasterIndexProvider> delegate_;
};

}  // namespace views
