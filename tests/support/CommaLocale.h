#pragma once
// A comma-decimal locale (de_DE.UTF-8) for the calling thread while a CommaLocale lives: the C
// library's number readers and printf family then write and expect "100,5". Compiled into the
// build tree with scripts/comma-locale when the system lacks it; valid() is false when it cannot
// be had at all.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <cstdlib>
#include <locale.h>

namespace morvane_test {

class CommaLocale {
 public:
  CommaLocale() {
    if (locale_t l = load()) {
      locale_ = l;
      previous_ = uselocale(locale_);
    }
  }
  ~CommaLocale() {
    if (locale_) {
      uselocale(previous_);
      freelocale(locale_);
    }
  }
  CommaLocale(const CommaLocale&) = delete;
  CommaLocale& operator=(const CommaLocale&) = delete;
  bool valid() const { return locale_ != locale_t(0); }

 private:
  static locale_t load() {
    if (locale_t l = newlocale(LC_ALL_MASK, "de_DE.UTF-8", locale_t(0))) return l;
    const QString dir = qEnvironmentVariable("MORVANE_BUILD_DIR") + QStringLiteral("/locale");
    const QString script = qEnvironmentVariable("MORVANE_SOURCE_DIR") + QStringLiteral("/scripts/comma-locale");
    if (!QFile::exists(script)) return locale_t(0);
    const QByteArray command = QFile::encodeName(script) + " --prepare '" + QFile::encodeName(dir) + "'";
    if (std::system(command.constData()) != 0) return locale_t(0);
    setenv("LOCPATH", QFile::encodeName(dir).constData(), 1);
    return newlocale(LC_ALL_MASK, "de_DE.UTF-8", locale_t(0));
  }

  locale_t locale_ = locale_t(0);
  locale_t previous_ = locale_t(0);
};

}  // namespace morvane_test
