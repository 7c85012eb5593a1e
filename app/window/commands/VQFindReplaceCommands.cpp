// Find and replace in the names of the selected vezozu.
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/document/VQDocument.h"
#include "app/fontview/VQFontViewController.h"
#include "app/window/VQWindowController.h"
#include "core/glyphdata/VQGlyphNameRule.h"
#include "core/model/VQModel.h"
#include "core/model/VQNameReplace.h"
#include "platform/Menu.h"
#include "platform/UserDefaults.h"

namespace {

// Renames the glyphs behind the selected layers by replacing text in their names. The menu command
// runs a modal dialog, leaves the two texts in searchText_ and replaceText_ and calls doReplace,
// which does the renaming. The check boxes take another way: they are written to the user defaults
// under these keys, and doReplace reads them back from there. The texts must therefore be set
// before doReplace runs, while the two options are whatever was stored last.
const QString kRegexKey = QStringLiteral("FindReplaceDialogRegex");
const QString kCaseKey = QStringLiteral("FindReplaceDialogCaseSensitiv");
constexpr qint64 kReplaceError = 978;

// Sets the colour on every call, red or normal. The normal one comes from the style's palette,
// because the field's own palette may still hold the red of the previous keystroke.
void colourSearchField(QLineEdit* field) {
  QPalette p = field->palette();
  p.setColor(QPalette::Text, VQNameReplace::isFaultySearchText(field->text()) ? QColor(Qt::red)
                                                                              : field->style()->standardPalette().color(QPalette::Text));
  field->setPalette(p);
}

}  // namespace

void VQWindowController::performTextFinderAction(const platform::ActionSender& sender) {
  // Given a pointer, any_cast returns null instead of throwing when the sender holds another type,
  // so a call with the default sender ends here.
  const auto* item = std::any_cast<platform::MenuItem*>(&sender);
  if (!item || !*item || (*item)->tag() != 12 || !window()) return;
  platform::UserDefaults& defaults = platform::UserDefaults::standard();
  QDialog dialog(window());
  dialog.setObjectName(QStringLiteral("replaceView"));
  dialog.setWindowTitle(QStringLiteral("Find and replace in Glyph Name"));
  dialog.setWindowModality(Qt::WindowModal);
  auto* layout = new QVBoxLayout(&dialog);
  auto* form = new QFormLayout;
  auto* search = new QLineEdit;
  search->setObjectName(QStringLiteral("searchText"));
  auto* replacement = new QLineEdit;
  replacement->setObjectName(QStringLiteral("replaceText"));
  form->addRow(QStringLiteral("Find:"), search);
  form->addRow(QStringLiteral("Replace with:"), replacement);
  layout->addLayout(form);
  auto* regex = new QCheckBox(QStringLiteral("Regular Expression"));
  regex->setObjectName(QStringLiteral("regex"));
  regex->setChecked(defaults.boolForKey(kRegexKey));
  auto* caseSensitive = new QCheckBox(QStringLiteral("Case Sensitive"));
  caseSensitive->setObjectName(QStringLiteral("caseSensitive"));
  caseSensitive->setChecked(defaults.boolForKey(kCaseKey));
  layout->addWidget(regex);
  layout->addWidget(caseSensitive);
  // Stored at the click, not on Replace: a changed check box stays changed even after Cancel.
  QObject::connect(regex, &QCheckBox::toggled, &dialog, [&defaults](bool on) { defaults.setObject(on, kRegexKey); });
  QObject::connect(caseSensitive, &QCheckBox::toggled, &dialog, [&defaults](bool on) { defaults.setObject(on, kCaseKey); });
  auto* buttons = new QDialogButtonBox;
  QPushButton* ok = buttons->addButton(QStringLiteral("Replace"), QDialogButtonBox::AcceptRole);
  ok->setDefault(true);
  buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  layout->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  QObject::connect(search, &QLineEdit::textChanged, search, [search] { colourSearchField(search); });
  // textChanged reports changes only, so the untouched field is coloured once by hand.
  colourSearchField(search);
  search->setFocus();
  if (dialog.exec() != QDialog::Accepted) return;
  searchText_ = search->text();
  replaceText_ = replacement->text();
  doReplace(sender);
}

void VQWindowController::doReplace(const platform::ActionSender&) {
  const QString S = searchText_, R = replaceText_;
  // One empty text is allowed: as plain text, ".alt" replaced with nothing turns "a.alt" into "a".
  if (S.isEmpty() && R.isEmpty()) return;
  VQFont* font = documentFont();
  if (!font || !document_) return;
  platform::UserDefaults& defaults = platform::UserDefaults::standard();
  const bool regex = defaults.boolForKey(kRegexKey);
  const bool caseSensitive = defaults.boolForKey(kCaseKey);
  const QList<VQLayer*> layers = selectedLayers();
  font->disableUpdateInterface();
  const platform::Error problem = platform::Error::withDescription(platform::kMorvaneDomain, kReplaceError,
                                                                   QStringLiteral("There seems to be a problem with the replace string"));
  // Only the first name that fails is shown; later failures are skipped silently, and the other
  // glyphs are still renamed.
  bool reported = false;
  auto report = [&](const QString& name) {
    if (reported) return;  // the document shows one error sheet at a time
    reported = true;
    platform::Error e = problem;
    e.setLocalizedRecoverySuggestion(name);
    document_->presentError(e);
  };
  // Several selected layers can belong to one glyph, which must be renamed once only: replacing
  // "a" with "ab" makes "ab" of "a", and a second pass would make "abb".
  QList<VQGlyph*> seen;
  for (VQLayer* l : layers) {
    VQGlyph* g = l ? l->glyph() : nullptr;
    if (!g || seen.contains(g)) continue;
    seen << g;
    QString T;
    VQNameReplace::Outcome o = VQNameReplace::replace(g->name(), S, R, regex, caseSensitive, &T);
    // A regular expression result of just "0" is not taken; the same texts run again as plain
    // text, and that outcome decides, including Unchanged.
    if (regex && o == VQNameReplace::Outcome::Renamed && T == QLatin1String("0"))
      o = VQNameReplace::replace(g->name(), S, R, false, caseSensitive, &T);
    if (o == VQNameReplace::Outcome::Unchanged) continue;
    // An empty, invalid or taken result keeps the name and tells why.
    platform::Error e;
    // The order matters: T is checked only after a rename, and the code in e is read only when
    // validateName has refused the name. A tolerated fault still passes, a name already in the
    // font does not.
    const bool usable = o == VQNameReplace::Outcome::Renamed &&
                        (glyphdata::validateName(T, &e) || glyphdata::isTolerated(e.code())) && !font->glyphForName(T);
    if (!usable) {
      report(g->name());
      continue;
    }
    g->setName(T);
  }
  font->enableUpdateInterface();
  // The names have changed, so the font tab's list is arranged again; without a font tab there is
  // nothing to do.
  if (fontTab_)
    if (auto* array = dynamic_cast<VQFontViewArrayController*>(fontTab_->vezozuArrayController())) array->rearrangeObjects();
}
