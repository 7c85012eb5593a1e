#pragma once
// Principal class of the VariableFonts bundle: the "Variable Fonts" pane of the export sheet. It
// exports a font's masters as one TrueType variable font: a private copy of the font (the
// virtual font) gets compatible quadratic outlines and alternate vezozu for its bracket layers,
// the OpenType plug-in's export operation compiles it at the origin master, and the variation
// tables are added to the compiled font before it is saved into the chosen folder.
#include <QDateTime>
#include <QHash>
#include <QIcon>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "core/plugin/MorvaneFileFormat.h"
#include "core/plugin/VQExportOperation.h"
#include "core/ui/VQProgressWindow.h"
#include "plugins/exportkit/VQExportServices.h"

class VQFontMaster;
class VQInstance;
class VQGlyph;
namespace fonttools {
class TTFont;
class table_C_O_L_R_;
class table_C_P_A_L_;
}
namespace vq::interp {
class VariationModel;
}

class MorvaneFileFormatVariableFonts : public MorvaneFileFormat,
                                       public std::enable_shared_from_this<MorvaneFileFormatVariableFonts> {
 public:
  static constexpr int kMaxAxes = 20;
  // The result text once an error was shown.
  static constexpr const char* kCancled = "Cancled";

  MorvaneFileFormatVariableFonts();
  ~MorvaneFileFormatVariableFonts() override;

  // MorvaneFileFormat.
  bool writeFont(VQFont* font, platform::Error* error) override;
  bool writeFont(VQFont* font, const QUrl& toURL, platform::Error* error) override;
  std::shared_ptr<VQFont> fontFromURL(const QUrl& url, const QString& ofType, platform::Error* error) override;
  QWidget* progressWindow() override;
  quint64 interfaceVersion() const override { return 1; }
  QString title() const override;
  QWidget* exportSettingsView() override;
  std::shared_ptr<VQFont> font() const override { return font_; }
  void setFont(std::shared_ptr<VQFont> font) override { font_ = std::move(font); }
  quint64 groupID() const override { return 10; }
  QString toolbarTitle() const override;
  QString toolbarIconName() const override { return QStringLiteral("GX"); }
  QIcon toolbarIcon() const;

  static QVariantMap registeredDefaults();

  // The export.
  bool exportToURL(const QUrl& url, platform::Error* error);
  bool _exportToURL(const QUrl& url, platform::Error* error);
  bool writeVARTables(const QString& fontPath, const QUrl& destination, VQInstance* instance, platform::Error* error);
  void collectResults(const platform::Error& error);
  void collectResults(const QString& text);
  void updateProgressWindow(const QString& text);
  void cancelExport();
  void showError(const platform::Error& error);
  void finishExport();
  void finishExportMainThread();
  void openDoc();

  // Steps of the export, each on the virtual font or the compiled font.
  bool prepareVirtualFont(platform::Error* error);
  bool convertFontToTrueTypeError(platform::Error* error);
  bool prepareColrTable(platform::Error* error);
  bool writeFvar(fonttools::TTFont& font, platform::Error* error);
  bool writeGvar(fonttools::TTFont& font, platform::Error* error);
  bool writeCvar(fonttools::TTFont& font, platform::Error* error);
  bool writeSTATTable(fonttools::TTFont& font, platform::Error* error);
  bool writeFeatureVariations(fonttools::TTFont& font, platform::Error* error);
  bool writeGPOSvar(fonttools::TTFont& font, platform::Error* error);
  bool writeColorTables(fonttools::TTFont& font, platform::Error* error);

  // The cvt values the TrueType writer makes for a master; none without the writer.
  std::optional<std::vector<int>> ctvForMaster(VQFontMaster* master);

  // State, for the steps and tests.
  VQFont* trueTypefont() const { return trueTypefont_.get(); }
  void setTrueTypefont(std::shared_ptr<VQFont> font);
  VQFontMaster* originMaster() const { return originMaster_; }
  void setOriginMaster(VQFontMaster* m);
  bool disableAllAutomaticBehaviour() const { return disableAllAutomaticBehaviour_; }
  void setDisableAllAutomaticBehaviour(bool v) { disableAllAutomaticBehaviour_ = v; }
  const QVariantList& substitutions() const { return substitutions_; }
  const std::array<double, kMaxAxes>& origMinValues() const { return origMinValues_; }
  const std::array<double, kMaxAxes>& origMaxValues() const { return origMaxValues_; }
  const std::array<double, kMaxAxes>& defaultValues() const { return defaultValues_; }
  QString featureTag() const;
  QString result() const { return result_.isCancled() ? QString::fromLatin1(kCancled) : result_.text(); }
  bool isRunning() const { return time_.isValid(); }
  // Warnings of the last export (incompatible vezozu, left-out tables), also in the result text.
  const QStringList& warnings() const { return warnings_; }
  void setProduction2NiceNames(const QVariantMap& m) { production2NiceNames_ = m; }

  // The normalized location of a layer of the virtual font (its master's design values, or its
  // brace values), by axis tag; axes that do not vary are left out.
  std::map<QString, double> normalizedLocation(const VQLayer& layer) const;
  std::map<QString, double> normalizedLocation(const std::array<double, 6>& design) const;
  QStringList axisTags() const;
  // An exporting instance's position on an axis in user space, as fvar names it.
  double coordinateForAxisIndex(const VQInstance& instance, int axis) const;

  static VQExportServices& services() { return VQExportServices::shared(); }

 private:
  void makeSettingsView();
  QWidget* windowForFont() const;
  void warn(const QString& text);
  QString compiledNameForGlyph(const VQGlyph* glyph) const;
  VQGlyph* glyphForProductionName(const QString& name) const;

  std::shared_ptr<VQFont> font_;
  std::shared_ptr<VQFont> trueTypefont_;
  VQFontMaster* originMaster_ = nullptr;
  QVariantList axisDefs_;
  std::array<double, kMaxAxes> origMinValues_{}, origMaxValues_{}, defaultValues_{};
  bool rangesKnown_ = false;
  std::array<double, kMaxAxes> locMin_{}, locMax_{};
  QVariantList substitutions_;
  // Prepared colour tables; the names of the vezozu the COLR table's indexes count.
  std::shared_ptr<fonttools::table_C_P_A_L_> colrPalettes_;
  std::shared_ptr<fonttools::table_C_O_L_R_> colrTable_;
  QStringList colrGlyphNames_;
  QVariantMap production2NiceNames_;
  mutable QHash<QString, QString> niceToProduction_;
  double curveError_ = 0.6;
  bool disableAllAutomaticBehaviour_ = false;
  VQExportResultText result_;
  QStringList warnings_;
  QDateTime time_;
  QPointer<VQProgressWindow> progressWindow_;
  mutable QIcon toolbarIcon_;
  QPointer<QWidget> settingsView_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
