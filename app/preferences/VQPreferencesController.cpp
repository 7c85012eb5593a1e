/*
 * Builds the preferences window and ties its controls to the user defaults, which hold the
 * settings while the widgets only show them. Construction seeds the sample texts, makes four panes
 * as tabs, then lets the panel turn the tabs into a toolbar; plug-in panes join later by the same
 * mapping. Sample texts travel both ways: edits are stored when the view loses focus or the window
 * closes, and an observer redraws the view when the setting differs from it. Event filters on the
 * window and the text view drive this, and their callbacks point back to the controller, so they
 * must not outlive it.
 */
#include "app/preferences/VQPreferencesController.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTabWidget>
#include <QTextDocument>
#include <QToolBar>
#include <QWidget>

#include "app/VQMenu.h"
#include "platform/Bundle.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"
#include "platform/Window.h"

namespace {
QString tr(const char* text) { return QCoreApplication::translate("VQPreferencesController", text); }

const QString kSampleTexts = QStringLiteral("SampleTexts");
const QString kTempFontsPath = QStringLiteral("OTFPluginTempFontsPath");
// Sample text files past this size are not sample texts.
constexpr qint64 kMaxSampleFileSize = 16 * 1024 * 1024;

// The chooser is a function-local static handed out by reference, so setFileChooser can swap it
// for every controller, and the dialog title filter is translated when the dialog opens.
VQPreferencesController::PathChooser& fileChooser() {
  static VQPreferencesController::PathChooser chooser = [](QWidget* parent, const QString& title, const QString& start) {
    return QFileDialog::getOpenFileName(parent, title, start, tr("Text files (*.txt)"));
  };
  return chooser;
}

VQPreferencesController::PathChooser& folderChooser() {
  static VQPreferencesController::PathChooser chooser = [](QWidget* parent, const QString& title, const QString& start) {
    return QFileDialog::getExistingDirectory(parent, title, start);
  };
  return chooser;
}

// A check box that shows and writes a boolean setting.
QCheckBox* boolSetting(const QString& label, const QString& key, QWidget* parent) {
  auto* box = new QCheckBox(label, parent);
  box->setObjectName(key);
  // The state is set before the connection is made, so building the box doesn't write the setting
  // back. The box reads the setting just this once.
  box->setChecked(platform::UserDefaults::standard().boolForKey(key));
  QObject::connect(box, &QCheckBox::toggled, box, [key](bool on) { platform::UserDefaults::standard().setBool(on, key); });
  return box;
}

// The window commits the sample texts being edited when it closes.
class CloseWatcher : public QObject {
 public:
  explicit CloseWatcher(std::function<void()> onClose, std::function<void()> onActivate, QObject* parent)
      : QObject(parent), onClose_(std::move(onClose)), onActivate_(std::move(onActivate)) {}
  // A filter runs before the window handles the event itself, so the texts are stored while the
  // view still exists. The base class answers false, which lets the event go on to the window.
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Close) onClose_();
    if (e->type() == QEvent::WindowActivate) onActivate_();
    return QObject::eventFilter(o, e);
  }

 private:
  std::function<void()> onClose_, onActivate_;
};

// Counts entries instead of comparing them: a list holding just "en" has size 1 and reads as
// switched off, "de" and "en" have size 2 and do not. An empty list reads as switched off too.
bool languageSwitchedOff() { return platform::UserDefaults::standard().appleLanguages().size() < 2; }

// A pane identifier names a bundle image: a plain name, never a path.
bool isPlainIdentifier(const QString& id) {
  // "kern-tool.2" passes and "icons/kern" fails on the slash. The pattern alone would let ".."
  // through, hence the separate test for a leading dot.
  static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9._-]+$"));
  return plain.match(id).hasMatch() && !id.startsWith(QLatin1Char('.'));
}

}  // namespace

// Answers the chooser that was in place, so a caller can put it back afterwards.
VQPreferencesController::PathChooser VQPreferencesController::setFileChooser(PathChooser chooser) {
  return std::exchange(fileChooser(), std::move(chooser));
}

VQPreferencesController::PathChooser VQPreferencesController::setFolderChooser(PathChooser chooser) {
  return std::exchange(folderChooser(), std::move(chooser));
}

VQPreferencesController::VQPreferencesController(VQMenu* delegate) : delegate_(delegate) { build(); }

// The window takes its child widgets and event filters with it, while the members their callbacks
// use still exist. The QPointer is null if the window has already been deleted, and deleting null
// does nothing.
VQPreferencesController::~VQPreferencesController() { delete window_.data(); }

void VQPreferencesController::build() {
  auto& defaults = platform::UserDefaults::standard();
  // Must come before the panes are made, because the sample text pane fills its view from this
  // setting. A stored value is left as it is.
  if (!defaults.objectForKey(kSampleTexts).isValid()) setStandardTextFile();

  window_ = new QWidget(nullptr, Qt::Window);
  window_->setObjectName(QStringLiteral("PreferenceWindow"));
  window_->setWindowTitle(tr("Preferences"));
  auto* layout = new QVBoxLayout(window_);
  tabView_ = new QTabWidget(window_);
  layout->addWidget(tabView_);
  auto addPane = [this](QWidget* pane, const QString& id, const QString& label) {
    pane->setObjectName(id);
    tabView_->addTab(pane, label);
  };
  addPane(makeGeneralPane(), QStringLiteral("general"), tr("General"));
  addPane(makeColorsPane(), QStringLiteral("colors"), tr("Colours"));
  addPane(makeSampleTextsPane(), QStringLiteral("sampletexts"), tr("Sample Texts"));
  addPane(makeFoldersPane(), QStringLiteral("folders"), tr("Folders"));

  // The window is the watcher's parent, so the filter lives exactly as long as what it watches.
  window_->installEventFilter(new CloseWatcher([this] { storeSampleTexts(); }, [this] { windowDidBecomeKey(); }, window_));
  panel_.setImageProvider([](const QString& id) {
    // Images are named like the pane's identifier, among the application's resources.
    auto bundle = platform::Bundle::mainBundle();
    // Without a main bundle, or without an svg of that name, the pane gets an empty icon and stays
    // usable.
    const QString path = bundle ? bundle->pathForResource(id, QStringLiteral("svg")) : QString();
    return path.isEmpty() ? QIcon() : QIcon(path);
  });
  panel_.setTabView(tabView_);
  panel_.setBaseWindowName(window_->windowTitle());
  panel_.mapTabsToToolbar();
  windowDidBecomeKey();
}

QWidget* VQPreferencesController::makeGeneralPane() {
  auto* pane = new QWidget;
  auto* form = new QFormLayout(pane);
  disableLocalizationButton_ = new QCheckBox(tr("Disable interface translation (after a restart)"), pane);
  disableLocalizationButton_->setObjectName(QStringLiteral("disableLocalizationButton"));
  // Listens to clicked, not toggled: windowDidBecomeKey sets the box from code, which emits
  // toggled but not clicked, so refreshing the box doesn't write the language setting.
  QObject::connect(disableLocalizationButton_, &QCheckBox::clicked, pane, [this](bool on) { setDisableLocalization(on); });
  form->addRow(disableLocalizationButton_);
  form->addRow(boolSetting(tr("Convert readable glyph names when importing"), QStringLiteral("ImportConvertReadableGlyphnames"), pane));
  form->addRow(boolSetting(tr("Keep glyph names when importing"), QStringLiteral("ImportKeepVezozuNames"), pane));
  form->addRow(boolSetting(tr("Offset the compatibility overlay"), QStringLiteral("OffsettedCompatibilityOverlay"), pane));
  form->addRow(boolSetting(tr("Offer cutting-edge versions"), QStringLiteral("ShowCuttingEdgeVersion"), pane));
  auto* size = new QDoubleSpinBox(pane);
  size->setObjectName(QStringLiteral("glyphIconCollectionSize"));
  // Range and decimals come before the value, so a stored 0 shows as 20 and 33.37 as 33.4. The
  // connection is made after that, so such an adjusted value isn't stored until the user changes
  // it.
  size->setRange(20, 500);
  size->setDecimals(1);
  // With tracking on, typing 250 would also store 25 on the way.
  size->setKeyboardTracking(false);
  size->setValue(platform::UserDefaults::standard().doubleForKey(QStringLiteral("glyphIconCollectionSize")));
  QObject::connect(size, &QDoubleSpinBox::valueChanged, pane, [](double v) {
    platform::UserDefaults::standard().setDouble(v, QStringLiteral("glyphIconCollectionSize"));
  });
  form->addRow(tr("Glyph cell size:"), size);
  return pane;
}

QWidget* VQPreferencesController::makeColorsPane() {
  auto* pane = new QWidget;
  auto* box = new QVBoxLayout(pane);
  box->addWidget(new QLabel(tr("Colours of the edit view and the kerning display."), pane));
  auto* reset = new QPushButton(tr("Reset Colours"), pane);
  reset->setObjectName(QStringLiteral("resetColors"));
  QObject::connect(reset, &QPushButton::clicked, pane, [this] {
    if (delegate_) delegate_->setDefaults();
  });
  box->addWidget(reset);
  box->addStretch();
  return pane;
}

QWidget* VQPreferencesController::makeSampleTextsPane() {
  auto* pane = new QWidget;
  auto* box = new QVBoxLayout(pane);
  sampleTextView_ = new QPlainTextEdit(pane);
  sampleTextView_->setObjectName(QStringLiteral("sampleTextView"));
  sampleTextView_->document()->setDocumentMargin(12);
  box->addWidget(sampleTextView_);
  sampleTextStatus_ = new QLabel(pane);
  sampleTextStatus_->setObjectName(QStringLiteral("sampleTextStatus"));
  // The messages contain file names; plain text keeps characters such as < from being read as
  // markup.
  sampleTextStatus_->setTextFormat(Qt::PlainText);
  sampleTextStatus_->setWordWrap(true);
  box->addWidget(sampleTextStatus_);
  auto* buttons = new QHBoxLayout;
  auto* standard = new QPushButton(tr("Standard Texts"), pane);
  standard->setObjectName(QStringLiteral("setStandardTextFile"));
  auto* open = new QPushButton(tr("Open File..."), pane);
  open->setObjectName(QStringLiteral("openSampleTextFile"));
  buttons->addWidget(standard);
  buttons->addWidget(open);
  buttons->addStretch();
  box->addLayout(buttons);
  QObject::connect(standard, &QPushButton::clicked, pane, [this] {
    setStandardTextFile();
    showSampleTexts();
  });
  QObject::connect(open, &QPushButton::clicked, pane, [this] { openSampleTextFile(); });
  // Edits are kept when the view loses focus and when the window closes.
  class FocusWatcher : public QObject {
   public:
    FocusWatcher(VQPreferencesController* c, QObject* parent) : QObject(parent), c_(c) {}
    // Stores on focus loss and lets the event continue, since the view needs it too, for instance
    // to stop its cursor.
    bool eventFilter(QObject* o, QEvent* e) override {
      if (e->type() == QEvent::FocusOut) c_->storeSampleTexts();
      return QObject::eventFilter(o, e);
    }
    VQPreferencesController* c_;
  };
  sampleTextView_->installEventFilter(new FocusWatcher(this, sampleTextView_));
  // The view follows the setting, whoever changes it.
  platform::UserDefaults::standard().observe(kSampleTexts, sampleTextView_, [this](const QString&) {
    // Compares before redrawing, because storeSampleTexts also changes this setting. With "a" and
    // "b" on two lines the stored list equals the shown one and nothing happens; a redraw would
    // throw away the cursor position and undo history.
    QStringList shown = sampleTextView_->toPlainText().split(QLatin1Char('\n'));
    if (QVariant(shown).toList() != platform::UserDefaults::standard().arrayForKey(kSampleTexts)) showSampleTexts();
  });
  showSampleTexts();
  return pane;
}

QWidget* VQPreferencesController::makeFoldersPane() {
  auto* pane = new QWidget;
  auto* form = new QFormLayout(pane);
  tempFontsLabel_ = new QLabel(pane);
  tempFontsLabel_->setObjectName(QStringLiteral("tempFontsPath"));
  tempFontsLabel_->setTextFormat(Qt::PlainText);
  tempFontsLabel_->setText(platform::UserDefaults::standard().stringForKey(kTempFontsPath));
  auto* choose = new QPushButton(tr("Choose..."), pane);
  choose->setObjectName(QStringLiteral("openDoc"));
  QObject::connect(choose, &QPushButton::clicked, pane, [this] { openDoc(); });
  auto* row = new QHBoxLayout;
  row->addWidget(tempFontsLabel_, 1);
  row->addWidget(choose);
  form->addRow(tr("Temporary fonts:"), row);
  return pane;
}

void VQPreferencesController::showWindow() {
  // Showing alone may leave an already open window behind others, so it is also raised and
  // activated. Activation reaches windowDidBecomeKey through the watcher.
  window_->show();
  window_->raise();
  window_->activateWindow();
}

void VQPreferencesController::showPrefpaneWithIdentifier(const QString& identifier) {
  // An unknown identifier gives -1 and leaves the current pane in place.
  const int index = panel_.tabIdentifiers().indexOf(identifier);
  if (index >= 0) panel_.changePanes(index);
}

bool VQPreferencesController::addViewController(const std::shared_ptr<platform::ViewController>& pane,
                                                const QString& identifier) {
  QWidget* view = nullptr;
  QString title;
  // Runs plug-in code, so anything it throws is caught here and costs just this pane, not the
  // window.
  try {
    if (pane) {
      pane->loadView();
      view = pane->view();
      title = pane->title();
    }
  } catch (...) {
    // title() can throw after the view was already fetched; clearing the view makes the test below
    // refuse the pane.
    view = nullptr;
  }
  // Everything is checked before the tabs are touched, so a refused pane leaves the window
  // unchanged.
  if (!view || title.isEmpty() || !isPlainIdentifier(identifier)) {
    platform::log(QStringLiteral("Preferences: a plug-in pane \"%1\" has no view, title or plain identifier; left out").arg(identifier));
    return false;
  }
  view->setObjectName(identifier);
  // The tab widget becomes the view's parent, while panes_ keeps the controller object behind it
  // alive. The toolbar is then mapped again to take in the new tab.
  tabView_->addTab(view, title);
  panes_.push_back(pane);
  panel_.mapTabsToToolbar();
  return true;
}

void VQPreferencesController::setStandardTextFile() {
  platform::UserDefaults::standard().setObject(standardSampleTexts(), kSampleTexts);
  // The label is still null when build() seeds the texts, before any pane exists.
  if (sampleTextStatus_) sampleTextStatus_->clear();
}

QStringList VQPreferencesController::standardSampleTexts() {
  // The last two entries run through the alphabet among n's and H's, so each letter can be judged
  // beside the same neighbours.
  return {QStringLiteral("Hamburgefonstiv"),
          QStringLiteral("The quick brown fox jumps over the lazy dog"),
          QStringLiteral("nnnonnoooonoo"),
          QStringLiteral("HHHOHHOOOOHOO"),
          QStringLiteral("nnannbnncnndnnennfnngnnhnninnjnnknnlnnmnnnnnonnpnnqnnrnnsnntnnunnvnnwnnxnnynnzn"),
          QStringLiteral("HHAHHBHHCHHDHHEHHFHHGHHHHHIHHJHHKHHLHHMHHNHHOHHPHHQHHRHHSHHTHHUHHVHHWHHXHHYHHZH")};
}

bool VQPreferencesController::readSampleTextFileFromURL(const QString& path, QString* why) {
  // Each failure goes through here before the setting is written, which is how the stored list
  // survives. The reason goes to the caller and to the status label, whichever are there.
  auto fail = [&](const QString& reason) {
    if (why) *why = reason;
    if (sampleTextStatus_) sampleTextStatus_->setText(reason);
    return false;
  };
  QFile file(path);
  if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
    return fail(tr("The sample text file \"%1\" could not be opened.").arg(QFileInfo(path).fileName()));
  // Checked before reading, so a huge file isn't pulled into memory. The limit is 16,777,216
  // bytes, and a file of exactly that size is accepted.
  if (file.size() > kMaxSampleFileSize)
    return fail(tr("The sample text file \"%1\" is too large.").arg(QFileInfo(path).fileName()));
  const QByteArray bytes = file.readAll();
  // Stateless makes a character cut off at the end of the file an error; otherwise the decoder
  // would hold it back, waiting for more bytes.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  // decode() does its work on conversion to QString, so hasError() means something only after this
  // line.
  const QString text = decoder.decode(bytes);
  if (decoder.hasError())
    return fail(tr("The sample text file \"%1\" is not UTF-8 text; the sample texts are unchanged.")
                    .arg(QFileInfo(path).fileName()));
  // Every newline ends one entry: consecutive newlines give empty entries, a final one none.
  QStringList lines = text.split(QLatin1Char('\n'));
  // "a\n\nb\n" splits into "a", "", "b", "" and loses the last, leaving three entries. An empty
  // file has no final newline and gives one empty entry.
  if (text.endsWith(QLatin1Char('\n'))) lines.removeLast();
  // Files written on other systems end their lines in CR LF; the CR is not part of the text.
  for (QString& line : lines)
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
  platform::UserDefaults::standard().setObject(lines, kSampleTexts);
  if (sampleTextStatus_) sampleTextStatus_->clear();
  if (sampleTextView_) showSampleTexts();
  return true;
}

void VQPreferencesController::showSampleTexts() {
  if (!sampleTextView_) return;
  QStringList lines;
  for (const QVariant& v : platform::UserDefaults::standard().arrayForKey(kSampleTexts)) lines << v.toString();
  // Replaces the whole text, which resets the cursor and the undo history, so callers use it when
  // the setting has really changed or the view is new.
  sampleTextView_->setPlainText(lines.join(QLatin1Char('\n')));
}

void VQPreferencesController::storeSampleTexts() {
  if (!sampleTextView_) return;
  const QStringList lines = sampleTextView_->toPlainText().split(QLatin1Char('\n'));
  auto& defaults = platform::UserDefaults::standard();
  // Writes on a real difference only, so leaving the view without edits doesn't notify observers.
  // An emptied view is stored as one empty string, not as an empty list.
  if (defaults.arrayForKey(kSampleTexts) != QVariant(lines).toList()) defaults.setObject(lines, kSampleTexts);
}

void VQPreferencesController::openSampleTextFile() {
  const QString path = fileChooser()(window_, tr("Select Sample Text File"), QDir::homePath());
  if (!path.isEmpty()) readSampleTextFileFromURL(path);
}

void VQPreferencesController::openDoc() {
  const QString stored = platform::UserDefaults::standard().stringForKey(kTempFontsPath);
  // The stored folder may have been removed since; the dialog then starts in the home folder.
  const QString start = !stored.isEmpty() && QFileInfo(stored).isDir() ? stored : QDir::homePath();
  const QString path = folderChooser()(window_, tr("Choose a Folder for Temporary Fonts"), start);
  if (path.isEmpty()) return;
  platform::UserDefaults::standard().setObject(path, kTempFontsPath);
  tempFontsLabel_->setText(path);
}

void VQPreferencesController::setDisableLocalization(bool on) {
  auto& defaults = platform::UserDefaults::standard();
  // Switching on stores a list of one, which languageSwitchedOff() recognises by its size.
  // Switching off removes the entry instead of writing a list of its own.
  if (on) defaults.setObject(QStringList{QStringLiteral("en")}, QString::fromLatin1(platform::kAppleLanguagesKey));
  else defaults.removeObjectForKey(QString::fromLatin1(platform::kAppleLanguagesKey));
  platform::Error error;
  // Written out at once, as the choice takes effect at the next start. A failed write is logged
  // and the box keeps its state.
  if (!defaults.synchronize(&error)) platform::log(QStringLiteral("Preferences: the settings could not be written"));
}

void VQPreferencesController::windowDidBecomeKey() {
  // Runs at each activation, so a language list changed elsewhere shows when the user returns to
  // the window.
  if (disableLocalizationButton_) disableLocalizationButton_->setChecked(languageSwitchedOff());
}
