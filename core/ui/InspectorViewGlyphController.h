#pragma once
// The glyph inspector that tools show under the canvas: the layer's glyph name, width, side
// bearings and its kerning with the neighbouring glyphs of the text. It keeps no glyph alive: the
// layers are looked up again through their life tokens, so a glyph removed while shown reads as none.
#include <QPointer>
#include <memory>

#include "core/model/VQModel.h"
#include "platform/Window.h"

class QLabel;
class VQGlyphViewControllerProtocol;

class InspectorViewGlyphController : public platform::ViewController {
 public:
  InspectorViewGlyphController();
  ~InspectorViewGlyphController() override;

  VQGlyphViewControllerProtocol* controller() const { return controller_; }
  void setController(VQGlyphViewControllerProtocol* c) { controller_ = c; }
  VQLayer* previousLayer() const;
  void setPreviousLayer(VQLayer* layer);
  VQLayer* nextLayer() const;
  void setNextLayer(VQLayer* layer);
  VQLayer* representedObject() const;
  void setRepresentedObject(VQLayer* layer);

  // What the inspector shows, one field per line: name, width, left and right side bearings
  // (empty for a layer without outline), kerning with the previous and the next glyph.
  QString summary() const;
  void loadView() override;

 private:
  struct Link {
    VQLayer* layer = nullptr;
    std::weak_ptr<void> life;
    VQLayer* get() const { return life.expired() ? nullptr : layer; }
    void set(VQLayer* l) {
      layer = l;
      life = l ? l->lifeToken() : std::weak_ptr<void>();
    }
  };
  void refresh();
  VQGlyphViewControllerProtocol* controller_ = nullptr;
  Link previous_, next_, layer_;
  QPointer<QLabel> label_;
};
