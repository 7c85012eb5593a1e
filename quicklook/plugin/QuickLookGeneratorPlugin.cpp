#include "quicklook/plugin/QuickLookGeneratorPlugin.h"

#include <cstdlib>
#include <cstring>

namespace {

// The first four entries; the callbacks are filled in when the service asks for them.
QLGeneratorInterfaceStruct myInterfaceFtbl = {
    nullptr, QuickLookGeneratorQueryInterface, QuickLookGeneratorPluginAddRef, QuickLookGeneratorPluginRelease,
    nullptr, nullptr, nullptr, nullptr};

bool sameUUID(QLUUIDRef a, const char* text) {
  QLUUIDRef b = QLUUIDCreateFromString(text);
  bool same = QLUUIDEqual(a, b);
  QLUUIDRelease(b);
  return same;
}

}  // namespace

QuickLookGeneratorPluginType* AllocQuickLookGeneratorPluginType(QLUUIDRef inFactoryID) {
  auto* instance = static_cast<QuickLookGeneratorPluginType*>(std::malloc(sizeof(QuickLookGeneratorPluginType)));
  if (!instance) return nullptr;
  std::memset(instance, 0, sizeof(*instance));
  instance->conduitInterface =
      static_cast<QLGeneratorInterfaceStruct*>(std::malloc(sizeof(QLGeneratorInterfaceStruct)));
  if (!instance->conduitInterface) {
    std::free(instance);
    return nullptr;
  }
  std::memcpy(instance->conduitInterface, &myInterfaceFtbl, sizeof(QLGeneratorInterfaceStruct));
  instance->factoryID = QLUUIDRetain(inFactoryID);
  CFPlugInAddInstanceForFactory(inFactoryID);
  instance->refCount = 1;
  return instance;
}

void DeallocQuickLookGeneratorPluginType(QuickLookGeneratorPluginType* thisInstance) {
  QLUUIDRef factoryID = thisInstance->factoryID;
  std::free(thisInstance->conduitInterface);
  std::free(thisInstance);
  if (factoryID) {
    CFPlugInRemoveInstanceForFactory(factoryID);
    QLUUIDRelease(factoryID);
  }
}

QLStatus QuickLookGeneratorQueryInterface(void* thisInstance, QLUUIDBytes iid, void** ppv) {
  QLUUIDRef interfaceID = QLUUIDCreateFromBytes(iid);
  const bool callbacks = sameUUID(interfaceID, kQLGeneratorCallbacksInterfaceID);
  QLUUIDRelease(interfaceID);
  if (callbacks) {
    auto* instance = static_cast<QuickLookGeneratorPluginType*>(thisInstance);
    instance->conduitInterface->GenerateThumbnailForURL = GenerateThumbnailForURL;
    instance->conduitInterface->CancelThumbnailGeneration = CancelThumbnailGeneration;
    instance->conduitInterface->GeneratePreviewForURL = GeneratePreviewForURL;
    instance->conduitInterface->CancelPreviewGeneration = CancelPreviewGeneration;
    instance->conduitInterface->AddRef(thisInstance);
    *ppv = thisInstance;
    return 0;
  }
  *ppv = nullptr;
  return kQLNoInterface;
}

QLRefCount QuickLookGeneratorPluginAddRef(void* thisInstance) {
  auto* instance = static_cast<QuickLookGeneratorPluginType*>(thisInstance);
  return ++instance->refCount;
}

QLRefCount QuickLookGeneratorPluginRelease(void* thisInstance) {
  auto* instance = static_cast<QuickLookGeneratorPluginType*>(thisInstance);
  instance->refCount -= 1;
  if (instance->refCount == 0) {
    DeallocQuickLookGeneratorPluginType(instance);
    return 0;
  }
  return instance->refCount;
}

void* QuickLookGeneratorPluginFactory(void*, QLUUIDRef typeID) {
  if (!sameUUID(typeID, kQLGeneratorTypeID)) return nullptr;
  QLUUIDRef factoryID = QLUUIDCreateFromString(kMorvaneQLFactoryID);
  QuickLookGeneratorPluginType* result = AllocQuickLookGeneratorPluginType(factoryID);
  QLUUIDRelease(factoryID);
  return result;
}
