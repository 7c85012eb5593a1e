#pragma once
// Sets a comma-decimal locale for C and Qt while a test runs.
#include <QLocale>
#include <clocale>
#include <string>

struct CommaDecimalLocale {
  QLocale oldQt = QLocale();
  std::string oldC = std::setlocale(LC_ALL, nullptr);
  CommaDecimalLocale() {
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    std::setlocale(LC_ALL, "de_DE.UTF-8");
  }
  ~CommaDecimalLocale() {
    QLocale::setDefault(oldQt);
    std::setlocale(LC_ALL, oldC.c_str());
  }
};
