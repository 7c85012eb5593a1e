/*
 * Runs the macro window: code tabs above, a console below, and buttons, shortcuts and named
 * actions that lead to the same methods. Tabs are written to the user defaults when they are
 * selected, added or closed, before a run and when the window closes, and the constructor reads
 * them back. Python output enters through setWrite and setWriteError, and both pass through
 * appendDecorated, which marks exception names and turns file references into links. A link holds
 * an index into links_, which openLink resolves to a line in the selected tab or to a file in an
 * external editor. Files and addresses leave through one replaceable launcher.
 */
#include "app/macro/VQMacroWindowController.h"

#include "platform/FileUtils.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QMetaObject>
#include <QMimeDatabase>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStandardPaths>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextFrame>
#include <QUrl>
#include <QVBoxLayout>
#include <mutex>

#include "app/code/VQCodeTextView.h"
#include "app/macro/VQConsoleDecoration.h"
#include "app/macro/VQMacroViewController.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"

namespace {
// Not owned. Set as the constructor's last step, so shared() cannot return a controller that is
// still being built.
VQMacroWindowController* gShared = nullptr;
constexpr const char* kHelpAddressKey = "MacroHelpAddress";

QString tr(const char* text) { return QCoreApplication::translate("VQMacroWindowController", text); }

// Guards launcherSlot(). Both are function-local statics, created on first use, so they work
// whatever the order of static initialization.
std::mutex& launcherMutex() {
  static std::mutex m;
  return m;
}
VQMacroWindowController::Launcher& launcherSlot() {
  static VQMacroWindowController::Launcher l;
  return l;
}

// Opens something outside the application: through the installed launcher if there is one, else
// with the given program, else through the desktop. An empty program, or one that fails to start,
// leads to the desktop step.
void launch(const QString& program, const QStringList& arguments, const QString& fileToOpen) {
  VQMacroWindowController::Launcher l;
  {
    // The launcher is copied under the lock and called after its release, so it may call
    // setLauncher itself without a deadlock.
    std::lock_guard<std::mutex> lock(launcherMutex());
    l = launcherSlot();
  }
  if (l) return l(program, arguments, fileToOpen);
  // Started with an argument list: no shell reads the path.
  if (!program.isEmpty() && QProcess::startDetached(program, arguments)) return;
  // The two kinds need different conversions: fromLocalFile keeps a # in a file name as part of
  // the path, where plain QUrl parsing would cut it off as a fragment.
  const bool web = fileToOpen.startsWith(QLatin1String("https://")) || fileToOpen.startsWith(QLatin1String("http://"));
  QDesktopServices::openUrl(web ? QUrl(fileToOpen) : QUrl::fromLocalFile(fileToOpen));
}
}  // namespace

// --- Window ------------------------------------------------------------------------------------

VQMacroWindow::VQMacroWindow(QWidget* parent) : platform::Window(parent) {
  setWindowTitle(tr("Macro Panel"));
  // The controller owns the window through a unique_ptr, so Qt must not delete it on close.
  setAttribute(Qt::WA_DeleteOnClose, false);
}

void VQMacroWindow::saveDocument() { QApplication::beep(); }

void VQMacroWindow::changeEvent(QEvent* event) {
  platform::Window::changeEvent(event);
  // ActivationChange arrives on losing activation as well as on gaining it; the second test lets
  // through only the gain.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) Q_EMIT becameKey();
}

void VQMacroWindow::closeEvent(QCloseEvent* event) {
  // The question has side effects: the controller saves its tabs while answering. The null check
  // covers a window whose controller has already detached itself.
  if (windowController() && !windowController()->windowShouldClose(this)) {
    event->ignore();
    return;
  }
  platform::Window::closeEvent(event);
}

// --- Controller --------------------------------------------------------------------------------

VQMacroWindowController* VQMacroWindowController::shared() { return gShared; }

// Hands back the previous launcher so the caller can restore it. Passing an empty one brings back
// the built-in behaviour of launch.
VQMacroWindowController::Launcher VQMacroWindowController::setLauncher(Launcher launcher) {
  std::lock_guard<std::mutex> lock(launcherMutex());
  Launcher old = std::move(launcherSlot());
  launcherSlot() = std::move(launcher);
  return old;
}

// The order matters: the size default is registered before it is read, the tab bar has its content
// view and delegate before tabs are restored, and the console has its font and inset before
// anything is written to it.
VQMacroWindowController::VQMacroWindowController() : window_(std::make_unique<VQMacroWindow>()) {
  VQMacroViewController::initialize();
  setWindow(window_.get());
  window_->setWindowController(this);
  window_->resize(720, 640);

  auto* central = new QWidget;
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  tabBar_ = new VQTabBarControl(central);
  layout->addWidget(tabBar_);
  auto* splitter = new QSplitter(Qt::Vertical, central);
  contentView_ = new QWidget(splitter);
  tabBar_->setContentView(contentView_);
  console_ = new QTextBrowser(splitter);
  // Clicks must only raise anchorClicked, handled below; otherwise the browser would try to load
  // the morvane-link address as a page.
  console_->setOpenLinks(false);
  console_->setOpenExternalLinks(false);
  console_->setUndoRedoEnabled(false);
  splitter->addWidget(contentView_);
  splitter->addWidget(console_);
  splitter->setStretchFactor(0, 3);
  splitter->setStretchFactor(1, 2);
  layout->addWidget(splitter, 1);

  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(8, 4, 8, 6);
  // The lambda captures constructor locals by reference, so it must not outlive the constructor.
  // The callback itself is moved into the connection, which ends when central is destroyed.
  auto addButton = [&](const QString& title, const QString& tip, std::function<void()> fn) {
    auto* b = new QPushButton(title, central);
    b->setToolTip(tip);
    QObject::connect(b, &QPushButton::clicked, central, [fn = std::move(fn)] { fn(); });
    buttons->addWidget(b);
    return b;
  };
  addButton(tr("Run"), tr("Run the code of the selected tab (Ctrl+Return)"), [this] { runMacro(); });
  addButton(tr("Stop"), tr("Stop the running script"), [this] { quitMacro(); });
  addButton(tr("Clear"), tr("Clear the console"), [this] { clearConsole(); });
  addButton(tr("New Tab"), tr("Add a code tab (Ctrl+T)"), [this] { newTab(); });
  snippets_ = new QComboBox(central);
  // Item 0 is the pop-up's heading: loadSnippets keeps it and snippedClicked ignores it.
  snippets_->addItem(tr("Snippets"));
  snippets_->setHidden(true);
  // activated fires only on a user's choice, so the reset to item 0 in snippedClicked does not
  // call back here.
  QObject::connect(snippets_, QOverload<int>::of(&QComboBox::activated), central, [this](int i) { snippedClicked(i); });
  buttons->addWidget(snippets_);
  buttons->addStretch(1);
  addButton(tr("Help"), tr("Open the scripting documentation"), [this] { showHelp(); });
  layout->addLayout(buttons);
  window_->setCentralWidget(central);

  auto addShortcut = [&](const QKeySequence& keys, std::function<void()> fn) {
    auto* a = new QAction(window_.get());
    a->setShortcut(keys);
    a->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(a, &QAction::triggered, window_.get(), [fn = std::move(fn)] { fn(); });
    window_->addAction(a);
  };
  // Qt tells the main Return key from the keypad's Enter, so both need a shortcut.
  addShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), [this] { runMacro(); });
  addShortcut(QKeySequence(Qt::CTRL | Qt::Key_Enter), [this] { runMacro(); });
  addShortcut(QKeySequence(Qt::CTRL | Qt::Key_T), [this] { newTab(); });
  addShortcut(QKeySequence(Qt::CTRL | Qt::Key_Period), [this] { quitMacro(); });
  addShortcut(QKeySequence::ZoomIn, [] { VQMacroViewController::zoomIn(); });
  addShortcut(QKeySequence::ZoomOut, [] { VQMacroViewController::zoomOut(); });
  addShortcut(QKeySequence(Qt::CTRL | Qt::Key_0), [] { VQMacroViewController::zoomFitInWindow(); });

  // The tab bar (windowDidLoad).
  tabBar_->setCanCloseOnlyTab(false);
  tabBar_->setSizeCellsToFit(false);
  tabBar_->setUseFullWidth(true);
  tabBar_->setStyleName(QStringLiteral("Yosemite"));
  tabBar_->setHideForSingleTab(true);
  tabBar_->setDelegate(this);
  tabBar_->setCellMaxWidth(220);

  // awakeFromNib.
  auto& defaults = platform::UserDefaults::standard();
  const qint64 size = defaults.integerForKey(QStringLiteral("MacroCodeFontSize"));
  // Same rule as in the code tabs: anything outside 7 to 40 becomes 11, so console and code agree
  // on the size.
  macroFontSize_ = size < 7 || size > 40 ? 11u : unsigned(size);
  setupConsoleFont(false);
  setConsoleInset();
  QObject::connect(console_, &QTextBrowser::anchorClicked, console_, [this](const QUrl& url) {
    bool ok = false;
    const int index = url.path().toInt(&ok);
    // "morvane-link:3" stands for links_[3]. Other schemes, paths that are not numbers and indexes
    // past the end are ignored.
    if (url.scheme() == QLatin1String("morvane-link") && ok && index >= 0 && std::size_t(index) < links_.size())
      openLink(links_[std::size_t(index)].value(0), links_[std::size_t(index)].value(1));
  });
  restoreMacroTabs();
  // The code tabs watch this key on their own; this observer covers the console alone.
  defaults.observe(QStringLiteral("MacroCodeFontSize"), console_, [this](const QString&) { setupConsoleFont(true); });
  QObject::connect(window_.get(), &VQMacroWindow::becameKey, console_, [this] { windowDidBecomeKey(); });
  loadSnippets();

  setAction("runMacro:", [this](const platform::ActionSender&) { runMacro(); });
  setAction("quitMacro:", [this](const platform::ActionSender&) { quitMacro(); });
  setAction("clearConsole:", [this](const platform::ActionSender&) { clearConsole(); });
  setAction("newTab:", [this](const platform::ActionSender&) { newTab(); });
  setAction("showHelp:", [this](const platform::ActionSender&) { showHelp(); });
  setAction("saveDocument:", [this](const platform::ActionSender&) { window_->saveDocument(); });
  setAction("zoomIn:", [](const platform::ActionSender&) { VQMacroViewController::zoomIn(); });
  setAction("zoomOut:", [](const platform::ActionSender&) { VQMacroViewController::zoomOut(); });
  setAction("zoomFitInWindow:", [](const platform::ActionSender&) { VQMacroViewController::zoomFitInWindow(); });
  // A second controller replaces the first as the target of shared().
  gShared = this;
}

VQMacroWindowController::~VQMacroWindowController() {
  // An older controller that is destroyed later must not clear the pointer to a newer one.
  if (gShared == this) gShared = nullptr;
  // The tab bar lives inside the window, which is destroyed after the other members' teardown has
  // begun; detaching both links first keeps late callbacks from reaching a half-destroyed
  // controller.
  tabBar_->setDelegate(nullptr);
  window_->setWindowController(nullptr);
}

void VQMacroWindowController::runMacro() {
  // Saving comes first so that the code is in the defaults before the script gets a chance to
  // bring the application down.
  saveMacroTabs();
  if (VQMacroViewController* c = activeMacroController()) c->runMacro();
}

void VQMacroWindowController::quitMacro() {
  // A script may still be running after its tab was closed. The stop flags are global, so a
  // temporary controller serves to set them.
  if (VQMacroViewController* c = activeMacroController()) c->quitMacro();
  else VQMacroViewController().quitMacro();
}

// Text and links_ are emptied together because hrefs in the text are indexes into links_. Clearing
// the document also resets its root frame, so the inset has to be applied again.
void VQMacroWindowController::clearConsole() {
  console_->clear();
  links_.clear();
  setConsoleInset();
}

void VQMacroWindowController::setConsoleInset() {
  // 15 points at the sides, 7 above and below the text.
  QTextFrameFormat inset = console_->document()->rootFrame()->frameFormat();
  inset.setLeftMargin(15);
  inset.setRightMargin(15);
  inset.setTopMargin(7);
  inset.setBottomMargin(7);
  console_->document()->rootFrame()->setFrameFormat(inset);
}

void VQMacroWindowController::clearConsoleLater() {
  // Queued to the console's own thread. Since console_ is the context object, Qt drops the call if
  // the console is destroyed before it runs.
  QMetaObject::invokeMethod(console_, [this] { clearConsole(); }, Qt::QueuedConnection);
}

// The number comes from the count before the tab is added: with two tabs open the new one is
// "Macro 3".
void VQMacroWindowController::newTab() {
  VQMacroViewController* c =
      addMacro(QStringLiteral("# add code here"), tr("Macro %1").arg(tabBar_->countOfTabItems() + 1));
  tabBar_->selectTabItem(c);
  saveMacroTabs();
}

void VQMacroWindowController::showHelp() {
  QString address = platform::UserDefaults::standard().stringForKey(QString::fromLatin1(kHelpAddressKey));
  if (address.isEmpty()) address = QStringLiteral("https://docs.python.org/3.11/");
  // The empty program makes launch go straight to the desktop step.
  launch(QString(), {}, address);
}

// Null when nothing is selected or the selected item is not a code tab; callers have to test it.
VQMacroViewController* VQMacroWindowController::activeMacroController() const {
  return dynamic_cast<VQMacroViewController*>(tabBar_->selectedTabItem());
}

// Ownership is shared between macroViews_ and the tab bar; the returned pointer owns nothing. The
// tab is neither selected nor saved here, which callers do when they need it.
VQMacroViewController* VQMacroWindowController::addMacro(const QString& code, const QString& title) {
  auto controller = std::make_shared<VQMacroViewController>();
  macroViews_.push_back(controller);
  controller->setTitle(title);
  controller->setCode(code);
  tabBar_->addTabItem(controller);
  return controller.get();
}

// Takes the order from the tab bar, not from macroViews_, which is in order of creation.
void VQMacroWindowController::saveMacroTabs() {
  if (restoring_) return;
  QVariantList tabs;
  for (platform::ViewController* item : tabBar_->tabItems())
    if (auto* c = dynamic_cast<VQMacroViewController*>(item))
      tabs << QVariantMap{{QStringLiteral("code"), c->code()}, {QStringLiteral("title"), c->title()}};
  auto& defaults = platform::UserDefaults::standard();
  defaults.setObject(tabs, QStringLiteral("VQMacroViews"));
  const std::size_t selected = tabBar_->selectionIndex();
  // The index counts tab bar items while the list holds code tabs only, hence the bounds test.
  // With no selection the stored index stays as it was.
  if (selected != VQTabBarControl::NotFound && selected < std::size_t(tabs.size()))
    defaults.setInteger(qint64(selected), QStringLiteral("VQSelectedMacroView"));
}

// With no stored list it makes one tab from the "macroCode" string. A stored but empty list adds
// nothing, and windowDidBecomeKey then supplies a tab. A filled list replaces the tabs that are
// open.
void VQMacroWindowController::restoreMacroTabs() {
  // Selecting a tab calls back into saveMacroTabs; the flag keeps a half-restored list from
  // overwriting the stored one.
  restoring_ = true;
  auto& defaults = platform::UserDefaults::standard();
  const QVariant stored = defaults.objectForKey(QStringLiteral("VQMacroViews"));
  if (!stored.isValid()) {
    addMacro(defaults.stringForKey(QStringLiteral("macroCode")), tr("Macro %1").arg(1));
  } else {
    const QVariantList tabs = stored.toList();
    if (!tabs.isEmpty()) {
      while (tabBar_->countOfTabItems() > 0) tabBar_->removeTabItem(tabBar_->tabItemAtIndex(0));
      macroViews_.clear();
      // Counts the entries used, not those read: if the second of three is empty, an untitled
      // third becomes "Macro 2".
      int added = 0;
      for (const QVariant& v : tabs) {
        const QVariantMap tab = v.toMap();
        if (tab.isEmpty()) continue;
        ++added;
        QString title = tab.value(QStringLiteral("title")).toString();
        if (title.isEmpty()) title = tr("Macro %1").arg(added);
        addMacro(tab.value(QStringLiteral("code")).toString(), title);
      }
    }
  }
  if (tabBar_->countOfTabItems() > 0) {
    const qint64 selected = defaults.integerForKey(QStringLiteral("VQSelectedMacroView"));
    // A stored index that no longer fits falls back to the first tab.
    tabBar_->selectTabItemAtIndex(selected >= 0 && std::size_t(selected) < tabBar_->countOfTabItems() ? std::size_t(selected) : 0);
  }
  restoring_ = false;
}

QString VQMacroWindowController::cleanupErrorMessage(const QString& text) { return morvane::macro::cleanupErrorMessage(text); }

void VQMacroWindowController::setWrite(const QString& text) {
  if (text.isEmpty()) return;
  appendDecorated(text);
}

void VQMacroWindowController::setWriteError(const QString& text) {
  if (!hasMacroFont_) setupConsoleFont(false);
  appendDecorated(cleanupErrorMessage(text));
}

// Writes text at the end of the console, alternating plain runs with marked ranges. With ten
// characters and ranges 2 to 5 and 4 to 6, it writes 0 to 2 plain, 2 to 5 marked, skips the second
// range because it starts before 5, and writes 5 to 10 plain.
void VQMacroWindowController::appendDecorated(const QString& text) {
  QScrollBar* bar = console_->verticalScrollBar();
  // Must be read before inserting, since new text raises the maximum. The view then follows the
  // output only if it was already at the bottom.
  const bool atEnd = bar->value() >= bar->maximum();
  VQMacroViewController* active = activeMacroController();
  // Range offsets refer to decorated.text, so the pieces below are cut from that and not from the
  // argument. The callback accepts only paths that are readable files.
  const morvane::macro::DecoratedText decorated = morvane::macro::decorateConsoleText(
      text, active != nullptr, [](const QString& path) {
        const QFileInfo info(path);
        return info.isFile() && info.isReadable();
      });
  // Pieces in order: plain runs between the marked ranges (ranges may not overlap; links win).
  std::vector<const morvane::macro::ConsoleRange*> ranges;
  for (const auto& r : decorated.ranges) ranges.push_back(&r);
  std::sort(ranges.begin(), ranges.end(), [](auto* a, auto* b) { return a->start < b->start; });
  // A cursor of its own, so the console's visible cursor and selection are not used for writing.
  QTextCursor cursor(console_->document());
  cursor.movePosition(QTextCursor::End);
  qsizetype at = 0;
  for (const auto* r : ranges) {
    if (r->start < at) continue;  // overlaps an earlier one
    if (r->start > at) cursor.insertText(decorated.text.mid(at, r->start - at), messageAttributes_);
    QTextCharFormat f = messageAttributes_;
    if (r->kind == morvane::macro::ConsoleRange::Kind::ExceptionName) {
      f.setFont(active ? active->macroFontBold() : macroFont_);
      f.setForeground(QColor(Qt::red));
    } else {
      f.setAnchor(true);
      // The size before the push_back below is the index this link is about to get.
      f.setAnchorHref(QStringLiteral("morvane-link:%1").arg(links_.size()));
      f.setToolTip(r->path);
      f.setForeground(QApplication::palette().color(QPalette::Link));
      f.setFontUnderline(true);
      links_.push_back({r->path, r->line});
    }
    cursor.insertText(decorated.text.mid(r->start, r->length), f);
    at = r->start + r->length;
  }
  if (at < decorated.text.size()) cursor.insertText(decorated.text.mid(at), messageAttributes_);
  if (atEnd) bar->setValue(bar->maximum());
}

QString VQMacroWindowController::write() const { return console_->toPlainText(); }

// With changed set, the size is read again and the font rebuilt; otherwise an existing font is
// reused. Either way the format for new text and the look of old text are renewed.
void VQMacroWindowController::setupConsoleFont(bool changed) {
  if (changed) {
    const qint64 size = platform::UserDefaults::standard().integerForKey(QStringLiteral("MacroCodeFontSize"));
    macroFontSize_ = size < 7 || size > 40 ? 11u : unsigned(size);
    hasMacroFont_ = false;
  }
  if (!hasMacroFont_) {
    macroFont_ = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    macroFont_.setPointSize(int(macroFontSize_));
    hasMacroFont_ = true;
  }
  console_->document()->setDefaultFont(macroFont_);
  messageAttributes_ = QTextCharFormat();
  messageAttributes_.setFont(macroFont_);
  messageAttributes_.setForeground(QApplication::palette().color(QPalette::Text));
  // The whole console takes the font; colours of marked text stay.
  QTextCursor all(console_->document());
  all.select(QTextCursor::Document);
  // Only family and size are merged, so bold names, red text, underlines and link anchors in the
  // existing output survive a zoom.
  QTextCharFormat fontOnly;
  fontOnly.setFontFamilies(macroFont_.families());
  fontOnly.setFontPointSize(macroFont_.pointSizeF());
  all.mergeCharFormat(fontOnly);
}

// On Linux this is normally ~/.local/share/Morvane/MacroSnippets.plist; the fallback folder is
// used when Qt reports no data location.
QString VQMacroWindowController::snippetsFilePath() {
  QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  if (base.isEmpty()) base = platform::FileUtils::privateFallbackFolder();
  return QDir(base).filePath(QStringLiteral("Morvane/MacroSnippets.plist"));
}

// Can be called again: everything after the heading is removed first, so entries do not pile up. A
// missing, unreadable or empty file returns before the pop-up is shown.
void VQMacroWindowController::loadSnippets() {
  while (snippets_->count() > 1) snippets_->removeItem(1);
  QFile file(snippetsFilePath());
  if (!file.open(QIODevice::ReadOnly)) return;
  const QVariant list = platform::PropertyList::read(file.readAll());
  const QVariantList entries = list.toList();
  if (entries.isEmpty()) return;
  addSnippets(entries);
  snippets_->setHidden(false);
}

void VQMacroWindowController::addSnippets(const QVariantList& snippets) {
  for (const QVariant& v : snippets) {
    const QVariantMap entry = v.toMap();
    const QString code = entry.value(QStringLiteral("code")).toString();
    if (code.isEmpty()) continue;
    QString title = entry.value(QStringLiteral("title")).toString();
    // An untitled snippet is named after its first line: "import sys\nprint(1)" appears as "import
    // sys".
    if (title.isEmpty()) title = code.section(QLatin1Char('\n'), 0, 0).trimmed();
    // Applies to given and derived titles alike, so a one-character title drops the snippet.
    if (title.size() < 2) continue;
    snippets_->addItem(title, code);
  }
}

void VQMacroWindowController::snippedClicked(int index) {
  if (index <= 0 || index >= snippets_->count()) return;
  const QString code = snippets_->itemData(index).toString();
  // Puts the heading back on display; the code was read beforehand, through the index the user
  // chose.
  snippets_->setCurrentIndex(0);
  // Goes in at the text cursor and replaces a selection if there is one.
  if (VQMacroViewController* c = activeMacroController()) c->macroText()->insertPlainText(code);
}

// Blocks the caller for up to two seconds while xdg-mime answers. An empty result, also returned
// when the tool cannot start, makes openLink fall back to the desktop.
QString VQMacroWindowController::defaultEditorForFile(const QString& path) {
  const QString type = QMimeDatabase().mimeTypeForFile(path).name();
  QProcess query;
  query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), type});
  if (!query.waitForFinished(2000)) {
    query.kill();
    // Gives the killed process time to end, since a QProcess should not be destroyed while its
    // program still runs.
    query.waitForFinished(500);
    return {};
  }
  return QString::fromUtf8(query.readAllStandardOutput()).trimmed();
}

QStringList VQMacroWindowController::editorCommand(const QString& desktopId, const QString& path, const QString& line) {
  const QString id = desktopId.toLower();
  const QString at = path + QLatin1Char(':') + line;
  if (id.contains(QLatin1String("sublime"))) return {QStringLiteral("subl"), at};
  // Compared whole, because a search for "code" would also match unrelated ids that contain it.
  if (id == QLatin1String("code.desktop") || id.contains(QLatin1String("visual-studio-code")))
    return {QStringLiteral("code"), QStringLiteral("-g"), at};
  if (id.contains(QLatin1String("kate"))) return {QStringLiteral("kate"), QStringLiteral("-l"), line, path};
  if (id.contains(QLatin1String("gedit"))) return {QStringLiteral("gedit"), QLatin1Char('+') + line, path};
  if (id.contains(QLatin1String("emacs"))) return {QStringLiteral("emacs"), QLatin1Char('+') + line, path};
  if (id.contains(QLatin1String("gvim"))) return {QStringLiteral("gvim"), QLatin1Char('+') + line, path};
  return {};
}

void VQMacroWindowController::openLink(const QString& path, const QString& line) {
  if (path == QLatin1String("<string>")) {
    // The line is looked up in the tab selected at the time of the click. Text that is not a
    // number becomes 0, which puts the cursor at the start.
    if (VQMacroViewController* c = activeMacroController()) c->selectTextForLine(line.toInt());
    return;
  }
  const QStringList command = editorCommand(defaultEditorForFile(path), path, line);
  // Without a known editor the file still opens, but the line is lost. In the other case the path
  // goes along as well, so launch can fall back to the desktop if the editor does not start.
  if (command.isEmpty()) launch(QString(), {}, path);
  else launch(command.first(), command.mid(1), path);
}

void VQMacroWindowController::tabBar_didSelectTabItem(VQTabBarControl*, platform::ViewController*) { saveMacroTabs(); }

void VQMacroWindowController::tabBar_didCloseTabItem(VQTabBarControl*, platform::ViewController* item) {
  // Gives up this controller's share of the tab, which may destroy it, so item must not be used
  // afterwards.
  std::erase_if(macroViews_, [item](const auto& c) { return c.get() == item; });
  saveMacroTabs();
}

// Does not refuse a close; it uses the question as the moment to record that the panel is hidden
// and to save the tabs.
bool VQMacroWindowController::windowShouldClose(platform::Window* window) {
  if (window == window_.get()) {
    platform::UserDefaults::standard().setBool(false, QStringLiteral("showMacroPanel"));
    saveMacroTabs();
  }
  return true;
}

void VQMacroWindowController::windowDidBecomeKey() {
  // Covers an empty stored list and a closed last tab: the next activation of the window supplies
  // a fresh one.
  if (tabBar_->countOfTabItems() == 0) newTab();
}
