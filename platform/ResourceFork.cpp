#include "platform/ResourceFork.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QObject>

namespace platform {

namespace {

// Font files are small; anything larger is not read whole.
constexpr qint64 kMaxFileSize = qint64(512) << 20;
// The "file is not in a format we read" code of the file-system domain.
constexpr qint64 kFileReadCorruptFile = 259;

uint32_t be32(const QByteArray& d, qint64 at) {
  if (at < 0 || at + 4 > d.size()) return 0;
  const auto* p = reinterpret_cast<const uchar*>(d.constData() + at);
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
uint16_t be16(const QByteArray& d, qint64 at) {
  if (at < 0 || at + 2 > d.size()) return 0;
  const auto* p = reinterpret_cast<const uchar*>(d.constData() + at);
  return uint16_t(p[0] << 8 | p[1]);
}

bool fail(Error* error, const QString& reason) {
  if (error)
    *error = Error::withDescription(QString::fromLatin1(kCocoaErrorDomain), kFileReadCorruptFile,
                                    QObject::tr("The resource map is damaged."), reason);
  return false;
}

QByteArray readWhole(const QString& path) {
  QFile file(path);
  if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly) || file.size() > kMaxFileSize) return {};
  return file.readAll();
}

// CRC-16 (polynomial 0x1021, start 0), as a MacBinary II header carries it over its first 124 bytes.
uint16_t crc16(const char* p, int n) {
  uint16_t crc = 0;
  for (int i = 0; i < n; ++i) {
    crc ^= uint16_t(uint8_t(p[i])) << 8;
    for (int b = 0; b < 8; ++b) crc = (crc & 0x8000) ? uint16_t(crc << 1 ^ 0x1021) : uint16_t(crc << 1);
  }
  return crc;
}

}  // namespace

std::optional<ResourceFork> ResourceFork::fromData(const QByteArray& fork, Error* error) {
  const qint64 size = fork.size();
  if (size < 16) return fail(error, QObject::tr("The fork is shorter than its header.")), std::nullopt;
  const qint64 dataOffset = be32(fork, 0), mapOffset = be32(fork, 4), dataLength = be32(fork, 8),
               mapLength = be32(fork, 12);
  if (dataOffset + dataLength > size || mapOffset + mapLength > size)
    return fail(error, QObject::tr("The fork is shorter than its header says.")), std::nullopt;
  if (mapLength < 30) return fail(error, QObject::tr("The resource map is too short.")), std::nullopt;
  const qint64 mapEnd = mapOffset + mapLength;
  const qint64 typeList = mapOffset + be16(fork, mapOffset + 24);
  if (typeList + 2 > mapEnd) return fail(error, QObject::tr("The type list lies outside the map.")), std::nullopt;
  const uint16_t storedCount = be16(fork, typeList);
  // The count is stored less one; an empty map stores -1.
  const int typeCount = storedCount == 0xFFFF ? 0 : storedCount + 1;

  ResourceFork out;
  out.data_ = fork;
  out.dataStart_ = uint32_t(dataOffset);
  // References may not be counted twice over: a map claims no more than its bytes can hold.
  qint64 totalReferences = 0;
  for (int t = 0; t < typeCount; ++t) {
    const qint64 entry = typeList + 2 + 8 * qint64(t);
    if (entry + 8 > mapEnd) return fail(error, QObject::tr("A type entry lies outside the map.")), std::nullopt;
    Type type;
    type.type = be32(fork, entry);
    const int count = be16(fork, entry + 4) + 1;
    const qint64 refs = typeList + be16(fork, entry + 6);
    totalReferences += count;
    if (totalReferences * 12 > mapLength)
      return fail(error, QObject::tr("The map claims more resources than it holds.")), std::nullopt;
    for (int r = 0; r < count; ++r) {
      const qint64 ref = refs + 12 * qint64(r);
      if (ref + 12 > mapEnd) return fail(error, QObject::tr("A resource entry lies outside the map.")), std::nullopt;
      const uint32_t offset = be32(fork, ref + 4) & 0xFFFFFF;
      const qint64 at = dataOffset + offset;
      if (at + 4 > dataOffset + dataLength || at + 4 + qint64(be32(fork, at)) > dataOffset + dataLength)
        return fail(error, QObject::tr("A resource lies outside the data area.")), std::nullopt;
      type.references.push_back({int16_t(be16(fork, ref)), offset});
    }
    out.types_.push_back(std::move(type));
  }
  return out;
}

QByteArray ResourceFork::forkFromAppleDouble(const QByteArray& data) {
  const uint32_t magic = be32(data, 0);
  if (magic != 0x00051607 && magic != 0x00051600) return {};
  const int entries = be16(data, 24);
  for (int i = 0; i < entries; ++i) {
    const qint64 entry = 26 + 12 * qint64(i);
    if (entry + 12 > data.size()) return {};
    if (be32(data, entry) != 2) continue;  // 2: the resource fork
    const qint64 offset = be32(data, entry + 4), length = be32(data, entry + 8);
    if (offset + length > data.size()) return {};
    return data.mid(offset, length);
  }
  return {};
}

bool ResourceFork::splitMacBinary(const QByteArray& data, QByteArray* dataFork, QByteArray* resourceFork) {
  if (data.size() < 128) return false;
  const auto* h = reinterpret_cast<const uchar*>(data.constData());
  if (h[0] != 0 || h[74] != 0 || h[82] != 0 || h[1] < 1 || h[1] > 63) return false;
  // A version II header carries its checksum, a version III one its signature as well.
  const bool checksum = crc16(data.constData(), 124) == be16(data, 124);
  const bool signature = data.mid(102, 4) == "mBIN";
  if (!checksum && !signature) return false;
  const qint64 dataLength = be32(data, 83), resourceLength = be32(data, 87);
  const qint64 secondary = be16(data, 120);
  const qint64 dataAt = 128 + ((secondary + 127) / 128) * 128;
  const qint64 resourceAt = dataAt + ((dataLength + 127) / 128) * 128;
  if (dataAt + dataLength > data.size() || resourceAt + resourceLength > data.size()) return false;
  if (dataFork) *dataFork = data.mid(dataAt, dataLength);
  if (resourceFork) *resourceFork = data.mid(resourceAt, resourceLength);
  return true;
}

QString ResourceFork::appleDoublePath(const QString& path) {
  const QFileInfo info(path);
  return info.dir().filePath(QStringLiteral("._") + info.fileName());
}

std::optional<ResourceFork> ResourceFork::forFile(const QString& path, Error* error, Source* source) {
  if (source) *source = Source::None;
  const QByteArray file = readWhole(path);
  // A data fork that is itself a resource file.
  if (auto fork = fromData(file)) {
    if (source) *source = Source::DataFork;
    return fork;
  }
  Error damage;
  const QByteArray companion = forkFromAppleDouble(readWhole(appleDoublePath(path)));
  if (!companion.isEmpty()) {
    if (auto fork = fromData(companion, &damage)) {
      if (source) *source = Source::AppleDouble;
      return fork;
    }
  }
  QByteArray resources;
  if (splitMacBinary(file, nullptr, &resources) && !resources.isEmpty()) {
    if (auto fork = fromData(resources, &damage)) {
      if (source) *source = Source::MacBinary;
      return fork;
    }
  }
  if (error) {
    if (!damage.isNull()) *error = damage;
    else
      *error = Error::withDescription(QString::fromLatin1(kCocoaErrorDomain), kFileReadCorruptFile,
                                      QObject::tr("The file “%1” has no resource fork.").arg(QFileInfo(path).fileName()));
    error->userInfo().insert(QString::fromLatin1(kFilePathErrorKey), path);
  }
  return std::nullopt;
}

QList<uint32_t> ResourceFork::types() const {
  QList<uint32_t> out;
  for (const Type& t : types_) out << t.type;
  return out;
}

int ResourceFork::countResources(uint32_t type) const {
  int n = 0;
  for (const Type& t : types_)
    if (t.type == type) n += int(t.references.size());
  return n;
}

QList<int16_t> ResourceFork::resourceIDs(uint32_t type) const {
  QList<int16_t> out;
  for (const Type& t : types_)
    if (t.type == type)
      for (const Reference& r : t.references) out << r.id;
  return out;
}

QByteArray ResourceFork::resourceData(uint32_t type, int16_t id) const {
  for (const Type& t : types_) {
    if (t.type != type) continue;
    for (const Reference& r : t.references) {
      if (r.id != id) continue;
      // Checked when the map was read; checked again, since the bytes are what they are.
      const qint64 at = qint64(dataStart_) + r.dataOffset;
      const qint64 length = be32(data_, at);
      if (at + 4 + length > data_.size()) return {};
      return data_.mid(at + 4, length);
    }
  }
  return {};
}

}  // namespace platform
