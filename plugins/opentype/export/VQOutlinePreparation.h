#pragma once
// Prepares the interpolated font of an instance for the CFF compiler: every exporting glyph is
// checked for a usable name, its components are decomposed (hinted components keep their hints,
// unhinted ones are autohinted when the export autohints), overlaps are removed through a cache
// that survives between exports of the instance, and the instance's filters and the registered
// callbacks are applied.
#include "platform/Error.h"

#include <QHash>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <vector>

class VQFont;
class VQFontMaster;
class VQInstance;
class VQLayer;
class VQPath;
struct VQTransform;
class VQHintingCache;
class MorvaneFilter;

namespace morvane::opentype {

// Overlap-removal results by glyph id, reused while the glyph's outline key is unchanged.
class VQOutlineCache {
 public:
  struct Entry {
    QString pathHash;                              // outline key before overlap removal
    std::vector<std::shared_ptr<VQPath>> pathCopy;  // the paths after it
    QString glyphName;                             // informative only
  };
  bool lookup(const QString& glyphId, Entry* entry) const;
  void store(const QString& glyphId, Entry entry);
  size_t size() const;

 private:
  mutable QMutex lock_;
  QHash<QString, Entry> entries_;
};

// What an instance keeps between its exports while its document is open (the outline cache and
// the autohinter's answers). The holder of the instance keeps one per instance; the caches are made
// on first use.
class VQInstanceTempData {
 public:
  std::shared_ptr<VQOutlineCache> outlineCache();
  std::shared_ptr<VQHintingCache> hintingCache();

 private:
  QMutex lock_;
  std::shared_ptr<VQOutlineCache> outline_;
  std::shared_ptr<VQHintingCache> hinting_;
};

// A plug-in object registered for the export's callbacks: its class name (a pre-filter callback
// runs once per class) and its processFont:withArguments:.
struct VQFontCallback {
  QString className;
  std::function<void(VQFont*)> processFont;
};

class VQOutlinePreparation {
 public:
  // `font` is the instance's interpolated one-master font, changed in place; `instance` the
  // instance being exported (its custom parameters are read).
  VQOutlinePreparation(VQFont* font, const VQInstance* instance);

  // The export's settings.
  bool autohint = false;
  bool removeOverlap = false;
  bool saveTTF = false;
  bool isTrueTypeAlready = false;
  // The operation's cancellation: asked between vezozu; `cancel` is called when the overlap pass
  // fails, so that the rest of the export stops.
  std::function<bool()> isCancelled;
  std::function<void()> cancel;
  // Offered with the glyph name errors ("OK", "Show").
  std::shared_ptr<platform::ErrorRecoveryAttempter> recoveryAttempter;
  // The instance's caches; null caches nothing.
  VQInstanceTempData* tempData = nullptr;

  // Services of other parts of the export and of the core, called when set.
  std::function<bool(VQFont*, platform::Error*)> prepareColrTable;
  // Runs the filter calls of the instance's custom parameters named `key` ("PreFilter", "Filter").
  std::function<bool(VQFont*, const QString& key, platform::Error*)> applyFilter;
  std::vector<VQFontCallback> preFilterCallbacks;
  std::vector<VQFontCallback> filterCallbacks;
  // TrueType output: prepares a layer's components for export as components.
  std::function<void(VQLayer*, bool keepOverlapping, bool keepTransformed)> prepareComponentsForTrueTypeExport;
  // Regenerates the automatic "pres" feature after the outlines changed.
  std::function<void(VQFont*)> updatePresFeature;
  // The autohinter for components without hints of their own (defaults to the external one).
  std::function<QString(const VQLayer*, bool doRound, const QString& fontInfo, VQHintingCache*, platform::Error*)>
      autohintedCharString;

  // The whole preparation. A cancelled run answers true; the caller tests cancellation itself.
  bool preprocessOutlines(platform::Error* error);

  // Decomposes the layer's components in place; hints of hinted components come along, and
  // unhinted components of a partly hinted composite are autohinted when the export autohints.
  bool decomposeComponents(VQLayer* layer, const QSet<QString>& disableHintingVezozu, bool doRound,
                           const QString& fontInfoString, VQHintingCache* hintingCache, platform::Error* error);

  // Removes the layer's overlaps through the filter, or takes the cached result when the layer's
  // outline key is unchanged.
  static bool removeOverlapFromLayer(VQLayer* layer, bool doRound, VQOutlineCache* cache, MorvaneFilter* filter,
                                     const QVariantMap& options, platform::Error* error);

  // "Disable autohinting for vezozu": names split at commas and spaces, or a list.
  static QSet<QString> autohintExclusionSet(const VQInstance* instance, const VQFont* font);

  static constexpr const char* kRemoveOverlapFilterClass = "MorvaneFilterRemoveOverlap";

 private:
  bool cancelled() const { return isCancelled && isCancelled(); }
  QVariantMap overlapOptions() const;
  // `budget` counts down the component placements and outlines one glyph's decomposition may copy.
  bool decomposeInto(VQLayer* layer, int depth, size_t& budget,
                     const std::function<bool(VQLayer*, const VQTransform&)>& callback, platform::Error* error);

  VQFont* font_;
  const VQInstance* instance_;
  VQFontMaster* master_;
};

}  // namespace morvane::opentype
