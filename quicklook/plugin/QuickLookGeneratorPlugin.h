#pragma once
// The generator plug-in's exported functions. The service finds the factory by name through the
// bundle's information list and reaches the rest through the instance's interface table.
#include "quicklook/thumbnailer/QLService.h"

#define MORVANE_QL_EXPORT extern "C" __attribute__((visibility("default")))

// The plug-in's own factory identifier.
inline constexpr const char* kMorvaneQLFactoryID = "F4AE2377-CCDC-4F41-9908-797060BC2BF6";

// Instance record: the service reads the first field as the interface table.
struct QuickLookGeneratorPluginType {
  QLGeneratorInterfaceStruct* conduitInterface;
  QLUUIDRef factoryID;
  std::uint32_t refCount;
};

MORVANE_QL_EXPORT void* QuickLookGeneratorPluginFactory(void* allocator, QLUUIDRef typeID);
MORVANE_QL_EXPORT QuickLookGeneratorPluginType* AllocQuickLookGeneratorPluginType(QLUUIDRef inFactoryID);
MORVANE_QL_EXPORT void DeallocQuickLookGeneratorPluginType(QuickLookGeneratorPluginType* thisInstance);
MORVANE_QL_EXPORT QLStatus QuickLookGeneratorQueryInterface(void* thisInstance, QLUUIDBytes iid, void** ppv);
MORVANE_QL_EXPORT QLRefCount QuickLookGeneratorPluginAddRef(void* thisInstance);
MORVANE_QL_EXPORT QLRefCount QuickLookGeneratorPluginRelease(void* thisInstance);

MORVANE_QL_EXPORT QLStatus GenerateThumbnailForURL(void* thisInterface, QLThumbnailRequestRef thumbnail,
                                                   QLURLRef url, const char* contentTypeUTI, const void* options,
                                                   QLSize maxSize);
MORVANE_QL_EXPORT void CancelThumbnailGeneration(void* thisInterface, QLThumbnailRequestRef thumbnail);
MORVANE_QL_EXPORT QLStatus GeneratePreviewForURL(void* thisInterface, QLPreviewRequestRef preview, QLURLRef url,
                                                 const char* contentTypeUTI, const void* options);
MORVANE_QL_EXPORT void CancelPreviewGeneration(void* thisInterface, QLPreviewRequestRef preview);
