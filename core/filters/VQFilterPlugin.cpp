#include "core/filters/VQFilterPlugin.h"

#include <QApplication>
#include <QRegularExpression>
#include <QTimer>
#include <map>

#include "core/model/VQFont.h"
#include "core/plugin/VQHostProtocols.h"
#include "core/ui/VQDialogController.h"
#include "core/ui/VQProgressWindow.h"

namespace {

// What a layer held before a run: its own path and hint objects, kept alive so that the steps
// recorded before the run still find them.
struct Content {
  std::vector<std::unique_ptr<VQPath>> paths;
  std::vector<std::unique_ptr<VQHint>> hints;
};

// Swaps the layer's paths and hints with the box's; recorded so that undo and redo swap again.
void swapContent(VQLayer* layer, const std::shared_ptr<Content>& box) {
  std::swap(layer->paths_, box->paths);
  std::swap(layer->hints_, box->hints);
  for (auto& p : layer->paths_) p->setParent(layer);
  for (auto& h : layer->hints_) h->setParent(layer);
  layer->clearSelection();
  if (VQUndoManager* um = layer->undoManager(); um && um->isUndoRegistrationEnabled())
    um->registerUndo([layer, box] { swapContent(layer, box); }, layer->lifeToken());
  layer->contentDidChange();
}

std::shared_ptr<Content> copiedContent(const VQLayer& layer) {
  auto box = std::make_shared<Content>();
  for (const auto& p : layer.paths()) box->paths.push_back(p->copy());
  for (const auto& h : layer.hints()) box->hints.push_back(h->copy());
  return box;
}

}  // namespace

struct VQFilterPlugin::Saved {
  VQLayer* layer = nullptr;
  std::weak_ptr<void> alive;
  std::shared_ptr<Content> originals;  // the layer's own objects while it works on copies
  std::vector<VQElement> selection;    // exactly as it was
};

VQFilterPlugin::VQFilterPlugin() = default;

VQFilterPlugin::~VQFilterPlugin() { *alive_ = false; }

bool VQFilterPlugin::respondsToSelector(std::string_view s) const {
  if (s == "actionName" || s == "view") return true;
  return MorvaneFilter::respondsToSelector(s);
}

platform::Error VQFilterPlugin::setup() { return {}; }

bool VQFilterPlugin::runFilterWithLayer(VQLayer* layer, platform::Error*) {
  if (!layer) return run({}, false, true);
  bool selected = false;
  for (const VQElement& e : layer->selection())
    if (e.node()) selected = true;
  return run({layer}, selected, true);
}

bool VQFilterPlugin::runFilterWithLayer(VQLayer* layer, const QVariantMap&, platform::Error*) {
  if (!layer) return run({}, false, false);
  return run({layer}, false, false);
}

bool VQFilterPlugin::runFilterWithLayers(const QList<VQLayer*>& layers, platform::Error*) {
  return run(layers, false, true);
}

bool VQFilterPlugin::run(const QList<VQLayer*>& given, bool checkSelection, bool withDialog) {
  if (running_) return true;  // a dialog of this filter is up already
  QList<VQLayer*> layers;
  for (VQLayer* l : given)
    if (l && !layers.contains(l)) layers << l;
  if (layers.isEmpty()) return true;
  running_ = true;

  _layers.assign(layers.begin(), layers.end());
  _shadowLayers.clear();
  saved_.clear();
  _checkSelection = checkSelection;
  VQFont* font = layers.front()->font();
  _fontMaster = font ? font->fontMasterForId(layers.front()->associatedMasterId()) : nullptr;

  // The preview is no edit of its own: the histories hear only the result.
  std::vector<VQUndoManager*> histories;
  for (VQLayer* l : _layers)
    if (VQUndoManager* um = l->undoManager(); um && std::find(histories.begin(), histories.end(), um) == histories.end())
      histories.push_back(um);
  for (VQUndoManager* um : histories) um->disableUndoRegistration();

  for (VQLayer* l : _layers) {
    auto shadow = l->copy();
    vq::filters::copySelectionByPlace(*l, *shadow);
    Saved s;
    s.layer = l;
    s.alive = l->lifeToken();
    s.selection = l->selection();
    s.originals = copiedContent(*l);
    swapContent(l, s.originals);  // the layer works on copies from here on
    vq::filters::copySelectionByPlace(*shadow, *l);
    _shadowLayers.push_back(std::move(shadow));
    saved_.push_back(std::move(s));
  }

  QWidget* window = nullptr;
  if (controller_ && controller_->contentView()) window = controller_->contentView()->window();
  QPointer<QWidget> focus = QApplication::focusWidget();
  bool confirmed = !withDialog;
  try {
    if (font) font->disableUpdateInterface();
    setup();
    if (font) font->enableUpdateInterface();
    if (withDialog) {
      if (QWidget* content = view()) {
        VQDialogController dialog(content);
        dialog.setTitle(title());
        confirmed = dialog.runDialog(window) == 1;
      } else {
        confirmed = true;  // nothing to set: the first pass is the result
      }
    }
    if (processQueued_) runPass();
    for (VQUndoManager* um : histories) um->enableUndoRegistration();
    if (confirmed) {
      final();
      commit();
    } else {
      cancelDialog(nullptr);
    }
  } catch (...) {
    hideProgress();
    for (VQUndoManager* um : histories)
      if (!um->isUndoRegistrationEnabled()) um->enableUndoRegistration();
    if (!saved_.empty()) restore();
    _shadowLayers.clear();
    _layers.clear();
    running_ = false;
    throw;
  }
  _shadowLayers.clear();
  _layers.clear();
  saved_.clear();
  running_ = false;
  // The document window takes the keys again, so that Ctrl+Z reaches the run.
  if (window && withDialog) {
    QPointer<QWidget> w = window;
    auto activate = [w, focus] {
      if (!w) return;
      w->activateWindow();
      w->raise();
      if (focus && focus->window() == w) focus->setFocus(Qt::OtherFocusReason);
    };
    activate();
    // Once more after the menu that started the run has closed and handed the focus around.
    QTimer::singleShot(0, w, activate);
  }
  return true;
}

void VQFilterPlugin::process(QObject*) { processQueued_ = false; }

void VQFilterPlugin::setNeedsProcess() {
  if (processQueued_ || !running_) return;
  processQueued_ = true;
  std::weak_ptr<bool> alive = alive_;
  QTimer::singleShot(0, qApp, [this, alive] {
    if (alive.expired() || !processQueued_) return;
    if (inPass_) {  // asked during a pass that lets events through: once more after it
      processQueued_ = false;
      setNeedsProcess();
      return;
    }
    runPass();
  });
}

void VQFilterPlugin::runPass() {
  processQueued_ = false;
  if (!running_) return;
  inPass_ = true;
  VQFont* font = _layers.empty() ? nullptr : _layers.front()->font();
  const bool long_ = _layers.size() >= kProgressThreshold;
  if (long_) showProgress(QApplication::translate("VQFilterPlugin", "%1: preview").arg(title()));
  if (font) font->disableUpdateInterface();
  try {
    process(nullptr);
  } catch (...) {
    if (font) font->enableUpdateInterface();
    hideProgress();
    inPass_ = false;
    throw;
  }
  if (font) font->enableUpdateInterface();
  if (long_) hideProgress();
  inPass_ = false;
}

void VQFilterPlugin::showProgress(const QString& message) {
  if (!progress_) progress_ = std::make_unique<VQProgressWindow>();
  progress_->setTitle(title());
  progress_->setMessage(message);
  progress_->setShowsCancelButton(false);
  QWidget* window = controller_ && controller_->contentView() ? controller_->contentView()->window() : nullptr;
  progress_->beginSheetForWindow(window);
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void VQFilterPlugin::hideProgress() {
  if (progress_ && progress_->isSheetVisible()) progress_->endSheet();
}

void VQFilterPlugin::stepProgress(size_t index) {
  if (!progress_ || !progress_->isSheetVisible() || index % 64 != 0) return;
  progress_->setMessage(QApplication::translate("VQFilterPlugin", "%1 of %2 layers").arg(index).arg(_layers.size()));
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void VQFilterPlugin::commit() {
  const bool long_ = saved_.size() >= kProgressThreshold;
  if (long_) showProgress(QApplication::translate("VQFilterPlugin", "Applying %1").arg(title()));
  // One step per glyph history, the glyph's layers together.
  std::map<VQUndoManager*, std::vector<Saved*>> byHistory;
  std::vector<VQUndoManager*> order;
  for (Saved& s : saved_) {
    if (s.alive.expired()) continue;
    VQUndoManager* um = s.layer->undoManager();
    if (!byHistory.count(um)) order.push_back(um);
    byHistory[um].push_back(&s);
  }
  size_t done = 0;
  for (VQUndoManager* um : order) {
    if (um) um->beginUndoGrouping();
    for (Saved* s : byHistory[um]) {
      // The layer keeps the result; undo brings back the objects it held before.
      VQLayer* layer = s->layer;
      auto box = s->originals;
      if (um && um->isUndoRegistrationEnabled())
        um->registerUndo([layer, box] { swapContent(layer, box); }, layer->lifeToken());
      layer->clearSelection();
      stepProgress(++done);
    }
    if (um) {
      um->setActionName(actionName());
      um->endUndoGrouping();
    }
  }
  if (long_) hideProgress();
}

void VQFilterPlugin::restore() {
  for (Saved& s : saved_) {
    if (s.alive.expired()) continue;
    VQLayer* layer = s.layer;
    VQUndoManager* um = layer->undoManager();
    if (um) um->disableUndoRegistration();
    swapContent(layer, s.originals);
    if (um) um->enableUndoRegistration();
    layer->setSelection(s.selection);
  }
  saved_.clear();
}

void VQFilterPlugin::cancelDialog(QObject*) { restore(); }

namespace vq::filters {

void copySelectionByPlace(const VQLayer& from, VQLayer& to) {
  for (const VQElement& e : from.selection()) {
    const VQNode* n = e.node();
    if (!n || !n->parent()) continue;
    long p = -1;
    for (size_t i = 0; i < from.countOfPaths(); ++i)
      if (from.pathAtIndex(i) == n->parent()) p = long(i);
    const long k = n->index();
    if (p < 0 || k < 0) continue;
    VQPath* target = to.pathAtIndex(size_t(p));
    if (target && size_t(k) < target->countOfNodes()) to.addSelection(target->nodes()[size_t(k)].get());
  }
}

namespace {
const char* const kHintNodeKeys[] = {"origin", "target", "other1", "other2"};

std::optional<std::pair<long, long>> indexPair(const QVariant& v) {
  static const QRegularExpression pair(QStringLiteral("^\\s*\\{?\\s*(\\d+)\\s*,\\s*(\\d+)\\s*\\}?\\s*$"));
  const QRegularExpressionMatch m = pair.match(v.toString());
  if (!m.hasMatch()) return std::nullopt;
  return std::make_pair(m.captured(1).toLong(), m.captured(2).toLong());
}
}  // namespace

VQHintNodes::VQHintNodes(VQLayer& layer) : layer_(layer) {
  for (size_t i = 0; i < layer.hints().size(); ++i) {
    const VQHint& h = *layer.hints()[i];
    for (const char* key : kHintNodeKeys) {
      const auto at = indexPair(h.value(QLatin1String(key)));
      if (!at) continue;
      const VQPath* p = layer.pathAtIndex(size_t(at->first));
      if (!p || at->second < 0 || size_t(at->second) >= p->countOfNodes()) continue;
      refs_.push_back({i, QLatin1String(key), p->nodes()[size_t(at->second)].get()});
    }
  }
}

void VQHintNodes::restore() {
  for (const Ref& r : refs_) {
    if (r.hint >= layer_.hints().size()) continue;
    for (size_t p = 0; p < layer_.countOfPaths(); ++p) {
      const long k = layer_.pathAtIndex(p)->indexOfNode(r.node);
      if (k < 0) continue;
      const QString place = QStringLiteral("{%1, %2}").arg(p).arg(k);
      if (layer_.hints()[r.hint]->value(r.key).toString() != place) layer_.hints()[r.hint]->setValue(r.key, place);
      break;
    }
  }
}

}  // namespace vq::filters
