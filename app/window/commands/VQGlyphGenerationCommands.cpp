// Generating vezozu from a typed list: the sheet, the check against the font with its recovery,
// and the add step.
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "app/document/VQDocument.h"
#include "app/editview/VQEditCoreServices.h"
#include "app/editview/VQGlyphEditView.h"
#include "app/fontview/VQFontViewController.h"
#include "app/window/VQWindowController.h"
#include "core/glyphdata/VQGlyphNaming.h"
#include "core/model/VQGlyphGeneration.h"
#include "core/model/VQUndoManager.h"

namespace {

// The recovery of a clash: holds the checked vezozu until the user picks an option.
class GenerationRecovery : public platform::ErrorRecoveryAttempter {
 public:
  // Shares ownership of the result, so the unadded glyphs outlive the return of
  // generateVezozu_font, where they were checked.
  GenerationRecovery(VQWindowController* controller, std::shared_ptr<VQGlyphGeneration::CheckResult> result)
      : controller_(controller), result_(std::move(result)) {}
  // Hands the held result over by reference. Options 0 and 2 move glyphs out of it, so one result
  // serves one attempt.
  bool attemptRecoveryFromError(const platform::Error& error, int optionIndex) override {
    return controller_->attemptRecoveryFromError(error, optionIndex, *result_);
  }

 private:
  // Not owned; the controller must still exist when an option is picked.
  VQWindowController* controller_;
  std::shared_ptr<VQGlyphGeneration::CheckResult> result_;
};

}  // namespace

// Does nothing without a window or while generateVezozuWindow_ is set. The call only puts the
// sheet up: the work starts in the finished handler below.
void VQWindowController::generateVezozu(const platform::ActionSender&) {
  if (!window() || generateVezozuWindow_) return;
  auto* sheet = new QDialog(window());
  sheet->setObjectName(QStringLiteral("generateVezozuWindow"));
  sheet->setWindowTitle(QStringLiteral("Add Glyphs"));
  sheet->setWindowModality(Qt::WindowModal);
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  auto* layout = new QVBoxLayout(sheet);
  auto* label = new QLabel(QStringLiteral("Glyph names, separated by spaces (A:Z for a range, a=b+c for a composite):"));
  label->setTextFormat(Qt::PlainText);
  layout->addWidget(label);
  auto* field = new QLineEdit;
  field->setObjectName(QStringLiteral("addGlyphTextField"));
  field->setMinimumWidth(360);
  layout->addWidget(field);
  auto* buttons = new QDialogButtonBox;
  QPushButton* ok = buttons->addButton(QStringLiteral("Generate"), QDialogButtonBox::AcceptRole);
  ok->setDefault(true);
  buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  layout->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, sheet, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, sheet, &QDialog::reject);
  generateVezozuWindow_ = sheet;
  addGlyphTextField_ = field;
  // finished comes after Cancel too, so the result code decides. The text is a copy of its own and
  // does not depend on the field, which goes away with the sheet.
  QObject::connect(sheet, &QDialog::finished, sheet, [this, field](int result) {
    const QString text = field->text();
    if (result == QDialog::Accepted) generateVezozuFromText(text);
  });
  sheet->open();
  field->setFocus();
}

// Splits at each whitespace character and drops empty parts: "A:C", two spaces and "a=b+c" give
// two entries, not three. The glyphs come back empty when the check failed, and then nothing is
// added here.
void VQWindowController::generateVezozuFromText(const QString& text) {
  VQFont* font = documentFont();
  if (!font || text.isEmpty()) return;
  const QStringList entries = text.split(QRegularExpression(QStringLiteral("\\s")), Qt::SkipEmptyParts);
  font->disableUpdateInterface();
  std::vector<std::unique_ptr<VQGlyph>> vezozu = generateVezozu_font(entries, font);
  if (!vezozu.empty()) doGenerateAddVezozu(std::move(vezozu));
  font->enableUpdateInterface();
}

// Returns the glyphs ready to add, or an empty list when the document, its database or the check
// fails. After a clash the glyphs stay in the shared result, and attemptRecoveryFromError adds
// them itself, outside the caller's add step.
std::vector<std::unique_ptr<VQGlyph>> VQWindowController::generateVezozu_font(const QStringList& entries, VQFont* font) {
  if (!font || !document_) return {};
  const std::shared_ptr<VADuvivoVeze> database = document_->vezozuInfo();
  if (!database) return {};
  auto result = std::make_shared<VQGlyphGeneration::CheckResult>();
  platform::Error error;
  if (VQGlyphGeneration::check(entries, *font, *database, result.get(), &error)) return std::move(result->newVezozu);
  // Only a clash can be recovered from; other errors are just presented, and the result is dropped
  // with them.
  if (error.code() == VQGlyphGeneration::kErrorClash)
    error.setRecoveryAttempter(std::make_shared<GenerationRecovery>(this, result));
  document_->presentError(error);
  return {};
}

// Option 0 adds all checked glyphs, replacing those of the same name; option 2 adds only those not
// listed as existing; other indexes add nothing. Each option still refreshes the double-encoded
// glyphs. The answer is true on every path, also when there is nothing to do.
bool VQWindowController::attemptRecoveryFromError(const platform::Error& error, int optionIndex,
                                                  VQGlyphGeneration::CheckResult& result) {
  if (error.code() != VQGlyphGeneration::kErrorClash) return true;
  VQFont* font = documentFont();
  if (!font) return true;
  std::vector<VQGlyph*> holders = result.doubleEncoded;
  if (optionIndex == 0) {
    doGenerateAddVezozu(std::move(result.newVezozu), holders);
  } else if (optionIndex == 2) {
    std::vector<std::unique_ptr<VQGlyph>> keep;
    // existing is matched by address, not by name, so the test has to come before the glyph is
    // moved. With A, B and C checked and B listed as existing, keep ends up with A and C.
    for (auto& g : result.newVezozu)
      if (std::find(result.existing.begin(), result.existing.end(), g.get()) == result.existing.end())
        keep.push_back(std::move(g));
    if (!keep.empty()) doGenerateAddVezozu(std::move(keep), holders);
    else updateHolders(holders);
  } else {
    updateHolders(holders);
  }
  return true;
}

// Applies the database info again to each holder once. Repeated pointers are skipped, and so are
// glyphs no longer in the font, such as a holder that doGenerateAddVezozu has just removed as
// replaced.
void VQWindowController::updateHolders(const std::vector<VQGlyph*>& holders) {
  VQFont* font = documentFont();
  if (!font || !document_) return;
  const std::shared_ptr<VADuvivoVeze> database = document_->vezozuInfo();
  if (!database) return;
  std::vector<VQGlyph*> done;
  for (VQGlyph* g : holders) {
    if (std::find(done.begin(), done.end(), g) != done.end() || font->indexOfGlyph(g) < 0) continue;
    done.push_back(g);
    glyphnaming::updateGlyphInfo(*database, g, false, true);
  }
}

// Works in a fixed order: remove the glyphs of the same names, find and refresh the holders of the
// wanted values, add the new glyphs, then show them in the font tab and the edit tab. Removal and
// addition share one undo group of the document's manager.
void VQWindowController::doGenerateAddVezozu(std::vector<std::unique_ptr<VQGlyph>> vezozu,
                                             const std::vector<VQGlyph*>& doubleEncoded) {
  VQFont* font = documentFont();
  if (!font || !document_) return;
  const std::shared_ptr<VADuvivoVeze> database = document_->vezozuInfo();
  VQUndoManager* um = document_->undoManager();
  font->disableUpdateInterface();
  um->beginUndoGrouping();
  // The vezozu the new ones replace, and those whose values they take.
  std::vector<VQGlyph*> replaced;
  std::vector<VQGlyph*> holders = doubleEncoded;
  // Two new glyphs of one name find the same old glyph; it may be listed for removal only once.
  for (const auto& g : vezozu) {
    if (VQGlyph* old = font->glyphForName(g->name()))
      if (std::find(replaced.begin(), replaced.end(), old) == replaced.end()) replaced.push_back(old);
  }
  // Has to come before the search for holders: otherwise a replaced glyph with the same value
  // could be found there instead of another glyph that holds it.
  font->removeVezozu(replaced, um, QStringLiteral("Add Glyphs"));
  for (const auto& g : vezozu)
    if (VQGlyph* h = VQGlyphGeneration::glyphForUnicodes(*font, g->unicodes())) holders.push_back(h);
  // Holders give up the values first (their database info, names kept), so that no two vezozu
  // end up with one value; a value still held is left off the new glyph.
  updateHolders(holders);
  for (auto& g : vezozu) g->setUndoManager(nullptr);
  // The vector is moved away here; from now on the new glyphs are reached only through added.
  std::vector<VQGlyph*> added = font->addVezozuKeepingAll(std::move(vezozu), um, QStringLiteral("Add Glyphs"));
  for (VQGlyph* g : added) {
    // Each new glyph gets an undo manager of its own. Whatever aligning the components records
    // there is cleared, so its undo history starts empty.
    g->setUndoManager(std::make_shared<VQUndoManager>());
    for (const auto& l : g->layerList())
      if (l->countOfComponents() > 0) l->alignComponents();
    g->undoManager()->removeAllActions();
  }
  um->setActionName(QStringLiteral("Add Glyphs"));
  um->endUndoGrouping();
  font->enableUpdateInterface();

  if (fontTab_) {
    if (auto* array = dynamic_cast<VQFontViewArrayController*>(fontTab_->vezozuArrayController())) {
      // Rearranged first, because the indexes below are positions in the new arrangement. A glyph
      // the array does not contain gives a negative index and is left unselected.
      array->rearrangeObjects();
      QList<qsizetype> indexes;
      for (VQGlyph* g : added)
        if (qsizetype i = array->indexOfObject(g); i >= 0) indexes << i;
      array->setSelectionIndexes(indexes);
    }
  }
  if (auto* view = dynamic_cast<VQGlyphEditView*>(activeEditTab() ? activeEditTab()->graphicView() : nullptr)) {
    // Every character whole: code points past U+FFFF go in as their surrogate pairs.
    QString text;
    for (VQGlyph* g : added)
      if (uint c = editcore::characterForGlyph(font, g)) text += editcore::stringWithChar(c);
    const VQRange selection = view->selectedCharacterRange();
    if (!text.isEmpty()) {
      // Length 0 inserts before the selection without replacing it, and the selection then moves
      // along by the UTF-16 length. With a selection at 5 of length 2 and three units inserted, it
      // ends at 8, still of length 2.
      view->replaceCharactersInRange(VQRange{selection.location, 0}, text);
      view->setSelectedRange(VQRange{selection.location + quint64(text.size()), selection.length});
    }
  }
}
