#include "platform/PropertyList.h"

namespace platform {

OrderedMap::OrderedMap(std::initializer_list<Entry> entries) {
  for (const auto& e : entries) insert(e.first, e.second);
}

OrderedMap OrderedMap::fromMap(const QVariantMap& map) {
  OrderedMap m;
  for (auto it = map.begin(); it != map.end(); ++it) m.entries_.append({it.key(), it.value()});
  return m;
}

qsizetype OrderedMap::indexOf(const QString& key) const {
  for (qsizetype i = 0; i < entries_.size(); ++i)
    if (entries_[i].first == key) return i;
  return -1;
}

QVariant OrderedMap::value(const QString& key, const QVariant& fallback) const {
  const qsizetype i = indexOf(key);
  return i < 0 ? fallback : entries_[i].second;
}

void OrderedMap::insert(const QString& key, const QVariant& value) {
  const qsizetype i = indexOf(key);
  if (i < 0)
    entries_.append({key, value});
  else
    entries_[i].second = value;
}

bool OrderedMap::remove(const QString& key) {
  const qsizetype i = indexOf(key);
  if (i < 0) return false;
  entries_.removeAt(i);
  return true;
}

QStringList OrderedMap::keys() const {
  QStringList k;
  for (const auto& e : entries_) k << e.first;
  return k;
}

QVariantMap OrderedMap::toMap() const {
  QVariantMap m;
  for (const auto& e : entries_) m.insert(e.first, e.second);
  return m;
}

QVariant PropertyList::read(const QByteArray&, Format*, Error* error) {
  setError(error, kPropertyListErrorDomain, kPropertyListReadCorrupt, "Not implemented yet");
  return {};
}
bool PropertyList::write(const QVariant&, Format, QByteArray*, Error* error) {
  return setError(error, kPropertyListErrorDomain, kPropertyListWriteInvalid, "Not implemented yet");
}
QByteArray PropertyList::write(const QVariant& value, Format format, Error* error) {
  QByteArray out;
  if (!write(value, format, &out, error)) return {};
  return out;
}
QVariant PropertyList::readFile(const QString&, Format*, Error* error) {
  setError(error, kPropertyListErrorDomain, kPropertyListFileReadFailed, "Not implemented yet");
  return {};
}
bool PropertyList::writeFile(const QVariant&, const QString&, Format, Error* error) {
  return setError(error, kPropertyListErrorDomain, kPropertyListFileWriteFailed, "Not implemented yet");
}
QVariant PropertyList::parseOpenStep(const QString&, Error* error, bool) {
  setError(error, kPropertyListErrorDomain, kPropertyListReadCorrupt, "Not implemented yet");
  return {};
}
QString PropertyList::openStepString(const QVariant&, Error*) { return {}; }
bool PropertyList::isValid(const QVariant&, Format) { return false; }

}  // namespace platform
