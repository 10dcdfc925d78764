// Field splitting for the program's own comma-separated formats (settings
// lines, setup definitions, the customer file, export and import lines) and
// three small text helpers. Each splitting rule has its own treatment of
// empty fields, a final separator and quotes; the readers of the formats rely
// on them field for field.
#pragma once
#include <QList>
#include <QString>
#include <QStringList>

namespace nvx {

// The text without its leading quote character (and then its trailing one),
// then without white space at both ends. Quotes count only as the outermost
// characters: white space outside them protects them.
QString StripQuotes(const QString& text, QChar quote);

// The text without any occurrence of the character.
QString RemoveChar(QChar c, const QString& text);

// Every double quote replaced by two apostrophes.
QString EscapeQuotesForSql(const QString& text);

// 1 when the number is in the list (0 for no list).
int IsInIndexList(const QList<int>* list, int number);

class CSplitArray : public QStringList {
  public:
    CSplitArray() = default;
    // Plain rule at ",".
    explicit CSplitArray(const QString& text);
    // Plain rule: a field ends at the separator; an empty text is one empty
    // field; a final separator adds no empty field. An empty separator gives
    // the whole text as one field.
    CSplitArray(const QString& text, const QString& separator);
    // Quoted rule: each field is one quoted value with its quotes kept;
    // separators inside quotes stay inside; empty fields vanish; text after
    // the last quoted value and a text without quotes give nothing.
    CSplitArray(const QString& text, const QString& separator, const QString& quote);
    // Listed-quotes rule: a quoted field whose number (from 0) is in the
    // list ends only at a separator that follows the quote character; double quotes are
    // removed from every field but the last; runs of separators give no empty
    // fields, except one empty last field when the text ends with two or more.
    CSplitArray(const QString& text, const QString& separator, const QString& quote,
                const QList<int>* quotedFields);
    explicit CSplitArray(const QStringList& other) : QStringList(other) {}

    int GetSize() const { return static_cast<int>(size()); }
    void GetAt(QString& out, int index) const {
        out = index >= 0 && index < size() ? at(index) : QString();
    }
    void SetAt(int index, const QString& text) {
        if (index >= 0 && index < size()) (*this)[index] = text;
    }
    void Add(const QString& text) { append(text); }
    void RemoveAll() { clear(); }

  private:
    void SplitPlain(const QString& text, const QString& separator);
};

}  // namespace nvx
