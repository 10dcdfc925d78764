// The customer file and the country file behind the entry pages' choice
// lists: whole text lines of quoted values, the customer's card account kept
// in the program's own reversible scrambling so that the file never shows a
// card number.
#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

#include "addons/customer_file.h"
#include "app/program_files.h"

namespace nvx {

// The choice-list entry of a line: value 0, " *", value 1.
QString ChoiceEntryOf(const QString& line);

}  // namespace nvx
