#include "plugins/opentype/format/MorvaneFileFormatOTF.h"

#include "platform/ClassRegistry.h"

MorvaneFileFormatOTF::MorvaneFileFormatOTF() = default;
MorvaneFileFormatOTF::~MorvaneFileFormatOTF() = default;

bool MorvaneFileFormatOTF::respondsToSelector(std::string_view) const { return false; }

bool MorvaneFileFormatOTF::writeFont(VQFont*, platform::Error*) { return false; }

// Saving a document in this format is not offered; the error slot stays untouched.
bool MorvaneFileFormatOTF::writeFont(VQFont*, const QUrl&, platform::Error*) { return false; }

QWidget* MorvaneFileFormatOTF::progressWindow() { return nullptr; }
QWidget* MorvaneFileFormatOTF::exportSettingsView() { return nullptr; }
std::shared_ptr<VQFont> MorvaneFileFormatOTF::font() const { return font_; }
void MorvaneFileFormatOTF::setFont(std::shared_ptr<VQFont> font) { font_ = std::move(font); }

// The import entry (fontFromURL, _importInto, getFontFromResourceFork) is in
// MorvaneFileFormatOTFImport.cpp.

quint64 MorvaneFileFormatOTF::interfaceVersion() const { return 1; }
QString MorvaneFileFormatOTF::title() const { return QStringLiteral("Import/Export Font OTF/FDK"); }
quint64 MorvaneFileFormatOTF::groupID() const { return 0; }
QString MorvaneFileFormatOTF::toolbarTitle() const { return QStringLiteral("OTF"); }
QString MorvaneFileFormatOTF::toolbarIconName() const { return QStringLiteral("otf"); }

MORVANE_REGISTER_CLASS(MorvaneFileFormatOTF);
