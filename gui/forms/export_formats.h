// The file formats that stored transactions can be exported to and imported
// from: 26 entries, each a format number with three resource strings (the
// exchange layer's format type, the file pattern for file dialogs and the
// display name), and the small functions that turn the table into the texts
// of the export and import dialog.
#pragma once
#include <QList>
#include <QString>

namespace nvx {

QString GetExportFormatType(int format);
QString GetExportFormatPattern(int format);
QString GetExportFormatName(int format);
// Name, a blank and the lower-cased pattern in parentheses; empty when name
// or pattern is empty.
QString GetExportFormatTitle(int format);
// Title, "|", pattern, "||"; empty when the title is empty.
QString GetExportFormatFilter(int format);
int IsFormatInList(const QList<int>* list, int format);
// The table's numbers in table order without the ones listed.
QList<int> ListFormatsExcept(const QList<int>& leaveOut);
// The position of the number in the export list (the table without 28 and
// 29), or -1.
int FindFormatIndex(int format);
// Makes the name acceptable as a table or file name of the format.
void MakeExportTableName(QString& name, int format, int runningIndex);

}  // namespace nvx
