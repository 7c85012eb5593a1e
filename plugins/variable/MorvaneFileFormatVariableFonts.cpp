/*
 * Exports a font as a variable TrueType font in two passes. The first works on a copy of the font:
 * it drops disabled masters, prepares colour tables, converts the outlines and compiles one
 * instance placed on the origin master into a temporary file. The second opens that file, adds the
 * variation and colour tables and saves it into the chosen folder. The passes share the copy, the
 * origin master and the colour data, so their order matters. A valid start time marks a running
 * export, and the cancel mark in the result decides what is reported at the end.
 */
#include "plugins/variable/MorvaneFileFormatVariableFonts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include "core/glyphdata/VADuvivoVeze.h"
#include "core/interpolation/VQInterpolation.h"
#include "core/interpolation/VQVariableFontPreparation.h"
#include "core/model/VQInstanceNames.h"
#include "core/model/VQModel.h"
#include "core/plugin/VQColourTableWriting.h"
#include "fonttools/sfnt/TTFont.h"
#include "fonttools/tables/COLR/COLR.h"
#include "fonttools/tables/CPAL/CPAL.h"
#include "platform/ClassRegistry.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"
#include "plugins/exportkit/VQExportFlow.h"

namespace {

const QString kUseExportPathKey = QStringLiteral("GXPluginUseExportPath");
const QString kExportPathKey = QStringLiteral("GXExportPath");
const QString kExportPathManualKey = QStringLiteral("GXExportPathManual");

QString tr(const char* text) { return QCoreApplication::translate("MorvaneFileFormatVariableFonts", text); }

using VQVariableFontsOperationDelegate = VQForwardingExportDelegate<MorvaneFileFormatVariableFonts>;

// A file name that stays inside the chosen folder: the last part of the text, without
// separators, never "." or "..".
QString confinedFileName(const QString& text) {
  // Backslashes become slashes first, so both kinds of separator are cut: "..\fonts/My Sans" gives
  // "My Sans". A text ending in a separator gives an empty name, which makes the caller try its
  // next source.
  QString name = text;
  name.replace(QLatin1Char('\\'), QLatin1Char('/'));
  name = name.section(QLatin1Char('/'), -1).trimmed();
  // Null characters go before the test for dots, so that one hidden behind ".." cannot carry it
  // past the test.
  name.remove(QChar(0));
  if (name == QLatin1String(".") || name == QLatin1String("..")) name.clear();
  return name;
}

}  // namespace

MorvaneFileFormatVariableFonts::MorvaneFileFormatVariableFonts() {
  platform::UserDefaults::standard().registerDefaults(registeredDefaults());
}

MorvaneFileFormatVariableFonts::~MorvaneFileFormatVariableFonts() {
  if (progressWindow_) progressWindow_->deleteLater();
  // A view that was put into a window belongs to its Qt parent, which deletes it; deleting it here
  // too would be a second owner.
  if (settingsView_ && !settingsView_->parent()) settingsView_->deleteLater();
}

QVariantMap MorvaneFileFormatVariableFonts::registeredDefaults() {
  return {{kUseExportPathKey, false}, {kExportPathKey, QDir::homePath() + QStringLiteral("/Documents")}};
}

QString MorvaneFileFormatVariableFonts::title() const { return tr("Variable Fonts"); }
QString MorvaneFileFormatVariableFonts::toolbarTitle() const { return tr("Variable Fonts"); }
QWidget* MorvaneFileFormatVariableFonts::progressWindow() { return progressWindow_; }

QIcon MorvaneFileFormatVariableFonts::toolbarIcon() const {
  // Loaded on first use and kept; an icon that came back null is looked up again on the next call.
  if (toolbarIcon_.isNull()) toolbarIcon_ = VQBundleIcon(QStringLiteral("MorvaneFileFormatVariableFonts"), QStringLiteral("GX"));
  return toolbarIcon_;
}

std::shared_ptr<VQFont> MorvaneFileFormatVariableFonts::fontFromURL(const QUrl&, const QString&, platform::Error*) {
  return nullptr;
}

QWidget* MorvaneFileFormatVariableFonts::exportSettingsView() {
  VQForgetShortExportFolder(kExportPathKey);
  if (!settingsView_) makeSettingsView();
  return settingsView_;
}

void MorvaneFileFormatVariableFonts::setTrueTypefont(std::shared_ptr<VQFont> font) {
  trueTypefont_ = std::move(font);
  originMaster_ = trueTypefont_ ? trueTypefont_->fontMasterAtIndex(0) : nullptr;
}

// Keeps the master and its place on the six axes together. Null resets the six values to 0. The
// pointer does not own the master, so the font must keep it while it is in use here.
void MorvaneFileFormatVariableFonts::setOriginMaster(VQFontMaster* m) {
  originMaster_ = m;
  defaultValues_.fill(0);
  if (m)
    for (int a = 0; a < 6; ++a) defaultValues_[size_t(a)] = m->axisValue(a);
}

QWidget* MorvaneFileFormatVariableFonts::windowForFont() const { return VQWindowForFont(font_.get()); }

// --- Choosing the destination -----------------------------------------------------------------

bool MorvaneFileFormatVariableFonts::writeFont(VQFont* font, platform::Error* error) {
  if (!font) return true;
  // The pointer is built on an empty owner, so it does not keep the font alive: the caller must do
  // that for as long as font_ is used. A font_ that already points to the same font is left alone,
  // since it may be an owning one.
  if (!font_ || font_.get() != font) font_ = std::shared_ptr<VQFont>(std::shared_ptr<VQFont>{}, font);
  const auto folder = VQChooseExportFolder({kExportPathKey, kUseExportPathKey, kExportPathManualKey}, windowForFont());
  // Choosing no folder is not an error, so the caller sees success and nothing is written.
  if (!folder) return true;
  return exportToURL(QUrl::fromLocalFile(*folder), error);
}

bool MorvaneFileFormatVariableFonts::writeFont(VQFont* font, const QUrl& toURL, platform::Error* error) {
  // A null font leaves font_ as it was, and the export then runs on that one.
  if (font && (!font_ || font_.get() != font)) font_ = std::shared_ptr<VQFont>(std::shared_ptr<VQFont>{}, font);
  return exportToURL(toURL, error);
}

void MorvaneFileFormatVariableFonts::openDoc() {
  VQChooseDefaultExportFolder(kExportPathKey, settingsView_ ? settingsView_->window() : nullptr,
                              [this](const platform::Error& e) { showError(e); });
}

// --- The export --------------------------------------------------------------------------------

bool MorvaneFileFormatVariableFonts::exportToURL(const QUrl& url, platform::Error* error) {
  // With no destination or no font there is nothing to do, which counts as success.
  if (url.isEmpty() || !font_) return true;
  if (!platform::ClassRegistry::shared().hasClass(QString::fromLatin1(kVQExportInstanceOperationClassName)))
    return platform::setError(error, platform::kMorvaneDomain, 11,
                              tr("Variable fonts cannot be exported: the OpenType plug-in is not loaded."));
  result_.clear();
  warnings_.clear();
  // The token expires with this object, so the callback can tell that the object is gone before it
  // touches a member.
  std::weak_ptr<int> alive = alive_;
  VQShowExportProgress(progressWindow_, windowForFont(), [this, alive] {
    if (!alive.expired()) cancelExport();
  });
  if (progressWindow_) {
    progressWindow_->setWindowTitle(tr("Exporting Font"));
    progressWindow_->setMessage(tr("Exporting Fonts"));
  }
  // From here on reports are accepted: collectResults drops them while the time is invalid. It
  // also gives the duration logged at the end.
  time_ = QDateTime::currentDateTimeUtc();
  return _exportToURL(url, error);
}

bool MorvaneFileFormatVariableFonts::prepareVirtualFont(platform::Error* error) {
  // The steps below remove masters, replace instances and convert outlines, so they work on a copy
  // and leave the user's font as it is.
  trueTypefont_ = font_->copy();
  trueTypefont_->disableUpdateInterface();
  for (const auto& g : trueTypefont_->vezozu()) g->setUndoManager(nullptr);

  QStringList disabled;
  const QVariant value = font_->customValueForKey(QStringLiteral("Disable Masters"));
  // The value may be one text or a list. A text is split at a comma with a space: "Light, Bold"
  // names two masters, while "Light,Bold" stays one name.
  if (value.typeId() == QMetaType::QString) disabled = value.toString().split(QStringLiteral(", "));
  else disabled = value.toStringList();
  if (!disabled.isEmpty()) {
    // Counted before the first removal, so that a list naming every master ends in an error.
    // Matching is by name: masters that share a disabled name go together.
    size_t kept = 0;
    for (const auto& m : trueTypefont_->fontMasters()) kept += disabled.contains(m->name()) ? 0 : 1;
    if (kept == 0)
      return platform::setError(error, platform::kMorvaneDomain, 857,
                                tr("\u201CDisable Masters\u201D names every master: there is nothing to export."));
    // Runs from the end, because a removal shifts the indexes after it: taking out 1 of 0, 1, 2
    // turns 2 into 1, and a forward loop would step over it.
    for (size_t i = trueTypefont_->countOfFontMasters(); i-- > 0;)
      if (disabled.contains(trueTypefont_->fontMasterAtIndex(i)->name())) trueTypefont_->removeFontMasterAtIndex(i);
  }
  if (trueTypefont_->countOfFontMasters() == 0)
    return platform::setError(error, platform::kMorvaneDomain, 857, tr("The font has no masters."));
  disableAllAutomaticBehaviour_ = font_->customBoolValueForKey(QStringLiteral("DisableAllAutomaticBehaviour"));
  // Comes after the masters are removed, so the colour tables are built from the ones that remain.
  if (!prepareColrTable(error)) return false;
  // The origin is named before the conversion: it decides which layers vary.
  setOriginMaster(const_cast<VQFontMaster*>(vq::interp::originMaster(*trueTypefont_)));
  if (!convertFontToTrueTypeError(error)) return false;
  return true;
}

// Ends in one of three ways: false on failure, true with both tables null when there are no
// colours, or true with both set. writeColorTables relies on this and adds nothing while one is
// null.
bool MorvaneFileFormatVariableFonts::prepareColrTable(platform::Error* error) {
  colrPalettes_.reset();
  colrTable_.reset();
  colrGlyphNames_.clear();
  auto colour = platform::ClassRegistry::shared().createAs<VQColourTableWriting>(
      QString::fromLatin1(kVQExportInstanceOperationClassName));
  if (!colour) return true;  // without the OpenType plug-in there is no export at all
  // Comes before the names are listed below, so that the list follows the glyph order this call
  // leaves.
  colour->reorderNotdefSpace(trueTypefont_.get(), false, disableAllAutomaticBehaviour_, error);
  const std::optional<QVariantList> palettes = colour->paletteFromFont(trueTypefont_.get(), nullptr, error);
  // No value means failure; an empty list means a font without palettes, which exports normally.
  if (!palettes) return false;
  if (palettes->isEmpty()) return true;
  std::unique_ptr<fonttools::table_C_P_A_L_> cpal = colour->prepareCpalTableForColors(*palettes, error);
  if (!cpal) return false;
  std::unique_ptr<fonttools::table_C_O_L_R_> colr;
  if (!colour->prepareColrTableForFont(trueTypefont_.get(), true, &colr, error)) return false;
  colrPalettes_ = std::move(cpal);
  colrTable_ = std::move(colr);
  // The prepared indexes count the exporting vezozu as they stand now; the compiled font orders
  // and names its vezozu its own way, so the indexes are carried over by name when written.
  for (const auto& g : trueTypefont_->vezozu())
    if (g->exports()) colrGlyphNames_ << g->name();
  return true;
}

bool MorvaneFileFormatVariableFonts::writeColorTables(fonttools::TTFont& font, platform::Error*) {
  if (!colrTable_ || !colrPalettes_) return true;
  auto colour = platform::ClassRegistry::shared().createAs<VQColourTableWriting>(
      QString::fromLatin1(kVQExportInstanceOperationClassName));
  if (!colour) return true;
  // Translates a prepared index to a compiled one by way of the name: index 5 takes
  // colrGlyphNames_[5], finds that glyph in the copy, and asks the compiled font for the ID of its
  // compiled name. An index past the list, or a name the copy lacks, gives -1.
  colour->storeColourTables(font, *colrTable_, *colrPalettes_, [&](uint16_t gid) -> int {
    if (gid >= colrGlyphNames_.size()) return -1;
    VQGlyph* g = trueTypefont_->glyphForName(colrGlyphNames_[gid]);
    return g ? font.glyphIDForName(compiledNameForGlyph(g).toStdString()) : -1;
  });
  return true;
}

// The text is also added to the result, which is shown when an export ends without being
// cancelled.
void MorvaneFileFormatVariableFonts::warn(const QString& text) {
  warnings_ << text;
  result_.collect(text);
}

bool MorvaneFileFormatVariableFonts::_exportToURL(const QUrl& url, platform::Error* error) {
  platform::Error local;
  // The steps below need an error to fill and to test, even when the caller passed none.
  platform::Error* err = error ? error : &local;
  // For failures before compiling. The mark must be set before finishExport, which reads it to
  // leave out the success messages.
  auto stop = [&] {
    result_.markCancled();
    finishExport();
    return false;
  };
  if (!prepareVirtualFont(err)) return stop();

  auto instance = std::make_unique<VQInstance>();
  const QString styleName = trueTypefont_->customValueForKey(QStringLiteral("variableStyleName")).toString();
  if (!styleName.isEmpty()) instance->setName(styleName);
  // Puts the instance exactly on the origin master, with that master weighted 1.0 as its sole
  // source. The compiled outlines are then the default ones, from which the variations are
  // counted.
  for (int a = 0; a < 6; ++a) instance->setInterpolationValue(a, originMaster_->axisValue(a));
  instance->setInstanceInterpolations({{originMaster_->id(), 1.0}});
  QString family = trueTypefont_->customValueForKey(QStringLiteral("Variable Font Family Name")).toString();
  if (family.isEmpty()) family = trueTypefont_->familyName();
  instance->setCustomParameter(family, QStringLiteral("familyName"));
  // Without a style name the PostScript names come from the family alone: "My Sans" gives "MySans"
  // as font name and "My Sans" as full name.
  if (styleName.isEmpty()) {
    // A PostScript name has no spaces.
    instance->setCustomParameter(QString(family).remove(QLatin1Char(' ')), QStringLiteral("postscriptFontName"));
    instance->setCustomParameter(family, QStringLiteral("postscriptFullName"));
  }
  QString fileName = confinedFileName(trueTypefont_->customValueForKey(QStringLiteral("Variable Font File Name")).toString());
  if (fileName.isEmpty())
    fileName = confinedFileName(trueTypefont_->customValueForKey(QStringLiteral("variableFileName")).toString());
  // The last choice after the two custom values. Family "My Sans" with an instance named "Bold"
  // gives "MySans-BoldGX"; with "Regular" it gives "MySansGX".
  if (fileName.isEmpty()) {
    fileName = family;
    if (instance->name() != QLatin1String("Regular")) fileName += QLatin1Char('-') + instance->name();
    fileName = confinedFileName(fileName.remove(QLatin1Char(' ')) + QStringLiteral("GX"));
  }
  instance->setCustomParameter(fileName, QStringLiteral("fileName"));
  instance->setCustomParameter(true, QStringLiteral("Keep Overlapping Components"));
  instance->setCustomParameter(true, QStringLiteral("Keep Transformed Components"));
  // The colour tables were prepared on the virtual font and are added with the variations.
  instance->setCustomParameter(false, QStringLiteral("Export COLR Table"));
  // The virtual instance is the only one the virtual font exports.
  while (trueTypefont_->countOfInstances()) trueTypefont_->removeInstanceAtIndex(0);
  instance->setFont(trueTypefont_.get());
  // Taken before the move below, which hands the instance to the font and leaves the unique
  // pointer empty.
  VQInstance* virtualInstance = instance.get();
  trueTypefont_->addInstance(std::move(instance));

  auto operation = platform::ClassRegistry::shared().createAs<VQExportOperation>(
      QString::fromLatin1(kVQExportInstanceOperationClassName));
  if (!operation) {
    platform::setError(err, platform::kMorvaneDomain, 11, tr("Variable fonts cannot be exported: the OpenType plug-in is not loaded."));
    return stop();
  }
  // The delegate is handed a weak reference to this object.
  auto delegate = std::make_shared<VQVariableFontsOperationDelegate>(weak_from_this());
  const QString tempFolder = VADuvivoVeze::applicationSupportFolder() + QStringLiteral("/Temp");
  QDir().mkpath(tempFolder);
  operation->initWithFont(trueTypefont_, virtualInstance, VQFontFormatTTF, QVariant());
  operation->setDelegate(delegate);
  operation->setTempPath(tempFolder + QLatin1Char('/'));
  // Overlaps must stay: gvar stores its deltas by point number, and merging contours would change
  // the points the masters have in common.
  operation->setRemoveOverlap(false);
  operation->setPreserveDiagonals(false);
  operation->setAutohint(false);
  operation->setInstallFontURL(QUrl::fromLocalFile(tempFolder));
  // prepareVirtualFont has converted the copy already.
  operation->setIsTrueTypeAlready(true);
  operation->setCompletionBlock([] {});
  // Called directly and not through a queue, so it runs on this thread and its results can be read
  // straight after.
  operation->main();
  production2NiceNames_ = operation->production2NiceNames();

  const QString compiled = operation->finalFontPath();
  // The cancel mark can be set during the run by collectResults, which has then shown the error.
  if (compiled.isEmpty() || result_.isCancled()) {
    finishExport();
    return false;
  }
  const bool ok = writeVARTables(compiled, url, virtualInstance, err);
  // The compiled file is just an intermediate, so it goes whether or not the tables could be
  // written.
  QFile::remove(compiled);
  if (!ok) result_.markCancled();
  finishExport();
  return ok;
}

// Works on the compiled font in memory and saves at the very end, so a failed step leaves no file
// in the destination folder.
bool MorvaneFileFormatVariableFonts::writeVARTables(const QString& fontPath, const QUrl& destination, VQInstance*,
                                                    platform::Error* error) {
  auto font = fonttools::TTFont::initWithPath(fontPath, error);
  if (!font) return false;
  struct Step {
    bool (MorvaneFileFormatVariableFonts::*write)(fonttools::TTFont&, platform::Error*);
    const char* name;
  };
  // Run in this order until one fails. A step with no table name is reported as a Feature
  // Variations problem.
  const Step steps[] = {{&MorvaneFileFormatVariableFonts::writeFvar, "fvar"},
                        {&MorvaneFileFormatVariableFonts::writeGvar, "gvar"},
                        {&MorvaneFileFormatVariableFonts::writeCvar, "cvar"},
                        {&MorvaneFileFormatVariableFonts::writeSTATTable, "STAT"},
                        {&MorvaneFileFormatVariableFonts::writeFeatureVariations, nullptr},
                        {&MorvaneFileFormatVariableFonts::writeGPOSvar, nullptr}};
  for (const Step& step : steps) {
    if ((this->*step.write)(*font, error)) continue;
    const QString text = step.name ? tr("Problem generating the %1 table").arg(QLatin1String(step.name))
                                   : tr("Problem generating Feature Variations");
    // An error set by the step itself is more precise and is kept; the general text fills in when
    // the step left none, and otherwise goes to the log.
    if (error && error->isNull()) platform::setError(error, platform::kMorvaneDomain, 987, text);
    else platform::log(step.name ? QStringLiteral("Problem generating %1").arg(QLatin1String(step.name))
                                 : QStringLiteral("Problem generating Feature Variations"));
    return false;
  }
  if (!writeColorTables(*font, error)) return false;
  const QString folder = destination.toLocalFile();
  // The destination is a folder, and the file name is that of the compiled file: "MySansGX.ttf"
  // exported to "/out" becomes "/out/MySansGX.ttf".
  const QString target = QDir(folder).filePath(QFileInfo(fontPath).fileName());
  return font->saveFont(target, error);
}

// --- Results -----------------------------------------------------------------------------------

void MorvaneFileFormatVariableFonts::collectResults(const platform::Error& error) {
  // The first error cancels the export and is shown; later ones of the same export find the mark
  // and are dropped, so the user gets one message.
  if (!time_.isValid() || result_.isCancled()) return;
  result_.markCancled();
  showError(error);
}

void MorvaneFileFormatVariableFonts::collectResults(const QString& text) {
  if (!time_.isValid()) return;
  result_.collect(text);
}

void MorvaneFileFormatVariableFonts::updateProgressWindow(const QString& text) {
  if (progressWindow_) progressWindow_->setMessage(text);
}

// The main thread is busy while the export runs, so the sheet cannot cancel it.
void MorvaneFileFormatVariableFonts::cancelExport() {}

void MorvaneFileFormatVariableFonts::showError(const platform::Error& error) {
  std::weak_ptr<int> alive = alive_;
  // The error is copied into the block, as the caller's may be gone when the block runs; the token
  // guards the use of this object.
  VQPerformOnMainThread(alive, [this, error] { services().presentError(VQDocumentOfFont(font_.get()), error); });
}

void MorvaneFileFormatVariableFonts::finishExport() {
  std::weak_ptr<int> alive = alive_;
  VQPerformOnMainThread(alive, [this] { finishExportMainThread(); });
}

// Closes the progress window in each case, then reports. A cancelled export says nothing more
// here.
void MorvaneFileFormatVariableFonts::finishExportMainThread() {
  VQHideExportProgress(progressWindow_);
  const double seconds = time_.isValid() ? time_.msecsTo(QDateTime::currentDateTimeUtc()) / 1000.0 : 0.0;
  platform::log(QString::asprintf("Font export time: %f", seconds));
  if (!result_.isCancled()) {
    const QString text = result_.text();
    // Collected text takes precedence over the notification. Without it, success is announced
    // after more than 6 seconds: an export of 4 seconds ends silently.
    if (text.size() > 1) {
      services().showResultAlert(tr("Export Result"), VQExportResultForAlert(text));
    } else if (seconds > 6) {
      services().deliverNotification(tr("Export Finished"),
                                     tr("The font %1 was exported successfully.").arg(font_ ? font_->familyName() : QString()), {});
    }
  }
  // Marks the export as over, so late reports are dropped. It comes last because the duration
  // above needs the start time.
  time_ = QDateTime();
}

MORVANE_REGISTER_CLASS(MorvaneFileFormatVariableFonts);
