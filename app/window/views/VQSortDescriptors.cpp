/*
 * Compares objects by a value read through a key path, and sorts lists with a chain of such rules.
 * sortedArray asks each descriptor's virtual compareObject in turn; the base version reads both
 * values and hands them to compareValues, which picks a comparison by type and then applies the
 * direction. One subclass compares positions in a reference list instead, and the other swaps each
 * glyph for its layer of the current master before applying the base rule.
 */
#include "app/window/views/VQSortDescriptors.h"

#include "app/window/views/VQKeyValue.h"
#include "core/model/VQModel.h"
#include "platform/NaturalOrder.h"

#include <algorithm>

namespace views {

namespace {

ComparisonResult fromInt(int c) {
  return c < 0 ? ComparisonResult::Ascending : c > 0 ? ComparisonResult::Descending : ComparisonResult::Same;
}

}  // namespace

VQSortDescriptor::VQSortDescriptor(QString key, bool ascending, Selector selector)
    : key_(std::move(key)), ascending_(ascending), selector_(selector) {}

VQSortDescriptor::~VQSortDescriptor() = default;

ComparisonResult VQSortDescriptor::compareObject(const QVariant& a, const QVariant& b) const {
  return compareValues(valueForKeyPath(a, key_), valueForKeyPath(b, key_));
}

ComparisonResult VQSortDescriptor::compareValues(const QVariant& a, const QVariant& b) const {
  int c = 0;
  if (!a.isValid() || !b.isValid()) {
    // A missing a against a present b gives 0 - 1 = -1, so the missing one comes first when
    // ascending and last when descending; two missing values tie.
    c = int(a.isValid()) - int(b.isValid());
  } else if (isNumberValue(a) && isNumberValue(b)) {
    // Numbers compare by value, never through their text (which a comma-decimal locale changes).
    const double x = a.toDouble(), y = b.toDouble();
    c = x < y ? -1 : x > y ? 1 : 0;
  } else {
    const QString x = a.toString(), y = b.toString();
    switch (selector_) {
      case Selector::Compare:
        c = x.compare(y);
        break;
      case Selector::CaseInsensitiveCompare:
        c = x.compare(y, Qt::CaseInsensitive);
        break;
      case Selector::LocalizedStandardCompare:
        // When neither text is naturally less, a code-unit comparison settles the order, so only
        // identical texts tie here.
        c = platform::naturalLess(x, y) ? -1 : platform::naturalLess(y, x) ? 1 : x.compare(y);
        break;
    }
  }
  if (!ascending_) c = -c;
  return fromInt(c);
}

QString VQSortDescriptor::description() const {
  // Indexed by the enum's integer value, so the order here must follow that of Selector.
  static const char* const selectors[] = {"compare:", "caseInsensitiveCompare:", "localizedStandardCompare:"};
  return QStringLiteral("(%1, %2, %3)")
      .arg(key_, ascending_ ? QStringLiteral("ascending") : QStringLiteral("descending"),
           QString::fromLatin1(selectors[int(selector_)]));
}

QVariantList VQSortDescriptor::sortedArray(const QVariantList& objects, const QList<const VQSortDescriptor*>& descriptors) {
  QVariantList out = objects;
  std::stable_sort(out.begin(), out.end(), [&](const QVariant& a, const QVariant& b) {
    for (const VQSortDescriptor* d : descriptors) {
      const ComparisonResult r = d->compareObject(a, b);
      if (r != ComparisonResult::Same) return r == ComparisonResult::Ascending;
    }
    // No descriptor told the two apart, so the stable sort keeps their input order; an empty
    // descriptor list leaves the order unchanged.
    return false;
  });
  return out;
}

// ---------------------------------------------------------------------------------------------

VQSortDescriptorNameList::VQSortDescriptorNameList(QString key, QVariantList referenceList)
    : VQSortDescriptor(std::move(key)) {
  setReferenceList(std::move(referenceList));
}

void VQSortDescriptorNameList::setReferenceList(QVariantList list) {
  referenceList_ = std::move(list);
  textPositions_.clear();
  for (qsizetype i = 0; i < referenceList_.size(); ++i) {
    const QVariant& v = referenceList_[i];
    // The first of several equal texts keeps its position, as in the scan positionOf makes for
    // other types: in the list x, y, x the text x is at 0.
    if (v.metaType() == QMetaType::fromType<QString>() && !textPositions_.contains(v.toString()))
      textPositions_.insert(v.toString(), i);
  }
}

// Returns -1 for a value that is missing or not in the list. Text is found only among the list's
// text entries, by exact case, while other types are compared entry by entry.
qsizetype VQSortDescriptorNameList::positionOf(const QVariant& value) const {
  if (!value.isValid()) return -1;
  if (value.metaType() == QMetaType::fromType<QString>()) return textPositions_.value(value.toString(), -1);
  for (qsizetype i = 0; i < referenceList_.size(); ++i)
    if (valuesEqual(referenceList_[i], value)) return i;
  return -1;
}

ComparisonResult VQSortDescriptorNameList::compareValues(const QVariant& a, const QVariant& b) const {
  const qsizetype pa = positionOf(a), pb = positionOf(b);
  if (pa < 0 && pb < 0) return ComparisonResult::Same;
  if (pa < 0) return ComparisonResult::Descending;
  if (pb < 0) return ComparisonResult::Ascending;
  return fromInt(pa < pb ? -1 : pa > pb ? 1 : 0);
}

// compareValues is not virtual, so the inherited compareObject would call the base rule; this
// override is what makes sorting use the list positions.
ComparisonResult VQSortDescriptorNameList::compareObject(const QVariant& a, const QVariant& b) const {
  return compareValues(valueForKeyPath(a, key()), valueForKeyPath(b, key()));
}

QString VQSortDescriptorNameList::description() const {
  return QStringLiteral("<%1 %2> %3 list(%4)")
      .arg(QStringLiteral("0x%1").arg(quintptr(this), 0, 16), QStringLiteral("VQSortDescriptorNameList"),
           VQSortDescriptor::description())
      .arg(referenceList_.size());
}

// ---------------------------------------------------------------------------------------------

VQMasterIndexProvider::~VQMasterIndexProvider() = default;

ComparisonResult VQVezozuSortDescriptor::compareObject(const QVariant& a, const QVariant& b) const {
  if (!delegate_ || !delegate_->respondsToMasterIndex()) return ComparisonResult::Same;
  VQGlyph* ga = a.value<VQGlyph*>();
  VQGlyph* gb = b.value<VQGlyph*>();
  if (!ga || !gb || !ga->parent()) return ComparisonResult::Same;
  const qsizetype index = delegate_->masterIndex();
  // The master comes from the first glyph's parent, and its id then picks the layer in both
  // glyphs. A negative index is stopped before the cast, which would turn it into a huge unsigned
  // number.
  const VQFontMaster* master = index >= 0 ? ga->parent()->fontMasterAtIndex(size_t(index)) : nullptr;
  if (!master) return ComparisonResult::Same;
  const QString id = master->id();
  return VQSortDescriptor::compareObject(QVariant::fromValue(ga->layerForKey(id)), QVariant::fromValue(gb->layerForKey(id)));
}

}  // namespace views
