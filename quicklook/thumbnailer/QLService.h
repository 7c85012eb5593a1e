#pragma once
// The file-preview service's side of the generator plug-in model, as morvane-thumbnailer provides
// it: UUIDs, the registry of plug-in instances per factory, the generator interface table, and
// the request operations a generator calls (cancellation, a drawing context of a given size,
// handing it back). Hosts implement the requests and contexts with the classes at the end.
#include <QSizeF>
#include <QString>
#include <cstdint>

class QPaintDevice;

extern "C" {

typedef std::int32_t QLStatus;  // 0: no error
typedef std::uint32_t QLRefCount;

// The interface query's "no such interface" status.
constexpr QLStatus kQLNoInterface = static_cast<QLStatus>(0x80000004u);

// A UUID as 16 raw bytes, in the order its text form writes them.
struct QLUUIDBytes {
  std::uint8_t byte[16];
};

typedef struct QLUUID* QLUUIDRef;
typedef struct QLURL* QLURLRef;
typedef struct QLThumbnailRequest* QLThumbnailRequestRef;
typedef struct QLPreviewRequest* QLPreviewRequestRef;
typedef struct QLContext* QLContextRef;

struct QLSize {
  double width, height;
};

// Reference-counted UUID objects. Create answers null for text that is not a UUID.
QLUUIDRef QLUUIDCreateFromString(const char* text);
QLUUIDRef QLUUIDCreateFromBytes(QLUUIDBytes bytes);
QLUUIDRef QLUUIDRetain(QLUUIDRef uuid);
void QLUUIDRelease(QLUUIDRef uuid);
QLUUIDBytes QLUUIDGetBytes(QLUUIDRef uuid);
bool QLUUIDEqual(QLUUIDRef a, QLUUIDRef b);

// Instances a plug-in made for a factory, counted by the service.
void CFPlugInAddInstanceForFactory(QLUUIDRef factoryID);
void CFPlugInRemoveInstanceForFactory(QLUUIDRef factoryID);
int QLPlugInInstanceCountForFactory(QLUUIDRef factoryID);

// A file URL.
QLURLRef QLURLCreateWithPath(const char* utf8Path);
void QLURLRelease(QLURLRef url);
const char* QLURLGetPath(QLURLRef url);  // UTF-8

// The generator interface table: eight entries in this order.
struct QLGeneratorInterfaceStruct {
  void* _reserved;
  QLStatus (*QueryInterface)(void* thisInstance, QLUUIDBytes iid, void** ppv);
  QLRefCount (*AddRef)(void* thisInstance);
  QLRefCount (*Release)(void* thisInstance);
  QLStatus (*GenerateThumbnailForURL)(void* thisInterface, QLThumbnailRequestRef thumbnail, QLURLRef url,
                                      const char* contentTypeUTI, const void* options, QLSize maxSize);
  void (*CancelThumbnailGeneration)(void* thisInterface, QLThumbnailRequestRef thumbnail);
  QLStatus (*GeneratePreviewForURL)(void* thisInterface, QLPreviewRequestRef preview, QLURLRef url,
                                    const char* contentTypeUTI, const void* options);
  void (*CancelPreviewGeneration)(void* thisInterface, QLPreviewRequestRef preview);
};

// The plug-in's exported factory: allocator (unused), requested type.
typedef void* (*QLPlugInFactoryFunction)(void* allocator, QLUUIDRef typeID);

bool QLThumbnailRequestIsCancelled(QLThumbnailRequestRef thumbnail);
// A context of `size` canvas units; null when the host has none to give. `properties` is unused.
QLContextRef QLThumbnailRequestCreateContext(QLThumbnailRequestRef thumbnail, QLSize size, bool isBitmap,
                                             const void* properties);
void QLThumbnailRequestFlushContext(QLThumbnailRequestRef thumbnail, QLContextRef context);

bool QLPreviewRequestIsCancelled(QLPreviewRequestRef preview);
QLContextRef QLPreviewRequestCreateContext(QLPreviewRequestRef preview, QLSize size, bool isBitmap,
                                           const void* properties);
void QLPreviewRequestFlushContext(QLPreviewRequestRef preview, QLContextRef context);

// What a context draws on, and the canvas size it was asked for.
QPaintDevice* QLContextGetPaintDevice(QLContextRef context);
QLSize QLContextGetSize(QLContextRef context);
void QLContextRelease(QLContextRef context);

}  // extern "C"

// The type identifiers the service knows.
inline constexpr const char* kQLGeneratorTypeID = "5E2D9680-5022-40FA-B806-43349622E5B9";
inline constexpr const char* kQLGeneratorCallbacksInterfaceID = "865AF5E0-6D30-4345-951B-D37105754F2D";

// Host side. A context owns its paint device; the host reads the drawing at flush time.
struct QLContext {
  virtual ~QLContext();
  virtual QPaintDevice* paintDevice() = 0;
  QSizeF size;
};

// One request of either kind. The plug-in sees it only through the operations above.
struct QLRequestBase {
  virtual ~QLRequestBase();
  virtual bool isCancelled() const { return false; }
  virtual QLContext* createContext(QSizeF size, bool isBitmap) = 0;
  virtual void flushContext(QLContext* context) = 0;
};
struct QLThumbnailRequest : QLRequestBase {};
struct QLPreviewRequest : QLRequestBase {};
