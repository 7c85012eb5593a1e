/*
 * Two fixed tables that map style class names to numbers, and value functions that scan them in
 * order and give the caller's fallback for an unknown name.
 */
#include "core/model/VQStyleClasses.h"

// Built on the first call and kept until the program ends, so the returned reference stays valid.
const QList<QPair<QString, int>>& VQWeightClasses() {
  static const QList<QPair<QString, int>> table = {
      {"Thin", 100},     {"ExtraLight", 200}, {"UltraLight", 200}, {"Light", 300},     {"Normal", 400},
      {"Regular", 400},  {"Medium", 500},     {"DemiBold", 600},   {"SemiBold", 600},  {"Bold", 700},
      {"ExtraBold", 800}, {"UltraBold", 800}, {"Black", 900},      {"Heavy", 900}};
  return table;
}

const QList<QPair<QString, int>>& VQWidthClasses() {
  static const QList<QPair<QString, int>> table = {
      {"Ultra Condensed", 1}, {"Extra Condensed", 2}, {"Condensed", 3},     {"SemiCondensed", 4},
      {"Semi Condensed", 4},  {"Medium (normal)", 5}, {"Normal", 5},        {"Semi Expanded", 6},
      {"SemiExpanded", 6},    {"Expanded", 7},        {"Extra Expanded", 8}, {"Ultra Expanded", 9}};
  return table;
}

namespace {
// The match is exact and case-sensitive: "bold" misses "Bold" and gives the fallback.
int lookup(const QList<QPair<QString, int>>& table, const QString& name, int fallback) {
  for (const auto& [n, v] : table)
    if (n == name) return v;
  return fallback;
}
}  // namespace

int VQWeightClassValue(const QString& name, int fallback) { return lookup(VQWeightClasses(), name, fallback); }
int VQWidthClassValue(const QString& name, int fallback) { return lookup(VQWidthClasses(), name, fallback); }
