// The SVG table: per exported glyph, a placed SVG file, or its colour layers or master colours
// drawn as outlines, or one bitmap strike's image wrapped in SVG.
#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <cmath>

#include "core/geometry/VQGeometry.h"
#include "core/geometry/VQNumberFormat.h"
#include "core/model/VQColorLayers.h"
#include "core/model/VQSVGPen.h"
#include "core/plugin/MorvaneFilter.h"
#include "fonttools/tables/SVG/SVG.h"
#include "platform/ClassRegistry.h"
#include "plugins/opentype/export/VQOutlinePreparation.h"
#include "plugins/opentype/export/post/VQColourTables.h"
#include "plugins/opentype/export/post/VQPostCommon.h"

namespace vqpost {

namespace {

QString tr(const char* text) { return QCoreApplication::translate("Export", text); }
constexpr qint64 kMaxSVGFileSize = 16 << 20;

bool svgError(platform::Error* error, const QString& description, const QString& reason = {}) {
  platform::Error e = platform::Error::withDescription(QString::fromLatin1(platform::kMorvaneErrorDomain), 125, description);
  if (!reason.isEmpty()) e.userInfo().insert(QString::fromLatin1(platform::kLocalizedFailureReasonKey), reason);
  return platform::setError(error, e);
}

// A small XML tree: enough to clean a document and write it back.
struct XNode {
  enum Kind { Element, Text, CData, Comment, PI } kind = Element;
  QString name;  // qualified name; the target of a processing instruction
  QString text;  // text, comment, instruction data
  std::vector<std::pair<QString, QString>> namespaces;  // (prefix, URI); "" for the default
  std::vector<std::pair<QString, QString>> attributes;  // (qualified name, value)
  std::vector<std::unique_ptr<XNode>> children;

  const QString* attribute(const QString& n) const {
    for (const auto& [k, v] : attributes)
      if (k == n) return &v;
    return nullptr;
  }
  void setAttribute(const QString& n, const QString& v) {
    for (auto& [k, value] : attributes)
      if (k == n) {
        value = v;
        return;
      }
    attributes.emplace_back(n, v);
  }
  size_t elementCount() const {
    return size_t(std::count_if(children.begin(), children.end(), [](const auto& c) { return c->kind == Element; }));
  }
};

QString escaped(const QString& s, bool attribute) {
  QString out;
  out.reserve(s.size());
  for (QChar c : s) {
    if (c == u'&') out += QLatin1String("&amp;");
    else if (c == u'<') out += QLatin1String("&lt;");
    else if (c == u'>') out += QLatin1String("&gt;");
    else if (attribute && c == u'"') out += QLatin1String("&quot;");
    else if (attribute && c == u'\n') out += QLatin1String("&#10;");
    else out += c;
  }
  return out;
}

void serialise(const XNode& n, QString& out) {
  switch (n.kind) {
    case XNode::Text: out += escaped(n.text, false); return;
    case XNode::CData: out += QLatin1String("<![CDATA[") + n.text + QLatin1String("]]>"); return;
    case XNode::Comment: out += QLatin1String("<!--") + n.text + QLatin1String("-->"); return;
    case XNode::PI: out += QLatin1String("<?") + n.name + (n.text.isEmpty() ? QString() : u' ' + n.text) + QLatin1String("?>"); return;
    case XNode::Element: break;
  }
  out += u'<' + n.name;
  for (const auto& [prefix, uri] : n.namespaces)
    out += (prefix.isEmpty() ? QStringLiteral(" xmlns") : QStringLiteral(" xmlns:") + prefix) + QLatin1String("=\"") +
           escaped(uri, true) + u'"';
  for (const auto& [k, v] : n.attributes) out += u' ' + k + QLatin1String("=\"") + escaped(v, true) + u'"';
  if (n.children.empty()) {
    out += QLatin1String("/>");
    return;
  }
  out += u'>';
  for (const auto& c : n.children) serialise(*c, out);
  out += QLatin1String("</") + n.name + u'>';
}

// Parses a document without DTD (so without entity declarations); nothing for malformed XML.
std::unique_ptr<XNode> parse(const QByteArray& xml, QString* why) {
  QXmlStreamReader reader(xml);
  std::unique_ptr<XNode> root;
  std::vector<XNode*> stack;
  while (!reader.atEnd()) {
    switch (reader.readNext()) {
      case QXmlStreamReader::DTD:
        *why = QStringLiteral("The document has a DTD.");
        return nullptr;
      case QXmlStreamReader::StartElement: {
        auto node = std::make_unique<XNode>();
        node->name = reader.qualifiedName().toString();
        for (const auto& d : reader.namespaceDeclarations())
          node->namespaces.emplace_back(d.prefix().toString(), d.namespaceUri().toString());
        for (const auto& a : reader.attributes()) node->attributes.emplace_back(a.qualifiedName().toString(), a.value().toString());
        XNode* raw = node.get();
        if (stack.empty()) {
          if (root) {
            *why = QStringLiteral("The document has two root elements.");
            return nullptr;
          }
          root = std::move(node);
        } else {
          stack.back()->children.push_back(std::move(node));
        }
        stack.push_back(raw);
        break;
      }
      case QXmlStreamReader::EndElement:
        if (!stack.empty()) stack.pop_back();
        break;
      case QXmlStreamReader::Characters:
        if (!stack.empty()) {
          auto node = std::make_unique<XNode>();
          node->kind = reader.isCDATA() ? XNode::CData : XNode::Text;
          node->text = reader.text().toString();
          stack.back()->children.push_back(std::move(node));
        }
        break;
      case QXmlStreamReader::Comment:
      case QXmlStreamReader::ProcessingInstruction:
        if (!stack.empty()) {
          auto node = std::make_unique<XNode>();
          node->kind = reader.tokenType() == QXmlStreamReader::Comment ? XNode::Comment : XNode::PI;
          node->name = reader.processingInstructionTarget().toString();
          node->text = node->kind == XNode::Comment ? reader.text().toString() : reader.processingInstructionData().toString();
          stack.back()->children.push_back(std::move(node));
        }
        break;
      case QXmlStreamReader::EntityReference:
        *why = QStringLiteral("The document refers to an undeclared entity.");
        return nullptr;
      default: break;
    }
  }
  if (reader.hasError() || !root) {
    *why = reader.hasError() ? reader.errorString() : QStringLiteral("The document is empty.");
    return nullptr;
  }
  return root;
}

// Whether a namespace prefix is used by an element or attribute name anywhere in the tree.
bool prefixInUse(const XNode& n, const QString& prefix) {
  if (n.kind != XNode::Element) return false;
  const QString p = prefix + u':';
  if (n.name.startsWith(p)) return true;
  for (const auto& [k, v] : n.attributes)
    if (k.startsWith(p)) return true;
  for (const auto& c : n.children)
    if (prefixInUse(*c, prefix)) return true;
  return false;
}

QString number(int precision, double v) { return QString::fromStdString(VQFloatToStringWithPrecision(precision, v)); }

}  // namespace

std::optional<QString> setUpSVGDoc(const QByteArray& xml, const VQTransform& transformation, int GID, int unitsPerEm,
                                   platform::Error* error) {
  QString why;
  std::unique_ptr<XNode> root = parse(xml, &why);
  if (!root) {
    svgError(error, tr("The SVG document could not be read."), why);
    return std::nullopt;
  }
  const double upm = unitsPerEm > 0 ? unitsPerEm : 1000;
  // A placement that was never set is no placement at all.
  VQTransform t = transformation;
  if (t.m11 == 0 && t.m12 == 0 && t.m21 == 0 && t.m22 == 0 && t.tX == 0 && t.tY == 0) t = VQTransform{};

  std::erase_if(root->attributes, [](const auto& a) {
    return a.first != QLatin1String("xmlns") && a.first != QLatin1String("viewBox") && a.first != QLatin1String("height") &&
           a.first != QLatin1String("width");
  });
  std::erase_if(root->children, [](const auto& c) {
    return c->kind == XNode::Element && (c->name == QLatin1String("metadata") || c->name.endsWith(QLatin1String(":metadata")));
  });
  // Prefixes go unless something left still uses them (xlink:href of an image or a use).
  std::erase_if(root->namespaces, [&](const auto& ns) { return !ns.first.isEmpty() && !prefixInUse(*root, ns.first); });
  root->setAttribute(QStringLiteral("id"), QStringLiteral("glyph%1").arg(GID));

  auto finish = [&] {
    QString out;
    serialise(*root, out);
    return out;
  };
  if (const QString* viewBox = root->attribute(QStringLiteral("viewBox"))) {
    const QStringList parts = viewBox->split(QRegularExpression(QStringLiteral("[, ]")));
    if (parts.size() == 4) {
      const double minX = parts[0].toDouble(), vbH = parts[3].toDouble();
      const double x = minX - t.tX * vbH / upm;
      const double y = vbH + t.tY * vbH / upm;
      root->setAttribute(QStringLiteral("viewBox"),
                         QStringLiteral("%1 %2 %3 %4").arg(std::lround(x)).arg(std::lround(y)).arg(parts[2], parts[3]));
    }
    return finish();
  }
  const QString* heightText = root->attribute(QStringLiteral("height"));
  const std::optional<double> height = heightText ? std::optional<double>(heightText->toDouble()) : std::nullopt;
  XNode* target = nullptr;
  if (root->elementCount() >= 2) {
    auto g = std::make_unique<XNode>();
    g->name = QStringLiteral("g");
    g->children = std::move(root->children);
    root->children.clear();
    target = g.get();
    root->children.push_back(std::move(g));
  } else if (root->elementCount() == 1) {
    for (auto& c : root->children)
      if (c->kind == XNode::Element) target = c.get();
  }
  if (!target || target->attribute(QStringLiteral("transform"))) return finish();
  double sx = 1, sy = 1, rotation = 0;
  VQTransformComponents({t.m11, t.m12, t.m21, t.m22, t.tX, t.tY}, &sx, &sy, &rotation);
  QString transform;
  if (std::abs(sx - 1) > 0.1 || std::abs(sy - 1) > 0.1) {
    transform = std::abs(sx - sy) > 0.01 ? QStringLiteral("scale(%1 %2)").arg(number(3, sx), number(3, sy))
                                         : QStringLiteral("scale(%1)").arg(number(3, sx));
  }
  if (std::abs(t.tY * sy + 1000) > 0.1 || std::abs(t.tX) > 0.1) {
    const double h = height ? *height : upm;
    transform += QStringLiteral(" translate(%1 %2)").arg(number(2, sx ? t.tX / sx : 0), number(2, -((sy ? t.tY / sy : 0) + h)));
  }
  if (!transform.isEmpty()) target->setAttribute(QStringLiteral("transform"), transform);
  return finish();
}

std::optional<QString> SVGStringFromFile(const QString& path, const VQTransform& transformation, int GID, int unitsPerEm,
                                         platform::Error* error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxSVGFileSize) return std::nullopt;
  return setUpSVGDoc(file.readAll(), transformation, GID, unitsPerEm, error);
}

namespace {

struct SVGContext {
  VQExportInstanceOperation& op;
  const VQFont* font;
  std::optional<QVariantList> palette;
  std::shared_ptr<MorvaneFilter> filter;
  QVariantMap overlapOptions;
};

// Decomposed copy of a layer, its overlaps removed when the export removes them.
std::unique_ptr<VQLayer> drawableCopy(SVGContext& ctx, const VQLayer& layer, const VQFont& font, platform::Error* error,
                                      bool* failed) {
  std::unique_ptr<VQLayer> copy = vqcolor::copyDecomposedLayer(layer, font);
  if (ctx.filter) {
    platform::Error e;
    if (!morvane::opentype::VQOutlinePreparation::removeOverlapFromLayer(copy.get(), false, nullptr, ctx.filter.get(),
                                                                         ctx.overlapOptions, &e)) {
      if (error) *error = e;
      *failed = true;
    }
  }
  return copy;
}

std::optional<QString> SVGStringFromLayer(SVGContext& ctx, const VQLayer& layer, int GID, platform::Error* error) {
  const VQGlyph* glyph = layer.glyph();
  if (!glyph) return std::nullopt;
  VQSVGPen pen;
  pen.startGlyph(&layer);
  bool failed = false;
  if (vqcolor::isColorGlyph(*glyph)) {
    for (const auto& l : glyph->layerList()) {
      if (!vqcolor::isColorLayer(*l)) continue;
      const int index = vqcolor::paletteIndexOfName(l->ownName());
      std::optional<QColor> colour;
      if (ctx.palette && index >= 0 && index < ctx.palette->size()) colour = vqcolor::colorFromValue(ctx.palette->at(index));
      if (colour) pen.setFillColor(*colour);
      else pen.setFillColorString(QStringLiteral("context-fill"));
      pen.drawLayer(*drawableCopy(ctx, *l, *ctx.font, error, &failed), false);
    }
  } else {
    const VQFont* parent = ctx.op.parentFont().get();
    if (!parent) return std::nullopt;
    std::vector<std::pair<const VQFontMaster*, QColor>> colours;
    for (const auto& m : parent->fontMasters())
      if (auto c = vqcolor::colorFromValue(m->customValueForKey(QStringLiteral("Master Color")))) colours.push_back({m.get(), *c});
    if (colours.empty()) return std::nullopt;
    const VQGlyph* parentGlyph = parent->glyphForName(glyph->name());
    if (!parentGlyph) return std::nullopt;
    for (auto it = colours.rbegin(); it != colours.rend(); ++it) {
      const VQLayer* masterLayer = parentGlyph->existingLayerForKey(it->first->id());
      if (!masterLayer) continue;
      pen.setFillColor(it->second);
      pen.drawLayer(*drawableCopy(ctx, *masterLayer, *parent, error, &failed), false);
    }
  }
  // A colour layer whose overlaps stay would draw wrongly: the glyph gets no document.
  if (failed) return std::nullopt;
  pen.endGlyph(&layer);
  return pen.svgDoc(QStringLiteral("glyph%1").arg(GID));
}

std::optional<QString> SVGStringWithSBIXLayer(SVGContext& ctx, const VQLayer& layer, int size, int GID, platform::Error* error) {
  const VQBackgroundImage* image = layer.backgroundImage();
  if (!image || image->imagePath().isEmpty()) return QString();
  const QByteArray png = pngDataForImage(ctx.font, image->imagePath());
  const QString glyphName = layer.glyph() ? layer.glyph()->name() : QString();
  QImage decoded;
  if (png.isEmpty() || !decoded.loadFromData(png, "PNG")) {
    svgError(error, tr("Error converting SBIX to SVG"), tr("Could not get PNG data from image in glyph %1").arg(glyphName));
    return std::nullopt;
  }
  QPointF origin(0, 0);
  if (const VQLayer* master = layer.glyph() ? layer.glyph()->existingLayerForKey(layer.associatedMasterId()) : nullptr) {
    const QRectF b = master->bounds();
    if (b.width() > 0 || b.height() > 0) origin = b.topLeft();
  }
  // The document spans the font's em, so that the image sits at its place in glyph units. The
  // size is worked out as pixels times units per em over the strike size: dividing by a
  // single-precision scale loses a unit (64 pixels of a 128 strike at 1000 units gave 499).
  const int upm = ctx.font->unitsPerEm() > 0 ? ctx.font->unitsPerEm() : 1000;
  if (size <= 0) return QString();
  const unsigned h = unsigned(double(decoded.height()) * upm / size);
  const unsigned w = unsigned(double(decoded.width()) * upm / size);
  const QString doc =
      QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                     "viewBox=\"%1 %2 %3 %3\" id=\"glyph%4\"><image xlink:href=\"data:image/png;base64,%5\" "
                     "height=\"%6\" width=\"%7\"/></svg>")
          .arg(std::lround(-origin.x()))
          .arg(std::lround(origin.y() + h))
          .arg(upm)
          .arg(GID)
          .arg(QString::fromLatin1(png.toBase64()))
          .arg(h)
          .arg(w);
  return doc;
}

// The palette for colour layers: the export master's "Color Palettes" at "Color Palette for SVG".
bool prepareColorPalette(VQExportInstanceOperation& op, bool useColorLayers, std::optional<QVariantList>& palette,
                         platform::Error* error) {
  palette.reset();
  if (!useColorLayers || !op.fontMaster()) return true;
  const QVariant value = op.fontMaster()->customValueForKey(QStringLiteral("Color Palettes"));
  if (!value.isValid()) return true;
  const VQInstance* instance = op.instance();
  const bool set = instance && instance->customParameterForKey(QStringLiteral("Color Palette for SVG"));
  const qint64 index = set ? instance->customValueForKey(QStringLiteral("Color Palette for SVG")).toLongLong() : 0;
  const QVariantList palettes = value.toList();
  auto invalid = [&](const char* name) {
    return platform::setError(error, QString::fromLatin1(platform::kMorvaneErrorDomain), 865,
                              tr("Invalid \u201C%1\u201D parameter").arg(QString::fromLatin1(name)));
  };
  if (set && (index < 0 || index >= palettes.size())) return invalid("Color Palette for SVG");
  if (value.typeId() != QMetaType::QVariantList) return invalid("Color Palettes");
  if (index < palettes.size()) palette = palettes[index].toList();
  return true;
}

bool writeSVGTable(VQExportInstanceOperation& op, platform::Error* error) {
  const VQInstance* instance = op.instance();
  if (instance && instance->customParameterForKey(QStringLiteral("Export SVG Table")) &&
      !instance->customBoolValueForKey(QStringLiteral("Export SVG Table")))
    return true;
  VQFont* font = op.font().get();
  if (!font || !op.fontMaster()) return true;
  const bool useColorLayers = instance && instance->customBoolValueForKey(QStringLiteral("Color Layers to SVG"));
  const int sbixSize = instance ? instance->customValueForKey(QStringLiteral("SBIX to SVG")).toInt() : 0;
  SVGContext ctx{op, font, std::nullopt, nullptr, {}};
  if (!prepareColorPalette(op, useColorLayers, ctx.palette, error)) return false;
  if (op.removeOverlap()) {
    ctx.filter = platform::ClassRegistry::shared().createAs<MorvaneFilter>(
        QString::fromLatin1(morvane::opentype::VQOutlinePreparation::kRemoveOverlapFilterClass));
    ctx.overlapOptions = {{QStringLiteral("GridSize"), std::min(font->gridLength(), 1.0)},
                          {QStringLiteral("CheckSelection"), false}};
  }
  const QString masterId = op.fontMaster()->id();
  const int upm = font->unitsPerEm();
  const QHash<QString, QString> names = compiledNames(op);
  fonttools::TTFont* otf = nullptr;
  std::vector<fonttools::OTDocumentIndexEntry> entries;
  for (const auto& glyph : font->vezozu()) {
    if (!glyph->exports()) continue;
    const VQLayer* layer = glyph->existingLayerForKey(masterId);
    // The placed SVG file: on the master layer, else on the first layer named "svg".
    const VQBackgroundImage* svgImage = nullptr;
    auto isSVG = [](const VQBackgroundImage* image) {
      return image && image->imagePath().endsWith(QLatin1String(".svg"));
    };
    if (layer && isSVG(layer->backgroundImage())) svgImage = layer->backgroundImage();
    else
      for (const auto& l : glyph->layerList())
        if (l->ownName() == QLatin1String("svg") && isSVG(l->backgroundImage())) {
          svgImage = l->backgroundImage();
          break;
        }
    const bool imageSource = !svgImage && !useColorLayers && sbixSize > 0 && vqcolor::isAppleColorGlyph(*glyph);
    if (!svgImage && !(useColorLayers && layer) && !imageSource) continue;  // nothing to draw from
    std::optional<QString> doc;
    // The compiled font's index of the glyph; the documents' ids name it.
    if (!otf && !(otf = op.openOTFFont(error))) return false;
    const int gid = otf->glyphIDForName(compiledName(names, glyph.get()).toStdString());
    if (gid < 0) continue;
    platform::Error glyphError;
    if (svgImage) {
      doc = SVGStringFromFile(resolvedImagePath(op.parentFont().get(), svgImage->imagePath()), svgImage->transformStruct(),
                              gid, upm, &glyphError);
      if (!doc) {
        platform::Error e = platform::Error::withDescription(
            QString::fromLatin1(platform::kMorvaneErrorDomain), 125,
            tr("The SVG file in glyph \u201C%1\u201D is not valid or missing").arg(glyph->name()));
        if (!glyphError.isNull())
          e.userInfo().insert(QString::fromLatin1(platform::kLocalizedFailureReasonKey), glyphError.localizedFailureReason());
        return platform::setError(error, e);
      }
      doc->remove(QStringLiteral("<?xml version=\"1.0\"?>"));
      doc->remove(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    } else if (useColorLayers && layer) {
      doc = SVGStringFromLayer(ctx, *layer, gid, &glyphError);
      if (!glyphError.isNull())
        op.reportResults(tr("The overlaps of the glyph \u201C%1\u201D could not be removed for its SVG document: %2")
                             .arg(glyph->name(), glyphError.localizedDescription()));
    } else if (imageSource) {
      const VQLayer* imageLayer = glyph->layerForName(QStringLiteral("iColor %1").arg(sbixSize));
      if (!imageLayer) {
        svgError(error, tr("Error converting SBIX to SVG"), tr("Missing iColor layer in glyph %1").arg(glyph->name()));
        return false;
      }
      doc = SVGStringWithSBIXLayer(ctx, *imageLayer, sbixSize, gid, error);
      if (!doc) return false;
    }
    if (doc && doc->size() >= 2) entries.push_back({uint16_t(gid), uint16_t(gid), doc->toStdString()});
  }
  if (entries.empty()) return true;
  auto table = std::make_unique<fonttools::table_S_V_G_>();
  table->setEntries(std::move(entries));
  otf->setTable(std::move(table), "SVG ");
  return true;
}

const bool installed = (VQTableWriters::shared().writeSVGTable = writeSVGTable, true);

}  // namespace
}  // namespace vqpost
