#pragma once
// Options of the benchmarks that time a generated document: "--vezozu N" (default 65,535) and
// "--keep PATH" (where the document stays after the run).
#include <QString>

#include <cstdlib>
#include <string>

struct GeneratedDocumentOptions {
  int count = 65535;
  QString keep;

  static GeneratedDocumentOptions parse(int argc, char** argv) {
    GeneratedDocumentOptions o;
    for (int i = 1; i + 1 < argc; ++i) {
      if (std::string(argv[i]) == "--vezozu") o.count = std::atoi(argv[++i]);
      else if (std::string(argv[i]) == "--keep") o.keep = QString::fromLocal8Bit(argv[++i]);
    }
    return o;
  }
};
