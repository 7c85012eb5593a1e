#include "fonttools/sfnt/Table.h"

#include <map>

namespace fonttools {

TTable::TTable(std::string tag) : tag_(std::move(tag)) {}
TTable::~TTable() = default;

bool TTable::decompile(std::span<const uint8_t> data, TTFont*, platform::Error*) {
  data_.assign(data.begin(), data.end());
  return true;
}

bool TTable::compile(TTFont*, std::vector<uint8_t>& out, platform::Error*) {
  out = data_;
  return true;
}

namespace {
std::map<std::string, TableFactory>& registry() {
  static std::map<std::string, TableFactory> r;
  return r;
}
}  // namespace

bool registerTableClass(const char* tag, TableFactory factory) {
  registry()[tag] = factory;
  return true;
}

std::unique_ptr<TTable> newTableForTag(const std::string& tag) {
  auto it = registry().find(tag);
  std::unique_ptr<TTable> t = it == registry().end() ? std::make_unique<DefaultTable>() : it->second();
  t->setTableTag(tag);
  return t;
}

bool hasTableClass(const std::string& tag) { return registry().count(tag) != 0; }

}  // namespace fonttools
