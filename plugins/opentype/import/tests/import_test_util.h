#pragma once
// Shared by the import tests: the small fonts made with fontTools, the reference dumps and the
// import through the plug-in's entry.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#ifdef MORVANE_HAS_FREETYPE
#include <ft2build.h>
#include FT_FREETYPE_H
#endif
#include <gtest/gtest.h>
#include <memory>
#include <vector>
#include <ostream>
#include <string>

#include "core/model/VQModel.h"
#include "platform/Error.h"
#include "platform/UserDefaults.h"
#include "plugins/opentype/format/MorvaneFileFormatOTF.h"
#include "plugins/opentype/t1source/VQExternalTools.h"

namespace importtest {

inline bool hasFontTools() {
  static const bool ok = [] {
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import fontTools")});
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  }();
  return ok;
}

inline QString referenceScript() { return QStringLiteral(IMPORT_TESTS_DIR "/import_reference.py"); }

// Runs the reference script; empty on failure (with the reason in *problem).
inline QByteArray runReference(const QStringList& arguments, QString* problem = nullptr) {
  QProcess p;
  p.start(QStringLiteral("/usr/bin/python3"), QStringList{referenceScript()} + arguments);
  if (!p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    if (problem) *problem = QString::fromUtf8(p.readAllStandardError());
    return {};
  }
  return p.readAllStandardOutput();
}

// The folder of the small fonts, made once per test run.
inline QString fixtures() {
  static QTemporaryDir dir;
  static const bool made = [] {
    QString problem;
    runReference({QStringLiteral("fixtures"), dir.path()}, &problem);
    return QFileInfo::exists(dir.filePath(QStringLiteral("two.ttc")));
  }();
  return made ? dir.path() : QString();
}

inline QString typeFor(const QString& path) {
  const QString ext = QFileInfo(path).suffix().toLower();
  if (ext == u"otf") return QStringLiteral("public.opentype-font");
  if (ext == u"ttc") return QStringLiteral("public.truetype-collection-font");
  return QStringLiteral("public.truetype-ttf-font");
}

// The "ImportKeepVezozuNames" setting as the import reads it, for the length of one test.
struct KeepNames {
  QVariant before = platform::UserDefaults::standard().registeredValueForKey(QStringLiteral("ImportKeepVezozuNames"));
  explicit KeepNames(bool on) {
    platform::UserDefaults::standard().registerDefaults(QVariantMap{{QStringLiteral("ImportKeepVezozuNames"), on}});
  }
  ~KeepNames() {
    platform::UserDefaults::standard().registerDefaults(
        QVariantMap{{QStringLiteral("ImportKeepVezozuNames"), before.isValid() ? before : QVariant(true)}});
  }
};

// Imports through the plug-in's entry, as the application does.
inline std::shared_ptr<VQFont> importFont(const QString& path, platform::Error* error = nullptr,
                                          const QString& type = {}) {
  VQExternalTools::setToolsFolder(QStringLiteral(MORVANE_TOOLS_DIR));
  // The application's default: the file's glyph names are kept (a test may register otherwise).
  auto& defaults = platform::UserDefaults::standard();
  if (!defaults.registeredValueForKey(QStringLiteral("ImportKeepVezozuNames")).isValid())
    defaults.registerDefaults(QVariantMap{{QStringLiteral("ImportKeepVezozuNames"), true}});
  MorvaneFileFormatOTF plugin;
  return plugin.fontFromURL(QUrl::fromLocalFile(path), type.isEmpty() ? typeFor(path) : type, error);
}

// The imported glyph's points with its components resolved, each contour in stored order (an
// imported TrueType path runs the other way with point 0 as its last node: its nodes read
// backwards).
inline void resolvedPoints(const VQFont& font, const VQLayer& layer, const VQTransform& t, std::vector<QPointF>& out) {
  for (const auto& path : layer.paths())
    for (size_t k = path->countOfNodes(); k-- > 0;) out.push_back(t.map(path->nodes()[k]->position()));
  for (const auto& c : layer.components()) {
    const VQGlyph* base = font.glyphForName(c->componentName());
    const VQLayer* l = base ? base->existingLayerForKey(layer.associatedMasterId()) : nullptr;
    if (l) resolvedPoints(font, *l, c->transform().followedBy(t), out);
  }
}

#ifdef MORVANE_HAS_FREETYPE
// A font file as FreeType reads it: glyph outlines in font units, components placed.
class FreeTypeFace {
 public:
  explicit FreeTypeFace(const QString& path) {
    if (FT_Init_FreeType(&library_)) library_ = nullptr;
    if (library_ && FT_New_Face(library_, QFile::encodeName(path).constData(), 0, &face_)) face_ = nullptr;
  }
  ~FreeTypeFace() {
    if (face_) FT_Done_Face(face_);
    if (library_) FT_Done_FreeType(library_);
  }
  FreeTypeFace(const FreeTypeFace&) = delete;
  FreeTypeFace& operator=(const FreeTypeFace&) = delete;
  bool isValid() const { return face_; }
  std::vector<QPointF> points(int glyphID) const {
    std::vector<QPointF> out;
    if (!face_ || FT_Load_Glyph(face_, FT_UInt(glyphID), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP))
      return out;
    const FT_Outline& o = face_->glyph->outline;
    for (int i = 0; i < o.n_points; ++i) out.emplace_back(double(o.points[i].x), double(o.points[i].y));
    return out;
  }

 private:
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
};
#endif

// A font of the system's packages by its path, or one of the small fonts as "fixture:NAME".
struct RealFont {
  std::string name;
  QString path;
};
inline void PrintTo(const RealFont& font, std::ostream* os) { *os << font.name; }

// Tests over real fonts: each imports its font through the plug-in and compares with fontTools.
class RealFontTest : public ::testing::TestWithParam<RealFont> {
 protected:
  // Imports the font into *font, its file in *path; leaves *font null when the test was
  // skipped (no fontTools, font not installed) or failed.
  void importOrSkip(std::shared_ptr<VQFont>* font, QString* path) {
    if (!hasFontTools()) GTEST_SKIP() << "fontTools is not installed";
    *path = GetParam().path;
    if (path->startsWith(u"fixture:")) {
      const QString dir = fixtures();
      ASSERT_FALSE(dir.isEmpty()) << "the fixture fonts could not be made";
      *path = QDir(dir).filePath(path->mid(8));
    }
    if (!QFileInfo::exists(*path)) GTEST_SKIP() << path->toStdString() << " is not installed";
    platform::Error error;
    *font = importFont(*path, &error);
    EXPECT_TRUE(*font) << error.toString().toStdString();
    EXPECT_TRUE(error.isNull()) << error.toString().toStdString();
  }
};

}  // namespace importtest
