#pragma once
// The controller of one edit tab: builds the tab's views ("GlyphEditView": the canvas under a
// scroll view whose document view is the frame view), wires them to itself, keeps what the
// layout reads (master, writing direction, features, script) and answers the tools, reporters
// and palettes that reach the edit view controller.
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QVariantMap>
#include <memory>

#include "app/editview/VQGlyphEditView.h"
#include "app/editview/VQLayoutManager.h"
#include "app/window/VQTabViewController.h"
#include "core/plugin/VQHostProtocols.h"
#include "platform/Event.h"
#include "platform/Window.h"

class QScrollArea;
class VQFrameView;

class VQEditViewController : public VQEditViewControllerBase, public VQLayoutController {
 public:
  VQEditViewController();
  ~VQEditViewController() override;
  // Builds the tab's views (the layout "GlyphEditView") and wires them.
  void loadView() override;
  void awakeFromNib();

  VQGlyphEditView* graphicView() const override { return graphicView_; }
  VQFrameView* frameView() const { return frameView_; }
  QScrollArea* scrollView() const { return scrollView_; }
  QWidget* contentView() const override;
  // The window controller of the tab's window; a host given with setHostWindow answers first
  // (tests, and windows other than the document window).
  VQWindowControllerProtocol* controller() const;
  void setHostWindow(VQWindowControllerProtocol* w) { hostWindow_ = w; }

  void setRepresentedObject(std::shared_ptr<VQFont> font) override;
  VQFont* representedFont() const { return representedObject().get(); }
  // An empty title becomes "Morvane".
  void setTitle(const QString& t);

  quint64 masterIndex() const override;
  void setMasterIndex(quint64 i) override;
  int writingDirection() const override { return writingDirection_; }
  void setWritingDirection(qint8 d) override;
  void setFrameSize_previewHeight_previewVisible(QSizeF size, double previewHeight, bool previewVisible) override;
  VQUndoManager* activeMasterUndoManager() const override;
  QList<VQLayer*> allLayers() const override;
  QList<VQLayer*> selectedLayers() const override;
  VQLayer* activeLayer() const override;
  VQLayer* shadowLayer() const override { return shadowLayer_; }
  void setShadowLayer(VQLayer* l) override { shadowLayer_ = l; }
  double scale() const override;
  void setScale(double s) override;
  qint64 selectedInstance() const { return selectedInstance_; }
  void setSelectedInstance(qint64 i) { selectedInstance_ = i; }
  QVariantList selection() const { return selection_; }
  void setSelection(const QVariantList& s) { selection_ = s; }
  QVariantMap tempData() const { return tempData_; }
  void setTempData(const QVariantMap& d) { tempData_ = d; }
  bool work() const { return work_; }
  void setWork(bool w) { work_ = w; }

  // What the layout reads.
  VQFont* layoutFont() const override { return representedFont(); }
  QStringList allFeatures() const override { return allFeatures_; }
  QSet<QString> selectedFeatures() const override { return selectedFeatures_; }
  void setSelectedFeatures(const QSet<QString>& f);
  QString selectedScript() const override { return selectedScript_; }
  void setSelectedScript(const QString& s) { selectedScript_ = s; }

  void initialZoom() override;
  void redraw();
  void forceRedraw();
  void scrollEditViewToVezozuAtIndex(quint64 i);
  bool keyDown(const platform::Event& e);
  void didGetSelected() override;
  void didUnselect() override;

  // Seams of the format bar, the pop-ups and the preview: filled by their own commands later.
  void updateFormatBar() override {}
  void updatePreview() {}
  void _updateInstancePopup() {}
  // Fills allFeatures with the compiled substitution features, each once, without "aalt".
  void _updateFeaturePopup();

  // Saved state, as keyed values.
  void encodeRestorableState(QVariantMap& coder) const;
  void restoreState(const QVariantMap& coder);
  void encodeRestorableStateWithCoder(platform::KeyedArchiver& coder) const override;
  void restoreStateWithCoder(platform::KeyedUnarchiver& coder) override;

 private:
  void observeFont(bool on);
  void textChanged(bool kerningOnly);

  VQGlyphEditView* graphicView_ = nullptr;
  VQFrameView* frameView_ = nullptr;
  QScrollArea* scrollView_ = nullptr;
  QPointer<QWidget> ownedView_;  // deleted here only while no window holds it
  VQWindowControllerProtocol* hostWindow_ = nullptr;
  VQFont* observedFont_ = nullptr;
  int fontObserver_ = 0;
  quint64 masterIndex_ = 0;
  qint8 writingDirection_ = 0;
  QVariantList selection_;
  VQLayer* shadowLayer_ = nullptr;
  QString selectedScript_;
  qint64 selectedInstance_ = -2;
  bool hasRegisteredForObservation_ = false;
  bool isRestoring_ = false;
  bool work_ = false;
  QSet<QString> selectedFeatures_;
  QStringList allFeatures_;
  QVariantMap tempData_;
};
