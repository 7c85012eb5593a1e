/*
 * Implements the C functions that a generator plug-in and its host share: reference-counted UUIDs,
 * a count of plug-in instances per factory, file URLs, and request and context calls. UUIDs are
 * compared and counted by their 16 bytes, so separate objects with equal bytes are the same
 * factory. The request calls check for null and then forward to the host's virtual methods, which
 * do the actual work. The instance counts are the one piece of shared mutable state here and are
 * guarded by a mutex.
 */
#include "quicklook/thumbnailer/QLService.h"

#include <QMutex>
#include <QUuid>
#include <atomic>
#include <cstring>
#include <map>
#include <string>

struct QLUUID {
  QLUUIDBytes bytes;
  // Starts at 1, so whoever creates the UUID owes one release.
  std::atomic<int> refs{1};
};

struct QLURL {
  std::string path;
};

QLContext::~QLContext() = default;
QLRequestBase::~QLRequestBase() = default;

namespace {

// Must be held for every use of the map that registry() returns.
QMutex gRegistryLock;
std::map<std::string, int>& registry() {
  static std::map<std::string, int> r;
  return r;
}

// The length is passed explicitly because the bytes may contain zeros, which would otherwise end
// the string early.
std::string key(QLUUIDRef u) { return std::string(reinterpret_cast<const char*>(u->bytes.byte), 16); }

}  // namespace

extern "C" {

QLUUIDRef QLUUIDCreateFromString(const char* text) {
  if (!text) return nullptr;
  QUuid u = QUuid::fromString(QLatin1String(text));
  if (u.isNull()) return nullptr;
  QLUUIDBytes b;
  // RFC 4122 order matches the text, so "5E2D9680-…" starts with bytes 5E 2D 96 80.
  QByteArray raw = u.toRfc4122();
  std::memcpy(b.byte, raw.constData(), 16);
  return QLUUIDCreateFromBytes(b);
}

QLUUIDRef QLUUIDCreateFromBytes(QLUUIDBytes bytes) {
  auto* u = new QLUUID;
  u->bytes = bytes;
  return u;
}

QLUUIDRef QLUUIDRetain(QLUUIDRef uuid) {
  if (uuid) uuid->refs.fetch_add(1);
  return uuid;
}

void QLUUIDRelease(QLUUIDRef uuid) {
  // fetch_sub returns the count before the decrement, so 1 means the last reference has just gone.
  if (uuid && uuid->refs.fetch_sub(1) == 1) delete uuid;
}

QLUUIDBytes QLUUIDGetBytes(QLUUIDRef uuid) {
  QLUUIDBytes b{};
  if (uuid) b = uuid->bytes;
  return b;
}

bool QLUUIDEqual(QLUUIDRef a, QLUUIDRef b) {
  if (!a || !b) return a == b;
  return std::memcmp(a->bytes.byte, b->bytes.byte, 16) == 0;
}

void CFPlugInAddInstanceForFactory(QLUUIDRef factoryID) {
  if (!factoryID) return;
  QMutexLocker lock(&gRegistryLock);
  ++registry()[key(factoryID)];
}

void CFPlugInRemoveInstanceForFactory(QLUUIDRef factoryID) {
  if (!factoryID) return;
  QMutexLocker lock(&gRegistryLock);
  auto it = registry().find(key(factoryID));
  // An unknown factory is ignored. After two adds, the first removal leaves 1 and the second
  // erases the entry, so the count reads 0 again.
  if (it != registry().end() && --it->second <= 0) registry().erase(it);
}

int QLPlugInInstanceCountForFactory(QLUUIDRef factoryID) {
  if (!factoryID) return 0;
  QMutexLocker lock(&gRegistryLock);
  auto it = registry().find(key(factoryID));
  return it == registry().end() ? 0 : it->second;
}

QLURLRef QLURLCreateWithPath(const char* utf8Path) { return new QLURL{utf8Path ? utf8Path : ""}; }
void QLURLRelease(QLURLRef url) { delete url; }
// The pointer belongs to the URL and is valid only until QLURLRelease.
const char* QLURLGetPath(QLURLRef url) { return url ? url->path.c_str() : ""; }

bool QLThumbnailRequestIsCancelled(QLThumbnailRequestRef thumbnail) {
  return thumbnail && thumbnail->isCancelled();
}

QLContextRef QLThumbnailRequestCreateContext(QLThumbnailRequestRef thumbnail, QLSize size, bool isBitmap,
                                             const void*) {
  return thumbnail ? thumbnail->createContext(QSizeF(size.width, size.height), isBitmap) : nullptr;
}

void QLThumbnailRequestFlushContext(QLThumbnailRequestRef thumbnail, QLContextRef context) {
  if (thumbnail && context) thumbnail->flushContext(context);
}

bool QLPreviewRequestIsCancelled(QLPreviewRequestRef preview) { return preview && preview->isCancelled(); }

QLContextRef QLPreviewRequestCreateContext(QLPreviewRequestRef preview, QLSize size, bool isBitmap,
                                           const void*) {
  return preview ? preview->createContext(QSizeF(size.width, size.height), isBitmap) : nullptr;
}

void QLPreviewRequestFlushContext(QLPreviewRequestRef preview, QLContextRef context) {
  if (preview && context) preview->flushContext(context);
}

QPaintDevice* QLContextGetPaintDevice(QLContextRef context) { return context ? context->paintDevice() : nullptr; }

QLSize QLContextGetSize(QLContextRef context) {
  if (!context) return {0, 0};
  return {context->size.width(), context->size.height()};
}

// The virtual destructor frees the host's derived context together with its paint device. Flushing
// does not release a context.
void QLContextRelease(QLContextRef context) { delete context; }

}  // extern "C"
