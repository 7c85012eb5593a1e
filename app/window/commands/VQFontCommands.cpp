// Commands on the whole font or the selected layers that hand the work to the core: generating
// instances, decomposing components, assigning a mask, importing AFM files.
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QStringDecoder>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/document/VQDocument.h"
#include "app/window/VQWindowController.h"
#include "core/model/VQColorLayers.h"
#include "core/model/VQFontAFM.h"
#include "core/model/VQModel.h"
#include "core/model/VQUndoManager.h"
#include "platform/DocumentController.h"

namespace {

// Imports AFM files, opens generated instances as new documents, decomposes components and fills
// layer backgrounds from another font. Each command starts from documentFont and stops without
// one. An import goes through chooseFile and readImportFile before the core parses the text, and
// its failures, like those of instance generation, are presented on the document. The two commands
// that edit selected layers open one undo group per layer, so a group must be closed on every path
// that opened it. The slot here holds a replacement for the file dialog, which chooseFile asks
// first.
VQWindowController::OpenPanel& openPanelSlot() {
  static VQWindowController::OpenPanel panel;
  return panel;
}

// Files larger than this are no text files a designer means to import.
constexpr qint64 kMaxImportBytes = 32ll * 1024 * 1024;

}  // namespace

VQWindowController::OpenPanel VQWindowController::setOpenPanel(OpenPanel panel) {
  // Returns the panel that was set before, so a caller can put it back afterwards.
  return std::exchange(openPanelSlot(), std::move(panel));
}

QString VQWindowController::chooseFile(const QString& title, const QString& prompt, const QString& type) {
  // A replacement panel gets the window, the title and the type, but not the prompt.
  if (openPanelSlot()) return openPanelSlot()(window(), title, type);
  QFileDialog dialog(window(), title);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setLabelText(QFileDialog::Accept, prompt);
  // The type "afm" gives the filter "AFM (*.afm)".
  dialog.setNameFilter(QStringLiteral("%1 (*.%2)").arg(type.toUpper(), type));
  dialog.setWindowModality(Qt::WindowModal);
  // Cancel gives an empty path, which importAfm takes as a quiet end and not as an error.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first();
}

bool VQWindowController::readImportFile(const QString& path, QString* text) {
  // Presents the reason and returns false, so that each check below can end with a single return.
  auto fail = [&](const QString& why) {
    document_->presentError(platform::Error::withDescription(platform::kMorvaneDomain, 1,
                                                             QStringLiteral("The file “%1” could not be imported.").arg(QFileInfo(path).fileName()),
                                                             why));
    return false;
  };
  QFile f(path);
  // The size is tested before anything is read; exactly 32 MB still passes. A missing file has
  // size 0 here and fails at open, with the system's reason.
  if (f.size() > kMaxImportBytes) return fail(QStringLiteral("It is larger than 32 MB."));
  if (!f.open(QIODevice::ReadOnly)) return fail(f.errorString());
  // The read has its own bound, so memory stays limited even if the file grows after the size
  // test.
  const QByteArray bytes = f.read(kMaxImportBytes + 1);
  // Stateless makes an incomplete sequence at the end an error, so a file cut off inside a
  // character is refused. Decoding happens on the assignment to *text, which is why hasError is
  // asked only after it; *text is overwritten even when the result is refused.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  *text = utf8.decode(bytes);
  if (utf8.hasError()) return fail(QStringLiteral("It is not UTF-8 text."));
  // Counts UTF-16 units, not bytes: 10 are refused, 11 pass.
  if (text->size() < 11) return fail(QStringLiteral("It is too short."));
  return true;
}

void VQWindowController::importAfm(const platform::ActionSender&) {
  VQFont* font = documentFont();
  if (!font || !document_) return;
  const QString path = chooseFile(QStringLiteral("Choose AFM file."), QStringLiteral("Import"), QStringLiteral("afm"));
  if (path.isEmpty()) return;
  QString text;
  if (!readImportFile(path, &text)) return;
  platform::Error error;
  VQFontMaster* master = font->fontMasterAtIndex(size_t(masterIndex()));
  font->disableUpdateInterface();
  const bool ok = importAFM(*font, text, master, true, true, &error);
  // Updates are switched on again whether or not the import worked, and before the error is
  // presented.
  font->enableUpdateInterface();
  if (!ok) document_->presentError(error);
}

void VQWindowController::generateInstances(const platform::ActionSender&) {
  VQFont* font = documentFont();
  if (!font || !document_) return;
  // Refused only when both counts are below two: one master with one instance stops here, one
  // master with two instances goes on.
  if (font->countOfFontMasters() < 2 && font->countOfInstances() < 2) {
    document_->presentError(platform::Error::withDescription(
        platform::kMorvaneDomain, 0, QStringLiteral("You can’t generate instances from a font with just one master.")));
    return;
  }
  for (const auto& instance : font->instances()) {
    if (!instance->exports()) continue;
    platform::Error error;
    std::unique_ptr<VQFont> generated = font->generateInstance(instance.get(), &error);
    // The first failure ends the whole command; documents already opened for earlier instances
    // stay open.
    if (!generated) {
      document_->presentError(error);
      return;
    }
    for (const auto& g : generated->vezozu()) {
      VQLayer* layer = g->layerAtIndex(0);
      // The glyph needs an undo manager before the steps below, which use it without a null check.
      g->setUndoManager(std::make_shared<VQUndoManager>());
      if (!layer) continue;
      layer->alignComponents();
      // Points, components, anchors and the width of the first layer go to whole units, halves
      // away from zero: 100.5 becomes 101 and -100.5 becomes -101. A grid length below 1 keeps the
      // fractions. Registration is off meanwhile, so the rounding leaves no undo steps.
      if (font->gridLength() >= 1.0) {
        g->undoManager()->disableUndoRegistration();
        for (const auto& p : layer->paths())
          for (const auto& n : p->nodes()) n->setPosition(QPointF(std::round(n->position().x()), std::round(n->position().y())));
        for (const auto& c : layer->components()) c->setPosition(QPointF(std::round(c->position().x()), std::round(c->position().y())));
        for (const auto& a : layer->anchors()) a->setPosition(QPointF(std::round(a->position().x()), std::round(a->position().y())));
        layer->width_ = std::round(float(layer->width()));
        g->undoManager()->enableUndoRegistration();
      }
      // Drops whatever was registered before the rounding, so the new document opens with nothing
      // to undo in this glyph.
      g->undoManager()->removeAllActions();
    }
    auto document = std::make_shared<VQDocument>();
    // Ownership moves to the document here and generated is empty afterwards, so all work on its
    // glyphs must come before.
    document->setFont(std::shared_ptr<VQFont>(std::move(generated)));
    platform::DocumentController::sharedDocumentController()->addDocument(document);
    document->makeWindowControllers();
    document->showWindows();
    if (!error.isNull()) document_->presentError(error);  // a warning that came with the font
  }
}

void VQWindowController::decomposeComponets(const platform::ActionSender&) {
  VQFont* font = documentFont();
  if (!font) return;
  for (VQLayer* layer : selectedLayers()) {
    if (!layer || layer->countOfComponents() == 0 || !layer->glyph()) continue;
    // The outlines are read from a copy first: the layer changes only after the walk.
    std::unique_ptr<VQLayer> decomposed = vqcolor::copyDecomposedLayer(*layer, *font);
    if (!decomposed) continue;
    VQUndoManager* um = layer->glyph()->undoManager();
    // Removing the components and adding the paths becomes one undo step per layer. The group
    // opens after the last continue, so it is always closed below.
    if (um) um->beginUndoGrouping();
    layer->setDisableUpdates();
    // The loop below relies on the copy listing the layer's own paths first. With 2 own paths and
    // a component of 3, the copy has 5, and only indexes 2 to 4 are added; starting at 0 would
    // double the layer's own outlines.
    const size_t own = layer->countOfPaths();
    while (layer->countOfComponents() > 0) layer->removeComponentAtIndex(layer->countOfComponents() - 1);
    for (size_t i = own; i < decomposed->countOfPaths(); ++i) layer->addPath(decomposed->pathAtIndex(i)->copy());
    layer->setEnableUpdates();
    if (um) {
      um->setActionName(QStringLiteral("Decompose"));
      um->endUndoGrouping();
    }
  }
}

namespace {

// The background of `target` becomes a copy of the outlines, components, anchors and hints of
// `source` (empty without one); undoable in the glyph's history.
void copyIntoBackground(VQLayer* target, const VQLayer* source) {
  VQLayer* bg = target->background();
  while (bg->countOfPaths() > 0) bg->removePathAtIndex(bg->countOfPaths() - 1);
  while (bg->countOfComponents() > 0) bg->removeComponentAtIndex(bg->countOfComponents() - 1);
  // The names are collected first, because removing anchors while walking the same list would
  // disturb the walk.
  std::vector<QString> anchorNames;
  for (const auto& a : bg->anchors()) anchorNames.push_back(a->name());
  for (const QString& n : anchorNames) bg->removeAnchorWithName(n);
  // Hints keep no history of their own: the step puts the old ones back.
  auto oldHints = std::make_shared<std::vector<std::unique_ptr<VQHint>>>();
  while (!bg->hints().empty()) oldHints->push_back(bg->removeHintAtIndex(bg->hints().size() - 1));
  if (VQUndoManager* um = target->glyph() ? target->glyph()->undoManager() : nullptr)
    um->registerUndo([bg, oldHints] {
      while (!bg->hints().empty()) bg->removeHintAtIndex(bg->hints().size() - 1);
      // The hints were taken off from the last to the first, so A, B, C is kept as C, B, A, and
      // the reverse walk restores the order. Copies are added, which leaves the kept hints intact.
      for (auto it = oldHints->rbegin(); it != oldHints->rend(); ++it) bg->addHint((*it)->copy());
    });
  if (!source) return;
  for (const auto& p : source->paths()) bg->addPath(p->copy());
  for (const auto& c : source->components()) bg->addComponent(c->copy());
  for (const auto& a : source->anchors()) bg->addAnchor(a->copy());
  for (const auto& h : source->hints()) bg->addHint(h->copy());
}

}  // namespace

void VQWindowController::assignMask(const platform::ActionSender&) {
  VQFont* target = documentFont();
  if (!target || !window()) return;
  QDialog chooser(window());
  chooser.setObjectName(QStringLiteral("selectDocument"));
  chooser.setWindowTitle(QStringLiteral("Assign Mask"));
  chooser.setWindowModality(Qt::WindowModal);
  auto* layout = new QVBoxLayout(&chooser);
  auto* list = new QListWidget;
  list->setObjectName(QStringLiteral("documentsArrayCorntroller"));
  // Runs parallel to the list: both get an entry in the same step, so a row number is also an
  // index here.
  std::vector<VQDocument*> documents;
  for (platform::Document* d : platform::DocumentController::sharedDocumentController()->documents())
    if (auto* vq = qobject_cast<VQDocument*>(d); vq && vq->font()) {
      documents.push_back(vq);
      list->addItem(vq->displayName());
    }
  layout->addWidget(list);
  auto* buttons = new QDialogButtonBox;
  QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  ok->setObjectName(QStringLiteral("okSelectDocument"));
  buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  layout->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &chooser, [&] {
    // Without a selection currentRow is -1, also when the list is empty. Staying open here keeps
    // that value from being used as an index after the dialog.
    if (list->currentRow() < 0) {
      QApplication::beep();  // no font chosen: the chooser stays
      return;
    }
    chooser.accept();
  });
  QObject::connect(buttons, &QDialogButtonBox::rejected, &chooser, &QDialog::reject);
  if (chooser.exec() != QDialog::Accepted) return;
  VQFont* source = documents[size_t(list->currentRow())]->font();
  const QList<VQLayer*> layers = selectedLayers();
  // With the window's own font as the source, the copies are taken before anything changes.
  std::unique_ptr<VQFont> snapshot;
  if (source == target) {
    // The snapshot must live until the loop is done, since source is then only a plain pointer
    // into it.
    snapshot = source->copy();
    source = snapshot.get();
  }
  target->disableUpdateInterface();
  for (VQLayer* l : layers) {
    VQGlyph* g = l ? l->glyph() : nullptr;
    // Glyphs are matched by name; one without a counterpart in the source keeps its background.
    VQGlyph* from = g ? source->glyphForName(g->name()) : nullptr;
    if (!from) continue;
    VQUndoManager* um = g->undoManager();
    if (um) um->beginUndoGrouping();
    // A source with one master fills only the selected layer's background.
    if (source->countOfFontMasters() == 1) {
      copyIntoBackground(l, from->existingLayerForKey(source->fontMasterAtIndex(0)->id()));
    } else {
      // With more masters, the glyph's master layers are filled pairwise by index, whichever layer
      // was selected. A target with 2 masters and a source with 3 uses indexes 0 and 1. Where the
      // source glyph has no layer for a master, the background is left empty.
      for (size_t i = 0; i < target->countOfFontMasters() && i < source->countOfFontMasters(); ++i)
        copyIntoBackground(g->layerForKey(target->fontMasterAtIndex(i)->id()),
                           from->existingLayerForKey(source->fontMasterAtIndex(i)->id()));
    }
    if (um) {
      um->setActionName(QStringLiteral("Assign Mask"));
      um->endUndoGrouping();
    }
  }
  target->enableUpdateInterface();
}
