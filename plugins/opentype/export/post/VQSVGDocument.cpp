#include "plugins/opentype/export/post/VQSVGDocument.h"

#include <QRegularExpression>
#include <QXmlStreamReader>
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "core/geometry/VQGeometry.h"
#include "core/geometry/VQNumberFormat.h"

namespace vqpost {

namespace {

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

std::optional<QString> setUpSVGDoc(const QByteArray& xml, const VQAffineTransformStruct& transformation, int GID,
                                   int unitsPerEm, QString* why) {
  std::unique_ptr<XNode> root = parse(xml, why);
  if (!root) return std::nullopt;
  const double upm = unitsPerEm > 0 ? unitsPerEm : 1000;
  // A placement that was never set is no placement at all.
  VQAffineTransformStruct t = transformation;
  if (t.m11 == 0 && t.m12 == 0 && t.m21 == 0 && t.m22 == 0 && t.tX == 0 && t.tY == 0) t = VQAffineTransformStruct{};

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
  VQTransformComponents(t, &sx, &sy, &rotation);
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

}  // namespace vqpost
