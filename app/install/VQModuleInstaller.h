#pragma once
// Installs Python modules for scripts and plug-ins into the support folder's site-packages with
// Debian's pip, run as a child process: only built wheels (no downloaded build script runs) whose
// hashes the requirement lines name, so a wrong hash installs nothing.
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "platform/Error.h"

namespace morvane::install {

struct ModuleInstallOptions {
  QString python = QStringLiteral("/usr/bin/python3.11");  // never the application itself
  QString target;                                           // the site-packages folder
  QStringList requirementLines;                             // "name==version --hash=sha256:..."
  QStringList importNames;                                  // imported afterwards to check
  QStringList extraArguments;                               // e.g. --no-index --find-links DIR
  int timeLimitMs = 10 * 60 * 1000;
  // Each line pip prints; answer false to stop the installation.
  std::function<bool(const QString& line)> progress;
};

// The default requirement lines and import names (the settings "VQPythonModuleRequirements" and
// "VQPythonModuleImports" replace them).
QStringList defaultRequirementLines();
QStringList defaultImportNames();

// Nothing on success; otherwise an error in "VQMorvaneDomain" with code 69178.
std::optional<platform::Error> installModules(const ModuleInstallOptions& options);

}  // namespace morvane::install
