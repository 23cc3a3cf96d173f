#pragma once

#include <QString>
#include <QStringDecoder>

#include <optional>

#include "transform/db/database.h"

namespace obroty {

// A text column of the project read whatever character set it is stored in.
// The program's connection carries Windows-1250; a column in a wider set (UTF8,
// another Windows or ISO set) would not pass through it, so its bytes are
// fetched as they are stored and decoded here.
class StoredTextColumn {
public:
    // Looks up the column's character set (the database's default when the
    // column has none of its own) on an attached connection.
    StoredTextColumn(Connection& connection, const QString& table, const QString& column);

    // The column as a SELECT list item, named after the column.
    QString selected() const;
    // The text of a value Query::text gave for that item.
    QString decoded(const QString& fetched);

private:
    QString column_;
    std::optional<QStringDecoder> decoder_;
};

}  // namespace obroty
