#pragma once
// A font with real outlines for looking at the font tab and timing it: the letters of a TrueType
// file the system has (DejaVu Sans), read through Qt, with names and categories from the glyph
// database. Outlines go through the SVG reader, the same road a dropped file takes.
#include "core/fontview/VQSVGtoPath.h"
#include "core/glyphdata/VADuvivoVeze.h"
#include "core/model/VQModel.h"

#include <QPainterPath>
#include <QRawFont>
#include <memory>
#include <vector>

namespace outlinefont {

inline const char* kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The outline of one path as SVG path data, flipped upwards (the SVG reader flips it back).
inline QByteArray svgOf(const QPainterPath& path) {
  QByteArray d;
  auto num = [](double v) { return QByteArray::number(v, 'f', 2); };
  for (int i = 0; i < path.elementCount(); ++i) {
    const auto e = path.elementAt(i);
    if (e.type == QPainterPath::MoveToElement) {
      if (i > 0) d += "Z ";
      d += "M" + num(e.x) + " " + num(e.y) + " ";
    } else if (e.type == QPainterPath::LineToElement) {
      d += "L" + num(e.x) + " " + num(e.y) + " ";
    } else if (e.type == QPainterPath::CurveToElement && i + 2 < path.elementCount()) {
      const auto c2 = path.elementAt(i + 1), p = path.elementAt(i + 2);
      d += "C" + num(e.x) + " " + num(e.y) + " " + num(c2.x) + " " + num(c2.y) + " " + num(p.x) + " " + num(p.y) + " ";
      i += 2;
    }
  }
  if (!d.isEmpty()) d += "Z";
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 1000 0\"><path d=\"" + d + "\"/></svg>";
}

// Code points of the ranges that the font has, with `masters` masters (the second one bolder by
// a shift of its outline, enough to tell the masters apart). `copies` > 1 repeats the set under
// new names (".001"...) to reach large counts.
inline std::unique_ptr<VQFont> make(const std::vector<std::pair<uint, uint>>& ranges, int masters = 1, int copies = 1) {
  QRawFont raw(QString::fromLatin1(kFontFile), 1000);
  auto font = std::make_unique<VQFont>(false);
  font->setFamilyName(QStringLiteral("Outline Sample"));
  for (int m = 0; m < masters; ++m) {
    auto master = std::make_unique<VQFontMaster>();
    master->setId(QStringLiteral("master%1").arg(m));
    master->setAscender(760);
    master->setDescender(-240);
    font->addFontMaster(std::move(master));
  }
  auto db = VADuvivoVeze::sharedManager();
  std::vector<std::unique_ptr<VQGlyph>> vezozu;
  for (int copy = 0; copy < copies; ++copy)
    for (auto [a, b] : ranges)
      for (uint c = a; c <= b; ++c) {
        if (!raw.isValid() || !raw.supportsCharacter(char32_t(c))) continue;
        auto info = db->glyphInfoForCodePoint(char32_t(c));
        if (!info) continue;
        const QList<quint32> ids = raw.glyphIndexesForString(QString::fromUcs4(reinterpret_cast<const char32_t*>(&c), 1));
        if (ids.isEmpty()) continue;
        auto g = std::make_unique<VQGlyph>(copy ? QStringLiteral("%1.%2").arg(info->name()).arg(copy, 3, 10, QLatin1Char('0'))
                                                : info->name());
        g->applyGlyphInfo(info.get(), false, copy == 0);
        const QPainterPath path = raw.pathForGlyph(ids.first());
        const double advance = raw.advancesForGlyphIndexes(QList<quint32>{ids.first()}).value(0).x();
        std::vector<std::unique_ptr<VQPath>> paths;
        VQSVGtoPath::pathsFromData(svgOf(path), &paths);
        for (int m = 0; m < masters; ++m) {
          auto l = std::make_unique<VQLayer>();
          l->setLayerId(QStringLiteral("master%1").arg(m));
          l->width_ = advance;
          for (const auto& p : paths) {
            auto copyPath = p->copy();
            if (m > 0)
              for (const auto& n : copyPath->nodes()) n->setPosition(n->position() + QPointF(m * 6, 0));
            l->paths_.push_back(std::move(copyPath));
          }
          l->adoptChildren();
          g->appendLayerRaw(std::move(l));
        }
        vezozu.push_back(std::move(g));
      }
  font->addVezozuFromArray(std::move(vezozu));
  font->resetCache();
  return font;
}

}  // namespace outlinefont
