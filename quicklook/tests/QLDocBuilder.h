#pragma once
// Small documents in the text form the streaming reader reads, built from pieces.
#include <initializer_list>
#include <string>
#include <vector>
#include "platform/CNumbers.h"

namespace qldoc {

inline std::string join(const std::vector<std::string>& items, const char* sep) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) out += (i ? sep : "") + items[i];
  return out;
}

// Nodes as "x y TYPE".
inline std::string path(bool closed, const std::vector<std::string>& nodes) {
  std::vector<std::string> quoted;
  for (const auto& n : nodes) quoted.push_back("\"" + n + "\"");
  return "{\nclosed = " + std::string(closed ? "1" : "0") + ";\nnodes = (\n" + join(quoted, ",\n") + "\n);\n}";
}

// A number as std::to_string writes it ("%f"), in the C locale.
inline std::string decimal(double v) {
  char b[64];
  platform::cnum::snprintf(b, sizeof b, "%f", v);
  return b;
}

inline std::string anchor(const std::string& name, double x, double y) {
  return "{\nname = " + name + ";\nposition = \"{" + decimal(x) + ", " + decimal(y) + "}\";\n}";
}

// One hint record; `extra` holds further "key = value;" lines.
inline std::string hint(const std::string& lines) { return "{\n" + lines + "}"; }

inline std::string layer(const std::string& id, const std::vector<std::string>& paths,
                         const std::vector<std::string>& anchors = {}, const std::vector<std::string>& hints = {},
                         const std::string& extra = "") {
  std::string s = "{\nlayerId = " + id + ";\nwidth = 500;\n" + extra;
  if (!paths.empty()) s += "paths = (\n" + join(paths, ",\n") + "\n);\n";
  if (!anchors.empty()) s += "anchors = (\n" + join(anchors, ",\n") + "\n);\n";
  if (!hints.empty()) s += "hints = (\n" + join(hints, ",\n") + "\n);\n";
  return s + "}";
}

inline std::string glyph(const std::string& name, const std::vector<std::string>& layers) {
  return "{\nglyphname = " + name + ";\nlayers = (\n" + join(layers, ",\n") + "\n);\n}";
}

inline std::string document(const std::vector<std::string>& glyphs, const std::vector<std::string>& masters = {"M1"}) {
  std::vector<std::string> ms;
  for (const auto& m : masters) ms.push_back("{\nid = " + m + ";\n}");
  return "{\nfontMaster = (\n" + join(ms, ",\n") + "\n);\nvezozu = (\n" + join(glyphs, ",\n") + "\n);\n}\n";
}

}  // namespace qldoc
