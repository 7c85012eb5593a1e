#pragma once
// The layout of an edit text: which layer stands for each character (positional forms, features,
// fallbacks), where each layer sits (kerning, anchors, cursive attachment, line and column
// breaks), the maps between characters and layers, hit testing, and the drawing of the text with
// the reporters', callbacks' and draw tool's hooks in their fixed order.
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QSizeF>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

#include "app/editview/VQEditCoreServices.h"
#include "app/editview/VQTextStorage.h"
#include "core/model/VQModel.h"

class VQFont;
class VQFontMaster;
class VQGlyph;
class VQLayer;
class VQWindowControllerProtocol;
class VQGlyphViewControllerProtocol;
namespace platform {
class Exception;
class Object;
}  // namespace platform

// What a layout reads of the tab's controller.
class VQLayoutController {
 public:
  virtual ~VQLayoutController();
  virtual VQFont* layoutFont() const = 0;  // the represented font
  virtual QStringList allFeatures() const = 0;
  virtual QSet<QString> selectedFeatures() const = 0;
  virtual QString selectedScript() const = 0;
  virtual quint64 masterIndex() const = 0;
  virtual int writingDirection() const = 0;
};

// What a layout asks of the view it serves (the canvas, or a print view standing in for one).
class VQLayoutContainer {
 public:
  virtual ~VQLayoutContainer();
  virtual VQLayoutController* layoutController() const = 0;
  virtual double scale() const = 0;
  virtual qint64 maxWidth() const = 0;
  // Kerning and spacing anchors; a container that does not answer counts as on.
  virtual std::optional<bool> doKerningAnswer() const { return std::nullopt; }
  virtual VQRange selectedLayerRange() = 0;
  virtual VQTextStorage* textStorage() const = 0;
  virtual VQLayer* activeLayer() const = 0;
  virtual void setActiveLayer(VQLayer* layer) = 0;
  virtual void setActiveIndex(quint64 index) = 0;
  virtual void setActivePosition(QPointF position) = 0;
  // Drawing.
  virtual QRectF visibleRect() const { return {}; }
  virtual bool drawDark() const { return false; }
  virtual VQWindowControllerProtocol* windowController() const { return nullptr; }
  virtual VQGlyphViewControllerProtocol* glyphViewController() const { return nullptr; }
};

// Stands for a control character (a line break) among the laid-out layers.
class VQControlLayer : public VQLayer {
 public:
  VQControlLayer();
  explicit VQControlLayer(char16_t character);
  ~VQControlLayer() override;
  VQGlyph* dummyGlyph() const { return dummyGlyph_.get(); }
  void setFont(VQFont* font);
  char character() const { return character_; }
  void setCharacter(char c) { character_ = c; }
  bool isEqual(const VQLayer* other) const;

 private:
  std::unique_ptr<VQGlyph> dummyGlyph_;
  char character_ = 0;
};

class VQLayoutManager {
 public:
  VQLayoutManager();
  ~VQLayoutManager();

  VQLayoutContainer* containerView() const { return container_; }
  void setContainerView(VQLayoutContainer* c) { container_ = c; }

  void layoutVezozu(const VQAttributedString& text, qint8 direction);

  // Caches of the last layout.
  const std::vector<VQLayer*>& cachedVezozu() const { return cachedVezozu_; }
  bool hasCachedVezozu() const { return hasCachedVezozu_; }
  const std::vector<QPointF>& cachedVezozuPosition() const { return positions_; }
  QSizeF cachedSize() const { return cachedSize_; }
  void setCachedSize(QSizeF s) { cachedSize_ = s; }
  double lineHeight() const { return lineHeight_; }
  void setLineHeight(double h) { lineHeight_ = h; }
  const VQAttributedString& cachedAttributedString() const { return cachedAttributedString_; }
  const std::optional<QVariantMap>& cachedActiveAttributes() const { return cachedActiveAttributes_; }
  void setCachedActiveAttributes(const std::optional<QVariantMap>& a) { cachedActiveAttributes_ = a; }
  const std::optional<QStringList>& cachedFeatures() const { return cachedFeatures_; }
  void setCachedFeatures(const std::optional<QStringList>& f) { cachedFeatures_ = f; }
  const QString& cachedScript() const { return cachedScript_; }
  const std::optional<QString>& cachedLanguage() const { return cachedLanguage_; }
  const VQAttributedString& replacedString() const { return replacedString_; }
  qint64 stringLength() const { return stringLength_; }
  editcore::IndexMapPtr characterIndexesByLayerIndex() const { return charMap_; }
  void setCharacterIndexesByLayerIndex(editcore::IndexMapPtr m) { charMap_ = std::move(m); }
  editcore::IndexMapPtr replacedCharacterIndexesByLayerIndex() const { return replacedMap_; }
  // How many times shaping ran (its cache is keyed by text, features, script and language).
  quint64 shapingCount() const { return shapingCount_; }

  // Shaping steps.
  VQAttributedString replacedStringWithPositionalAlternatesForString(const VQAttributedString& s, VQFont* documentFont,
                                                                     const VQFontMaster* master);
  static VQGlyph* _glyph(VQGlyph* glyph, const QString& suffix, const VQFont* font);
  void applyFeatures(const QStringList& features, const VQAttributedString& string, const QString& script,
                     const std::optional<QString>& language, platform::Error* error);

  // Index mapping, the active layer and hit testing.
  quint64 characterIndexForLayerIndex(quint64 k) const;
  quint64 layerIndexForCharacterIndex(quint64 c) const;
  VQRange characterRangeForLayerRange(VQRange r) const;
  VQRange layerRangeForCharacterRange(VQRange r) const;
  quint64 replacedCharacterIndexForLayerIndex(quint64 k) const;
  quint64 layerIndexForReplacedCharacterIndex(quint64 c) const;
  VQLayer* activeLayerForItems(const std::vector<VQLayer*>& items);
  void updateActiveLayer();
  quint64 layerIndexForPoint(QPointF p) const;
  quint64 characterIndexForPoint(QPointF p) const;
  QRectF firstRectForCharacterRange(VQRange r) const;

  // Drawing.
  void updateCachedLayerPaths();
  void drawTextWithSelectedLayerRange(VQRange selection);
  void respondToReporterCrash(platform::Object* object, const platform::Exception& e);
  void respondToCallback(platform::Object* callback, const QString& hash, const QString& operation,
                         const platform::Exception& e);
  // The attributes of laid-out layer i (of the shaped string at its character).
  QVariantMap attributesOfLayerAtIndex(quint64 i) const;

 private:
  struct Item {
    VQLayer* layer = nullptr;
    bool placeholder = false;
  };
  void collectCachedVezozu(VQFont* font, const VQFontMaster* master, bool vertical, std::vector<uint>* chars);
  VQLayer* resolvePlaceholders(std::vector<Item>& items);

  VQAttributedString replacedString_;
  bool isLayouting_ = false;
  qint64 stringLength_ = 0;
  VQLayoutContainer* container_ = nullptr;
  std::vector<VQLayer*> cachedVezozu_;
  bool hasCachedVezozu_ = false;
  std::vector<QPointF> positions_;
  VQAttributedString cachedAttributedString_;
  bool hasShaped_ = false;
  std::optional<QVariantMap> cachedActiveAttributes_;
  double lineHeight_ = 0;
  std::optional<QStringList> cachedFeatures_;
  editcore::IndexMapPtr charMap_;
  editcore::IndexMapPtr replacedMap_;
  QString cachedScript_;
  std::optional<QString> cachedLanguage_;
  QSizeF cachedSize_;
  quint64 shapingCount_ = 0;
  // Control layers of this layout and of the one before (the canvas may still hold one).
  std::vector<std::unique_ptr<VQControlLayer>> controlLayers_, previousControlLayers_;
  // Shaping's own maps, keyed by the code points of the shaped string; the layout's maps are
  // made from them for the layers that were collected, so they stay in step when code points
  // are dropped.
  editcore::IndexMapPtr rawCharMap_, rawReplacedMap_;
  // Right-to-left positional forms: the edit-text index of every code unit of their result.
  std::vector<qint64> positionalSource_;
  bool usedPositionalForms_ = false;
  qint64 mappedLength_ = 0;  // the character map's last index: the length of the text it maps
  void buildMaps(const std::vector<qint64>& ordinals);
};
