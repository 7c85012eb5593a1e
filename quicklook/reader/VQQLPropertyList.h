#pragma once
// A small reader of the text property-list form, for the values a document embeds as text
// (the "glyphOrder" parameter, node user data) and for documents in that form. Qt Core only.
#include <QByteArray>
#include <QVariant>
#include <optional>

namespace ql {

// The value the text holds, or nothing when it is not a well-formed property list.
std::optional<QVariant> qlParsePropertyList(const QByteArray& text);

}  // namespace ql
