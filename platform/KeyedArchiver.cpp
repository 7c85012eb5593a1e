#include "platform/KeyedArchiver.h"

namespace platform {

QStringList Coding::classHierarchyForCoder() const {
  return {classNameForCoder(), QStringLiteral("NSObject")};
}

struct KeyedArchiver::Impl {
  Error error;
  QByteArray data;
};
KeyedArchiver::KeyedArchiver() : d_(std::make_unique<Impl>()) {}
KeyedArchiver::~KeyedArchiver() = default;
QByteArray KeyedArchiver::archivedDataWithRootObject(const QVariant&, Error* error) {
  setError(error, kKeyedArchiveErrorDomain, kKeyedArchiveEncodeFailed, "Not implemented yet");
  return {};
}
void KeyedArchiver::encodeObject(const QVariant&, const QString&) {}
void KeyedArchiver::encodeObject(const CodingPtr&, const QString&) {}
void KeyedArchiver::encodeBool(bool, const QString&) {}
void KeyedArchiver::encodeInt(qint64, const QString&) {}
void KeyedArchiver::encodeInt32(qint32, const QString&) {}
void KeyedArchiver::encodeDouble(double, const QString&) {}
void KeyedArchiver::encodeFloat(float, const QString&) {}
void KeyedArchiver::encodeBytes(const QByteArray&, const QString&) {}
void KeyedArchiver::encodePoint(const QPointF&, const QString&) {}
void KeyedArchiver::encodeSize(const QSizeF&, const QString&) {}
void KeyedArchiver::encodeRect(const QRectF&, const QString&) {}
void KeyedArchiver::finishEncoding() {}
QByteArray KeyedArchiver::encodedData() const { return d_->data; }
bool KeyedArchiver::hasError() const { return !d_->error.isNull(); }
const Error& KeyedArchiver::error() const { return d_->error; }

struct KeyedUnarchiver::Impl {
  Error error;
};
KeyedUnarchiver::KeyedUnarchiver(const QByteArray&, const QStringList&) : d_(std::make_unique<Impl>()) {
  d_->error = Error::withDescription(kKeyedArchiveErrorDomain, kKeyedArchiveMalformed, "Not implemented yet");
}
KeyedUnarchiver::~KeyedUnarchiver() = default;
std::unique_ptr<KeyedUnarchiver> KeyedUnarchiver::open(const QByteArray& data, const QStringList& allowed,
                                                       Error* error) {
  auto u = std::make_unique<KeyedUnarchiver>(data, allowed);
  if (!u->isValid()) {
    setError(error, u->error());
    return nullptr;
  }
  return u;
}
QVariant KeyedUnarchiver::unarchivedObject(const QByteArray& data, const QStringList& allowed, Error* error) {
  auto u = open(data, allowed, error);
  if (!u) return {};
  return u->decodeObjectForKey(QStringLiteral("root"));
}
void KeyedUnarchiver::setClass(const QString&, std::function<CodingPtr()>) {}
bool KeyedUnarchiver::isValid() const { return false; }
bool KeyedUnarchiver::hasError() const { return !d_->error.isNull(); }
const Error& KeyedUnarchiver::error() const { return d_->error; }
bool KeyedUnarchiver::containsValueForKey(const QString&) const { return false; }
QVariant KeyedUnarchiver::decodeObjectForKey(const QString&) { return {}; }
bool KeyedUnarchiver::decodeBoolForKey(const QString&) { return false; }
qint64 KeyedUnarchiver::decodeIntForKey(const QString&) { return 0; }
qint32 KeyedUnarchiver::decodeInt32ForKey(const QString&) { return 0; }
double KeyedUnarchiver::decodeDoubleForKey(const QString&) { return 0; }
float KeyedUnarchiver::decodeFloatForKey(const QString&) { return 0; }
QByteArray KeyedUnarchiver::decodeBytesForKey(const QString&) { return {}; }
QPointF KeyedUnarchiver::decodePointForKey(const QString&) { return {}; }
QSizeF KeyedUnarchiver::decodeSizeForKey(const QString&) { return {}; }
QRectF KeyedUnarchiver::decodeRectForKey(const QString&) { return {}; }

}  // namespace platform
