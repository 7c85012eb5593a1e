#pragma once
// Classic Macintosh resource forks, as they reach this system: this file system has no second
// fork, so a file's resources travel in an AppleDouble companion "._<name>" beside it, inside a
// MacBinary wrapper, or in the data fork itself (".dfont" files, LWFN files copied with their
// fork flattened). The reader finds the fork, checks its resource map whole before anything is
// read from it, and answers resources by type and number.
#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <optional>

#include "platform/Error.h"

namespace platform {

class ResourceFork {
 public:
  // Where a file's fork was found.
  enum class Source { None, DataFork, AppleDouble, MacBinary };

  // A four-letter resource type as a number ("sfnt" -> 0x73666E74).
  static constexpr uint32_t typeCode(const char (&t)[5]) {
    return uint32_t(uint8_t(t[0])) << 24 | uint32_t(uint8_t(t[1])) << 16 | uint32_t(uint8_t(t[2])) << 8 | uint8_t(t[3]);
  }

  // The fork of a file: its data fork when that holds a sound resource map, else the fork of
  // its AppleDouble companion, else the fork a MacBinary wrapper carries. Nothing (and *error
  // filled when a fork was found but its map is damaged) when the file has none.
  static std::optional<ResourceFork> forFile(const QString& path, Error* error = nullptr, Source* source = nullptr);
  // A fork from its bytes; nothing, with *error filled, when the resource map is damaged.
  static std::optional<ResourceFork> fromData(const QByteArray& fork, Error* error = nullptr);

  // The resource fork an AppleDouble (or AppleSingle) file carries; empty when it carries none
  // or is no such file.
  static QByteArray forkFromAppleDouble(const QByteArray& data);
  // The resource fork and data fork a MacBinary (I, II or III) file carries; false when the data
  // is no MacBinary file.
  static bool splitMacBinary(const QByteArray& data, QByteArray* dataFork, QByteArray* resourceFork);
  // The name of a file's AppleDouble companion: "._" before its file name, in the same folder.
  static QString appleDoublePath(const QString& path);

  // The fork's bytes, as found.
  const QByteArray& data() const { return data_; }
  // The resource types, in map order.
  QList<uint32_t> types() const;
  int countResources(uint32_t type) const;
  // The numbers of the resources of a type, in map order.
  QList<int16_t> resourceIDs(uint32_t type) const;
  // A resource's data; empty when there is no such resource.
  QByteArray resourceData(uint32_t type, int16_t id) const;

 private:
  struct Reference {
    int16_t id;
    uint32_t dataOffset;  // from the start of the data area
  };
  struct Type {
    uint32_t type;
    QList<Reference> references;
  };
  QByteArray data_;
  uint32_t dataStart_ = 0;
  QList<Type> types_;
};

}  // namespace platform
