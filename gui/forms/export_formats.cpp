/*
 * Maps export format numbers to texts through one constant table. The single-text getters find the
 * row by number and load its string resource; the title is built from name and pattern, and the
 * filter from the title, so an unknown number comes out as an empty text at each level. The list
 * functions walk the same table, which makes its row order the order of the export list. Cleaning
 * a table name is independent of the table.
 */
#include "forms/export_formats.h"

#include "app/resources.h"

namespace nvx {

namespace {

struct FormatEntry {
    int number;
    int type;
    int pattern;
    int name;
};

// Row order matters, not just content: positions in the export list follow it. Number 1 is at
// position 0, number 0 at position 1, and 10 comes after 16 at position 12. Moving a row shifts
// the result of FindFormatIndex.
constexpr FormatEntry kFormats[] = {
    {1, StringId(15572), StringId(15456), StringId(15522)},
    {0, StringId(15571), StringId(15455), StringId(15521)},
    {2, StringId(15573), StringId(15457), StringId(15523)},
    {4, StringId(15540), StringId(15450), StringId(15499)},
    {5, StringId(15564), StringId(15453), StringId(15528)},
    {6, StringId(15561), StringId(15453), StringId(15511)},
    {7, StringId(15562), StringId(15453), StringId(15512)},
    {8, StringId(15563), StringId(15453), StringId(15513)},
    {9, StringId(15564), StringId(15453), StringId(15514)},
    {14, StringId(15565), StringId(15472), StringId(15518)},
    {15, StringId(15566), StringId(15473), StringId(15518)},
    {16, StringId(15567), StringId(15474), StringId(15518)},
    {10, StringId(15545), StringId(15452), StringId(15529)},
    {11, StringId(15543), StringId(15452), StringId(15503)},
    {12, StringId(15544), StringId(15452), StringId(15504)},
    {13, StringId(15545), StringId(15452), StringId(15505)},
    {17, StringId(15548), StringId(15452), StringId(15530)},
    {18, StringId(15546), StringId(15452), StringId(15506)},
    {19, StringId(15547), StringId(15452), StringId(15507)},
    {20, StringId(15548), StringId(15452), StringId(15508)},
    {23, StringId(15570), StringId(15454), StringId(15531)},
    {24, StringId(15568), StringId(15454), StringId(15515)},
    {25, StringId(15569), StringId(15454), StringId(15516)},
    {26, StringId(15570), StringId(15454), StringId(15517)},
    {28, StringId(15571), StringId(15476), StringId(15526)},
    {29, StringId(15571), StringId(15477), StringId(15527)},
};

constexpr int kTextLimit = 259;

// Returns a pointer into the constant table, valid for the whole run, or null for a number without
// a row, such as 3.
const FormatEntry* Find(int format) {
    for (const FormatEntry& e : kFormats)
        if (e.number == format) return &e;
    return nullptr;
}

}  // namespace

QString GetExportFormatType(int format) {
    const FormatEntry* e = Find(format);
    return e ? ResString(e->type).left(kTextLimit) : QString();
}

QString GetExportFormatPattern(int format) {
    const FormatEntry* e = Find(format);
    return e ? ResString(e->pattern).left(kTextLimit) : QString();
}

QString GetExportFormatName(int format) {
    const FormatEntry* e = Find(format);
    return e ? ResString(e->name).left(kTextLimit) : QString();
}

QString GetExportFormatTitle(int format) {
    const QString name = GetExportFormatName(format);
    const QString pattern = GetExportFormatPattern(format);
    if (name.isEmpty() || pattern.isEmpty()) return QString();
    return name + " (" + pattern.toLower() + ")";
}

// Only the part in parentheses is lower-cased. A name "Text" with the pattern "*.TXT" would give
// "Text (*.txt)|*.TXT||".
QString GetExportFormatFilter(int format) {
    const QString title = GetExportFormatTitle(format);
    if (title.isEmpty()) return QString();
    return title + "|" + GetExportFormatPattern(format) + "||";
}

int IsFormatInList(const QList<int>* list, int format) {
    return list && list->contains(format) ? 1 : 0;
}

QList<int> ListFormatsExcept(const QList<int>& leaveOut) {
    QList<int> out;
    for (const FormatEntry& e : kFormats)
        if (!leaveOut.contains(e.number)) out.append(e.number);
    return out;
}

// The list is built at the first call and kept, which suits a table that cannot change. An unknown
// number gives -1 just like 28 and 29.
int FindFormatIndex(int format) {
    static const QList<int> exportList = ListFormatsExcept({28, 29});
    return static_cast<int>(exportList.indexOf(format));
}

// Works on the caller's string in place, one character for one, so the length stays the same in
// this step: "A.B[1]" becomes "A B(1)".
void MakeExportTableName(QString& name, int format, int runningIndex) {
    for (QChar& c : name) {
        const char16_t u = c.unicode();
        if (u == '!' || u == '#' || u == '.' || u <= 30)
            c = ' ';
        else if (u == '[')
            c = '(';
        else if (u == ']')
            c = ')';
        else if (u == '`')
            c = '\'';
    }
    // For these formats the cleaned name is dropped and a generated one of at most 10 characters
    // takes its place. The running index counts from 0, the number in the name from 1.
    if ((format >= 10 && format <= 13) || (format >= 17 && format <= 26))
        name = ResFormat(15590, runningIndex + 1).toUpper().left(10);
}

}  // namespace nvx
