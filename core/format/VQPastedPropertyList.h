#pragma once
// Property-list text that comes from outside the document (the clipboard): written in the
// OpenStep text form, and read back with limits on its size and on how deeply its collections
// nest, so that pasted text can neither exhaust memory nor the stack.
#include <QString>
#include <QVariant>

namespace VQPastedPropertyList {

constexpr qsizetype kMaxCharacters = 8 * 1024 * 1024;
constexpr int kMaxDepth = 64;

// The value as OpenStep text, a list or dictionary over several lines.
QString write(const QVariant& value);
// One value and nothing after it but white space; false with *error for anything else.
bool read(const QString& text, QVariant& out, QString* error = nullptr);

}  // namespace VQPastedPropertyList
