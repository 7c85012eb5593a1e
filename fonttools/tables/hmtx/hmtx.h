#pragma once
// 'hmtx' and 'vmtx': advance and side bearing per glyph. The count of full records comes from
// 'hhea' / 'vhea'; writing the table sets that count again.
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "fonttools/sfnt/Table.h"

namespace fonttools {

struct Metric {
  uint16_t advance = 0;
  int16_t sideBearing = 0;
  bool operator==(const Metric&) const = default;
};

class MetricsTable : public TTable {
 public:
  // The platform's "not found" marker, answered for glyphs the table does not list.
  static constexpr int64_t kNotFound = std::numeric_limits<int64_t>::max();

  bool decompile(std::span<const uint8_t> data, TTFont* font, platform::Error* error) override;
  bool compile(TTFont* font, std::vector<uint8_t>& out, platform::Error* error) override;

  // By glyph ID.
  const std::vector<Metric>& metrics() const { return metrics_; }
  void setMetrics(std::vector<Metric> metrics) {
    metrics_ = std::move(metrics);
    touch();
  }
  // By glyph name: the advance, or kNotFound.
  int64_t widthForGlyph(std::string_view glyphName) const;
  bool metricForGlyph(std::string_view glyphName, Metric& out) const;
  void setMetricForGlyph(std::string_view glyphName, Metric m);
  // 'hmtx' only: the metrics again from the font's 'glyf' table, one record per glyph: the
  // advance a writer gave the glyph (else the one held before), the side bearing its xMin.
  bool recalc(TTFont* font, platform::Error* error);

 protected:
  MetricsTable(const char* headerTag, const char* countField) : headerTag_(headerTag), countField_(countField) {}

 private:
  const char* headerTag_;
  const char* countField_;
  TTFont* font_ = nullptr;
  std::vector<Metric> metrics_;
};

class table__h_m_t_x : public MetricsTable {
 public:
  table__h_m_t_x() : MetricsTable("hhea", "numberOfHMetrics") {}
};

class table__v_m_t_x : public MetricsTable {
 public:
  table__v_m_t_x() : MetricsTable("vhea", "numberOfVMetrics") {}
};

}  // namespace fonttools
