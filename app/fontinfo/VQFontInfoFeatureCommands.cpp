// The Features pane's commands: adding prefixes, classes and features (automatic ones with their
// code made at once), making the automatic code again, compiling and showing where an error lies,
// and the colouring of "{{{…}}}" tokens in the code.
#include <QApplication>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTextCursor>

#include "app/document/VQDocument.h"
#include "app/fontinfo/VQFontInfoWindowController.h"
#include "app/fontview/VQFontViewController.h"
#include "app/window/VQWindowController.h"
#include "core/features/VQAutomaticItems.h"
#include "core/features/VQFeatureGenerator.h"
#include "core/features/VQFeatureTokens.h"
#include "core/model/VQFontInfoEdits.h"
#include "core/model/VQModel.h"
#include "core/model/VQUndoManager.h"
#include "platform/Alert.h"

namespace {

QString tr(const char* text) { return QCoreApplication::translate("VQFontInfoWindowController", text); }

// Declared without a general body: the three specializations below tie each item type to its own
// list in the font, so the templates further down are written once. Another item type needs a
// specialization here and an overload of addTo and of takeFrom.
template <class T>
const std::vector<std::unique_ptr<T>>& itemsOf(VQFont& f);
template <>
const std::vector<std::unique_ptr<VQFeaturePrefix>>& itemsOf(VQFont& f) { return f.featurePrefixes(); }
template <>
const std::vector<std::unique_ptr<VQClass>>& itemsOf(VQFont& f) { return f.classes(); }
template <>
const std::vector<std::unique_ptr<VQFeature>>& itemsOf(VQFont& f) { return f.features(); }

void addTo(VQFont& f, std::unique_ptr<VQFeaturePrefix> x) { f.addFeaturePrefix(std::move(x)); }
void addTo(VQFont& f, std::unique_ptr<VQClass> x) { f.addClass(std::move(x)); }
void addTo(VQFont& f, std::unique_ptr<VQFeature> x) { f.addFeature(std::move(x)); }
// The unnamed pointer parameter only picks the overload. The shared return type is the base class,
// so the caller casts back to the type it asked for.
std::unique_ptr<VQFeatureBase> takeFrom(VQFont& f, VQFeaturePrefix*, size_t i) { return f.removeFeaturePrefixAtIndex(i); }
std::unique_ptr<VQFeatureBase> takeFrom(VQFont& f, VQClass*, size_t i) { return f.removeClassAtIndex(i); }
std::unique_ptr<VQFeatureBase> takeFrom(VQFont& f, VQFeature*, size_t i) { return f.removeFeatureAtIndex(i); }

// Records the step that takes an added item out again; its redo puts the same object back and
// records the removal anew.
template <class T>
void recordItemAddition(VQFont* f, T* added) {
  // The item is looked up by address when the step runs, not by an index kept from the time of
  // adding, because other items may have moved it in the list. If it is not found, nothing
  // happens.
  f->undoManager()->registerUndo([f, added] {
    const auto& list = itemsOf<T>(*f);
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i].get() == added) {
        // The item moves from the font into this holder, which owns it while it is undone. A
        // shared_ptr wraps the unique_ptr because a closure that holds a bare unique_ptr cannot be
        // copied. The downcast holds because the object was just found in the list of T.
        auto holder = std::make_shared<std::unique_ptr<T>>(static_cast<T*>(takeFrom(*f, added, i).release()));
        f->undoManager()->registerUndo([f, holder] {
          if (!*holder) return;
          // Taken before the move, which leaves *holder empty; the next undo step still needs the
          // address.
          T* back = holder->get();
          addTo(*f, std::move(*holder));
          recordItemAddition<T>(f, back);
        }, f->lifeToken());
        return;
      }
  }, f->lifeToken());
}

// Colours tokens: the braces green, the token italic, red when it has no value.
class TokenHighlighter : public QSyntaxHighlighter {
 public:
  TokenHighlighter(QTextDocument* doc, const VQFontInfoWindowController* owner) : QSyntaxHighlighter(doc), owner_(owner) {}

 protected:
  void highlightBlock(const QString& text) override {
    // The spans are positions within this one block, and their length counts both sets of braces.
    // For "{{{ab}}}" at 0 the length is 8: braces at 0 to 2 and 5 to 7, token at 3 with length 8 -
    // 6 = 2.
    for (const VQFeatureTokens::Span& s : VQFeatureTokens::tokenSpans(text)) {
      QTextCharFormat braces;
      braces.setForeground(QColor::fromRgbF(0.29412f, 0.50222f, 0.18431f, 1.0f));
      setFormat(int(s.start), 3, braces);
      setFormat(int(s.start + s.length - 3), 3, braces);
      QTextCharFormat token;
      token.setFontItalic(true);
      if (owner_->tokenIsRed(s.token)) token.setForeground(Qt::red);
      setFormat(int(s.start + 3), int(s.length - 6), token);
    }
  }

 private:
  const VQFontInfoWindowController* owner_;
};

}  // namespace

bool VQFontInfoWindowController::tokenIsRed(const QString& token) const {
  // Tokens are tried against the font's first instance. Without a font every token is red.
  return !font_ || !VQFeatureTokens::evaluateToken(token, font_->objectInInstancesAtIndex(0), font_, nullptr);
}

template <class T>
void VQFontInfoWindowController::addFeatureItem(const QString& automaticName) {
  if (!font_) return;
  VQFont* f = font_;
  auto item = std::make_unique<T>();
  // The raw pointer stays good after the item moves into the font, and serves below both for the
  // undo step and for finding the new row.
  T* added = item.get();
  if (!automaticName.isEmpty()) {
    item->setName(automaticName);
    item->setAutomatic(true);
  }
  // Name, automatic flag and font are set before the code is generated, and the item joins the
  // font's list only after that.
  item->setFont(f);
  if (!automaticName.isEmpty()) VQUpdateAutomaticItem(*item, *f);
  VQUndoManager* um = f->undoManager();
  // Registration is off while the item goes in, so the step from recordItemAddition is the one
  // that stands for the addition.
  um->disableUndoRegistration();
  addTo(*f, std::move(item));
  um->enableUndoRegistration();
  // Undo takes it out again; redo puts the same item back.
  recordItemAddition<T>(f, added);
  um->setActionName(tr("Add"));
  reloadFromFont();
  // Select the new row; a plain item's name is typed next.
  for (int r = 0; r < featureList_->count(); ++r) {
    QListWidgetItem* row = featureList_->item(r);
    // Rows without a kind in UserRole stand for no item. The others hold the kind there (0 prefix,
    // 1 class, 2 feature) and the index within that kind's list in the next role. Index 0 can
    // occur once per kind, so both have to match.
    if (!row->data(Qt::UserRole).isValid()) continue;
    const size_t index = size_t(row->data(Qt::UserRole + 1).toInt());
    const auto& list = itemsOf<T>(*f);
    if (index < list.size() && list[index].get() == added &&
        row->data(Qt::UserRole).toInt() == (std::is_same_v<T, VQFeaturePrefix> ? 0 : std::is_same_v<T, VQClass> ? 1 : 2)) {
      featureList_->setCurrentRow(r);
      if (automaticName.isEmpty()) {
        row->setFlags(row->flags() | Qt::ItemIsEditable);
        featureList_->editItem(row);
      }
      break;
    }
  }
}

void VQFontInfoWindowController::addPrefix() { addFeatureItem<VQFeaturePrefix>({}); }
void VQFontInfoWindowController::addClass(const QString& automaticName) { addFeatureItem<VQClass>(automaticName); }
void VQFontInfoWindowController::addFeature(const QString& automaticName) { addFeatureItem<VQFeature>(automaticName); }

void VQFontInfoWindowController::makeFeature() {
  if (!font_) return;
  const QString selected = featureList_->currentItem() ? featureList_->currentItem()->text() : QString();
  // Text still in the editor goes into the font before the generator runs. The selected name was
  // copied beforehand because the reload refreshes the rows, and it is used afterwards to find the
  // row again.
  commitFeatureText();
  VQFeatureGenerator::sharedManager().makeFeatures(font_);
  reloadFromFont();
  for (int r = 0; r < featureList_->count(); ++r)
    if (featureList_->item(r)->text() == selected && featureList_->item(r)->data(Qt::UserRole).isValid()) featureList_->setCurrentRow(r);
  compileFeatures();
}

void VQFontInfoWindowController::selectFeatureWithTag(const QString& tag, int line, bool isClass) {
  for (int r = 0; r < featureList_->count(); ++r) {
    QListWidgetItem* row = featureList_->item(r);
    if (!row->data(Qt::UserRole).isValid() || row->text() != tag) continue;
    // With isClass false, prefix rows match as well as feature rows.
    if ((row->data(Qt::UserRole).toInt() == 1) != isClass) continue;
    featureList_->setCurrentRow(r);
    // Setting a row that is already current sends no signal, so the text is loaded explicitly
    // before the cursor is placed in it.
    reloadFeatureText();
    QTextCursor c(featureText_->document()->findBlockByLineNumber(std::max(0, line - 1)));
    c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    featureText_->setTextCursor(c);
    featureText_->setFocus(Qt::OtherFocusReason);
    return;
  }
}

void VQFontInfoWindowController::compileFeatures() {
  if (!font_) return;
  commitFeatureText();
  platform::Error e;
  // A successful compile stays silent; the alert below appears only on failure.
  if (font_->compileTempFontError(&e)) return;
  const QVariantMap info = e.userInfo();
  // Decides whether there is a place to jump to. If not, the second button reads "Details" and
  // just closes the alert.
  const bool located = info.contains(QStringLiteral("FeatureTag")) || info.contains(QStringLiteral("ClassTag")) ||
                       info.contains(QStringLiteral("GlyphError"));
  platform::Alert alert;
  alert.setMessageText(e.localizedDescription().isEmpty() ? tr("There is a problem with the font") : e.localizedDescription());
  QString details = e.localizedRecoverySuggestion();
  if (details.size() > 1200) details = details.left(1200) + QStringLiteral(" ... \n[removed some results]");
  alert.setInformativeText(details);
  alert.addButtonWithTitle(tr("OK"));
  alert.addButtonWithTitle(located ? tr("Show") : tr("Details"));
  if (alert.runModal(window_) != platform::Alert::SecondButtonReturn || !located) return;
  const int line = info.value(QStringLiteral("LineNumber")).toInt();
  // A feature tag wins over a glyph name. The last branch needs no test of its own, since located
  // already proves that one of the three keys is present.
  if (info.contains(QStringLiteral("FeatureTag"))) {
    selectFeatureWithTag(info.value(QStringLiteral("FeatureTag")).toString(), line, false);
  } else if (info.contains(QStringLiteral("GlyphError"))) {
    if (mainController_) {
      mainController_->showTabAtIndex(0);
      if (auto* tab = dynamic_cast<VQFontViewController*>(mainController_->viewControllerAtIndex(0)))
        if (VQGlyph* g = font_->glyphForName(info.value(QStringLiteral("GlyphError")).toString())) tab->selectGlyph(g);
    }
  } else {
    selectFeatureWithTag(info.value(QStringLiteral("ClassTag")).toString(), line, true);
  }
}

void VQFontInfoWindowController::installTokenHighlighter() {
  // The document becomes the highlighter's parent and deletes it. The highlighter keeps a plain
  // pointer to this controller and asks it for each token's colour, so the controller has to
  // outlive the highlighting.
  if (featureText_) new TokenHighlighter(featureText_->document(), this);
}
