#pragma once
// The base of dialog filters: fills the working layers and their untouched copies, shows the
// filter's view in a dialog while the filter previews on the working layers, and on OK records
// the result as one undo step per glyph (named by actionName); Cancel puts back exactly what was
// there (paths, hints and the selection). Long runs show a progress sheet.
#include <QPointer>
#include <QWidget>
#include <memory>
#include <vector>

#include "core/plugin/MorvaneFilter.h"

class VQFontMaster;
class VQNode;
class VQProgressWindow;

class VQFilterPlugin : public MorvaneFilter {
 public:
  VQFilterPlugin();
  ~VQFilterPlugin() override;

  // Sent when the dialog opens. Subclasses call this one first, set their defaults, read their
  // settings from the master's user data, show them and send process(nullptr).
  platform::Error setup() override;
  // The dialog run on one layer; only its selected nodes change when it has a selection.
  bool runFilterWithLayer(VQLayer* layer, platform::Error* error) override;
  // The same without a dialog, as if OK were pressed after setup.
  bool runFilterWithLayer(VQLayer* layer, const QVariantMap& options, platform::Error* error) override;
  bool runFilterWithLayers(const QList<VQLayer*>& layers, platform::Error* error) override;
  quint64 interfaceVersion() const override { return 1; }
  QString keyEquivalent() const override { return {}; }
  VQGlyphViewControllerProtocol* controller() const override { return controller_; }
  void setController(VQGlyphViewControllerProtocol* controller) override { controller_ = controller; }
  QString actionName() const override { return title(); }
  QWidget* view() override { return _view; }
  bool respondsToSelector(std::string_view selector) const override;

  // Re-runs the preview. Subclasses end their own pass with this one: it lets the views know
  // once for all layers.
  virtual void process(QObject* sender);
  // Asks for a preview pass on the next turn of the event loop: several control changes in a row
  // make one pass.
  void setNeedsProcess();
  // Sent on OK. Subclasses store their settings.
  virtual void final() {}
  // Cancel: the layers get back what they held.
  virtual void cancelDialog(QObject* sender);

  // Layers at or above this count get a progress sheet while they are worked on.
  static constexpr size_t kProgressThreshold = 200;

 protected:
  // The working layers, their copies as they were (same order, selection included), whether only
  // selected nodes may change, and the layers' master.
  std::vector<VQLayer*> _layers;
  std::vector<std::unique_ptr<VQLayer>> _shadowLayers;
  bool _checkSelection = false;
  VQFontMaster* _fontMaster = nullptr;
  QPointer<QWidget> _view;
  // Sent by a long pass for every layer, with its index: the progress sheet follows it.
  void stepProgress(size_t index);

 private:
  struct Saved;
  bool run(const QList<VQLayer*>& layers, bool checkSelection, bool withDialog);
  // A preview pass with the font's announcements gathered, behind a progress sheet when long.
  void runPass();
  void commit();
  void restore();
  void showProgress(const QString& message);
  void hideProgress();

  VQGlyphViewControllerProtocol* controller_ = nullptr;
  std::vector<Saved> saved_;
  bool processQueued_ = false;
  bool inPass_ = false;
  bool running_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::unique_ptr<VQProgressWindow> progress_;
};

namespace vq::filters {
// Copies the selection of `from` to `to` by place: node n of path p selected in one selects node n
// of path p in the other (where it has one).
void copySelectionByPlace(const VQLayer& from, VQLayer& to);
// The nodes a layer's hints stand on, kept across edits that insert and remove nodes: `save` notes
// each hint's nodes, `restore` writes their new places back (a hint whose node went keeps its old
// place).
class VQHintNodes {
 public:
  explicit VQHintNodes(VQLayer& layer);
  void restore();

 private:
  struct Ref {
    size_t hint;
    QString key;
    const VQNode* node;
  };
  VQLayer& layer_;
  std::vector<Ref> refs_;
};
}  // namespace vq::filters
