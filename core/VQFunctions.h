#pragma once
// Process-wide flags and small helpers the application and plug-ins share.
#include <QString>
#include <QStringList>

#include "platform/Error.h"

// Which platform behaviour to follow: set once at start-up by the application delegate.
extern bool isYosemite;
extern bool isMojave;

// Runs a program with an argument list (never through a shell) and waits for it. Answers what it
// wrote to standard output and standard error. *exitStatus gets its exit status, or -1 when it
// could not be started or crashed; then *error says why.
QString callCommandArguments(const QString& program, const QStringList& arguments,
                             int* exitStatus = nullptr, const QString& currentDirectory = {},
                             platform::Error* error = nullptr);

// An error in the application's domain with a description.
platform::Error errorWithDescription(const QString& description, qint64 code);

// Follows symbolic links one step after another until the path names no link; a null string
// when a link in the chain is broken or loops.
QString stringByIterativelyResolvingSymlinkOrAlias(const QString& path);
// The canonical path with every link resolved; a null string when it cannot be resolved.
QString stringByResolvingSymlinksAndAliases(const QString& path);

// A fresh path whose last component begins with the prefix's last component, inside a private
// folder of this process (mode 0700, made in the system's temporary folder on first use), so that
// no other user can know it beforehand or put something in its way; the prefix may name
// sub-folders ("com.kestrova.morvane/Name"), which are not created. A null string when the prefix
// is empty, absolute, or climbs out with "..", or when no private folder can be made.
QString pathForTemporaryFileWithPrefix(const QString& prefix);
