#pragma once
// A pen that keeps every call, for comparing outlines element by element.
#include "quicklook/model/VQQLBezierPath.h"

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

struct QLRecordingPen : ql::VQQLPenProtocol {
  struct Op {
    std::string kind;  // moveTo, lineTo, curveTo, qCurveTo, closePath
    std::vector<ql::Point> pts;  // curveTo: end, off1, off2
  };
  std::vector<Op> ops;
  ql::Point current{ql::kNotFound, 0};

  void moveTo(ql::Point p) override { add("moveTo", {p}), current = p; }
  void lineTo(ql::Point p) override { add("lineTo", {p}), current = p; }
  void curveTo(ql::Point p, ql::Point a, ql::Point b) override { add("curveTo", {p, a, b}), current = p; }
  void qCurveTo(std::vector<ql::Point>& pts) override {
    add("qCurveTo", pts);
    if (!pts.empty()) current = pts.back();
  }
  void closePath() override { add("closePath", {}); }
  void endPath() override { add("endPath", {}); }
  void addComponent(const void*, const void*) override {}
  ql::Point lastPoint() const override { return current; }
  void add(const char* k, std::vector<ql::Point> p) { ops.push_back({k, std::move(p)}); }

  // "moveTo 0 100|lineTo 29.29 0|..." with two decimals, for readable comparisons.
  std::string text(int decimals = 2) const {
    std::ostringstream s;
    s.setf(std::ios::fixed);
    s.precision(decimals);
    for (size_t i = 0; i < ops.size(); ++i) {
      if (i) s << '|';
      s << ops[i].kind;
      for (const auto& p : ops[i].pts) {
        double x = std::fabs(p.x) < 0.5 * std::pow(10.0, -decimals) ? 0.0 : p.x;
        double y = std::fabs(p.y) < 0.5 * std::pow(10.0, -decimals) ? 0.0 : p.y;
        s << ' ' << x << ' ' << y;
      }
    }
    return s.str();
  }
};
