#pragma once
// Documents that once held the previews for minutes or filled the memory, generated at any size:
// a smart glyph with many layers on many axes, a component chain that doubles at every level
// across many masters, and a layer of many paths with a corner component on each. "A" and "g"
// (and "n" and "o") show each of them, so that thumbnails and previews both meet them.
#include <cmath>
#include <cstdio>
#include <string>

namespace hostile {

inline std::string num(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%g", v);
  return b;
}

inline std::string box(double x0, double y0, double x1, double y1) {
  return "{\nclosed = 1;\nnodes = (\n\"" + num(x0) + " " + num(y0) + " LINE\",\n\"" + num(x1) + " " + num(y0) +
         " LINE\",\n\"" + num(x1) + " " + num(y1) + " LINE\",\n\"" + num(x0) + " " + num(y1) + " LINE\"\n);\n}";
}

inline std::string masters(int count) {
  std::string s = "fontMaster = (\n";
  for (int m = 0; m < count; ++m)
    s += "{\nascender = 800;\ndescender = -200;\nid = M" + std::to_string(m) + ";\n}" + (m + 1 < count ? ",\n" : "\n");
  return s + ");\n";
}

// One glyph record; `layers` is the text of its layer records.
inline std::string glyph(const std::string& name, const std::string& unicode, const std::string& layers,
                         const std::string& extra = "") {
  return "{\nglyphname = " + name + ";\nlayers = (\n" + layers + "\n);\n" + extra +
         (unicode.empty() ? "" : "unicode = " + unicode + ";\n") + "}";
}

// A smart glyph "_part" with `axes` axes (0 to 100) and `layers` layers of one master, each at its
// own corner of the design space, and "A" and "g" that place it `placements` times with piece
// values between the corners: the coefficient search meets every layer.
inline std::string smartGlyph(int axes, int layers, int placements = 1) {
  std::string parts, settings;
  for (int k = 0; k < axes; ++k)
    settings += "{\nname = a" + std::to_string(k) + ";\nbottomValue = 0;\ntopValue = 100;\n}" +
                (k + 1 < axes ? ",\n" : "\n");
  for (int i = 0; i < layers; ++i) {
    std::string selection = "partSelection = {\n";
    int ones = 0;
    for (int k = 0; k < axes; ++k) {
      const int top = (i >> k) & 1;
      ones += top;
      selection += "a" + std::to_string(k) + " = " + (top ? "2" : "1") + ";\n";
    }
    selection += "};\n";
    std::string l = "{\n";
    if (i > 0) l += "associatedMasterId = M0;\nlayerId = L" + std::to_string(i) + ";\nname = \"part " + std::to_string(i) + "\";\n";
    else l += "layerId = M0;\n";
    l += selection + "paths = (\n" + box(0, 0, 100 + 20 * ones, 400 + 10 * (i % 7)) + "\n);\nwidth = 600;\n}";
    parts += l + (i + 1 < layers ? ",\n" : "");
  }
  auto user = [&](const std::string& name, const std::string& unicode, int seed) {
    std::string components;
    for (int c = 0; c < placements; ++c) {
      std::string piece = "piece = {\n";
      for (int k = 0; k < axes; ++k)
        piece += "a" + std::to_string(k) + " = " + std::to_string((seed * (k + 3) * 37 + c) % 100) + ";\n";
      components += "{\nname = _part;\n" + piece + "};\n}" + (c + 1 < placements ? ",\n" : "\n");
    }
    return glyph(name, unicode, "{\nlayerId = M0;\ncomponents = (\n" + components + ");\nwidth = 600;\n}");
  };
  return "{\nfamilyName = Hostile;\n" + masters(1) + "vezozu = (\n" +
         glyph("_part", "", parts, "partsSettings = (\n" + settings + ");\n") + ",\n" + user("A", "0041", 1) + ",\n" +
         user("g", "0067", 2) + "\n);\nunitsPerEm = 1000;\n}\n";
}

// `mastersCount` masters; "_c0" places "_c1" twice, ..., "_c<depth>" is a polygon of `corners` nodes
// (so "_c0" draws 2^depth polygons of corners + 1 elements each); "A", "g", "n" and "o" place "_c0".
inline std::string doublingChain(int mastersCount, int depth, int corners = 60) {
  auto layersOf = [&](const std::string& body) {
    std::string s;
    for (int m = 0; m < mastersCount; ++m)
      s += "{\nlayerId = M" + std::to_string(m) + ";\n" + body + "width = 600;\n}" + (m + 1 < mastersCount ? ",\n" : "");
    return s;
  };
  std::string glyphs;
  for (int i = 0; i < depth; ++i) {
    const std::string next = "_c" + std::to_string(i + 1);
    glyphs += glyph("_c" + std::to_string(i), "",
                    layersOf("components = (\n{\nname = " + next + ";\n},\n{\nname = " + next +
                             ";\ntransform = \"{1, 0, 0, 1, 1, 1}\";\n}\n);\n")) +
              ",\n";
  }
  std::string polygon = "paths = (\n{\nclosed = 1;\nnodes = (\n";
  for (int k = 0; k < corners; ++k) {
    const double a = 2 * M_PI * k / corners;
    polygon += "\"" + num(std::round(250 + 200 * std::cos(a))) + " " + num(std::round(300 + 200 * std::sin(a))) +
               " LINE\"" + (k + 1 < corners ? ",\n" : "\n");
  }
  polygon += ");\n}\n);\n";
  glyphs += glyph("_c" + std::to_string(depth), "", layersOf(polygon));
  const std::string user = layersOf("components = (\n{\nname = _c0;\n}\n);\n");
  for (const char* letter : {"A:0041", "g:0067", "n:006E", "o:006F"})
    glyphs += ",\n" + glyph(std::string(letter, 1), std::string(letter + 2), user);
  return "{\nfamilyName = Hostile;\n" + masters(mastersCount) + "vezozu = (\n" + glyphs + "\n);\nunitsPerEm = 1000;\n}\n";
}

// "A" of `paths` small boxes in a grid, each with a corner component of `cornerNodes` nodes on its
// second node; "g" is one box.
inline std::string cornerHints(int paths, int cornerNodes = 2) {
  std::string boxes, hints;
  const int perRow = 100;
  for (int p = 0; p < paths; ++p) {
    const double x = 5 * (p % perRow), y = 5 * (p / perRow) % 700;
    boxes += box(x, y, x + 4, y + 4) + (p + 1 < paths ? ",\n" : "\n");
    hints += "{\nname = _corner;\noptions = 2;\norigin = \"{" + std::to_string(p) + ", 1}\";\ntype = Corner;\n}" +
             (p + 1 < paths ? ",\n" : "\n");
  }
  const std::string a = "{\nlayerId = M0;\npaths = (\n" + boxes + ");\nhints = (\n" + hints + ");\nwidth = 600;\n}";
  std::string cornerPath = "\"-1 0 LINE\",\n";
  for (int k = 1; k + 1 < cornerNodes; ++k)
    cornerPath += "\"" + num(-1 + double(k) / cornerNodes) + " " + num(double(k) / cornerNodes) + " LINE\",\n";
  cornerPath += "\"0 1 LINE\"\n";
  const std::string corner =
      "{\nlayerId = M0;\nanchors = (\n{\nname = left;\nposition = \"{-1, 0}\";\n},\n{\nname = right;\n"
      "position = \"{0, 1}\";\n}\n);\npaths = (\n{\nclosed = 0;\nnodes = (\n" + cornerPath + ");\n}\n);\n"
      "width = 0;\n}";
  return "{\nfamilyName = Hostile;\n" + masters(1) + "vezozu = (\n" + glyph("A", "0041", a) + ",\n" +
         glyph("g", "0067", "{\nlayerId = M0;\npaths = (\n" + box(50, -200, 450, 500) + "\n);\nwidth = 500;\n}") +
         ",\n" + glyph("_corner", "", corner) + "\n);\nunitsPerEm = 1000;\n}\n";
}

}  // namespace hostile
