/*
 * Reads or writes one key at a shared index across several arrays, using the free functions of the
 * same names for each element. Reading checks the index against the array lengths before it
 * touches an element.
 */
#include "app/window/views/VQIndexedSelectionProxy.h"

#include "app/window/views/VQKeyValue.h"
#include "platform/Exception.h"

namespace views {

QVariant VQIndexedSelectionProxy::valueForKey(const QString& key) const {
  qsizetype longest = 0;
  bool someTooShort = false;
  for (const QVariantList& list : objects_) {
    longest = std::max(longest, list.size());
    if (index_ >= list.size()) someTooShort = true;
  }
  // With lengths 3 and 1, index 2 lies within the longest array, so the next line gives the
  // multiple-values marker; index 3, or no arrays, stops here.
  if (index_ < 0 || index_ >= longest) return notApplicableMarker();
  if (someTooShort) return multipleValuesMarker();
  QVariant first;
  bool firstSeen = false, firstNil = true;
  for (const QVariantList& list : objects_) {
    const QVariant v = views::valueForKey(list[index_], key);
    // Invalid and null both count as no value, so two of them agree.
    const bool nil = !v.isValid() || v.isNull();
    if (!firstSeen) {
      first = v;
      firstNil = nil;
      firstSeen = true;
      continue;
    }
    if (nil != firstNil || (!nil && !valuesEqual(v, first))) return multipleValuesMarker();
  }
  return first;
}

void VQIndexedSelectionProxy::setValueForKey(const QVariant& value, const QString& key) {
  for (const QVariantList& list : objects_)
    if (index_ < 0 || index_ >= list.size())
      throw platform::Exception(QStringLiteral("VQNotImplemented"),
                                QStringLiteral("%1 %2").arg(__LINE__).arg(QStringLiteral("-[VQIndexedSelectionProxy setValue:forKey:]")));
  for (const QVariantList& list : objects_) views::setValueForKey(list[index_], key, value);
}

}  // namespace views
