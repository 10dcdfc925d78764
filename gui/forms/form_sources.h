// The form sources of data/forms/: one source for the transaction forms of
// both sides. From it nvxforms builds the program's form-definition database
// and the engine's record file and screen table, so that a transaction's
// fields, their tags and their request positions are the same on both sides.
//
// fields.txt: one line per field tag, in double quotes separated by commas:
//   "tag","label","type","min","max","required Y/N","restriction","control"[,"engine type"]
// (type: the program's field type; min/max: lengths; restriction: up to
// three characters; control: 1 edit, 2 or 5 check box, 3 combo, 4 static;
// engine type: the engine's type where it differs from the program's, as for
// the expiry, which the program sends with the swipe text behind it).
//
// Every other .txt file holds configurations:
//   "CONFIG","C","^","R","9"   payment letter, processor letter, industry
//                              letter and level, as the form view asks
//   "GROUP","C^"               this configuration's transactions also form
//                              that group of the engine's record file
//   "TXN","C1","Sale","1","020000","CMc ACT EXP AMT 005/c"
//        code, name, display flag, the processor's own code, and the fields
//        in request order: TAG, TAG/h (hidden), TAG/c (shown after the
//        request fields, never sent).
// Lines starting with "#" are comments.
#pragma once
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace nvx {

struct SourceField {
    QString tag;
    QString label;
    int type = 1;
    int minLength = 0;
    int maxLength = 0;
    bool required = false;
    QString restriction;
    int controlType = 1;
    int engineType = -1;  // -1: from the program's type
};

struct SourceItem {
    QString tag;
    bool hidden = false;
    bool appended = false;  // after the request fields, not sent
};

struct SourceTransaction {
    QString code;
    QString name;
    int displayFlag = 1;
    QString hostCode;
    QList<SourceItem> items;
};

struct SourceConfig {
    char payment = 'C';
    char processor = '-';
    char industry = 'R';
    uint8_t level = 9;  // 0..9, or the letters the loader reads
    QString group;      // engine record-file group, empty when none
    QString file;
    QList<SourceTransaction> transactions;
};

struct FormSources {
    QHash<QString, SourceField> fields;
    QStringList fieldOrder;
    QList<SourceConfig> configs;
    QStringList errors;  // "file:line: what"
};

// Reads every .txt file of the directory; false (with errors) when any line
// is malformed or names a tag that fields.txt lacks.
bool ReadFormSources(const QString& directory, FormSources& out);

// Writes the form-definition database (replacing the file); false and a
// reason on failure.
bool WriteFormDatabase(const FormSources& sources, const QString& path, QString* error);

// The engine's record file (the groups of the configurations that name one)
// and screen table (one record per tag the groups use).
QString EngineRecordFileText(const FormSources& sources);
QString EngineScreenTableText(const FormSources& sources);

// The engine's field values of a tag: type, minimum (negative: optional),
// width.
int EngineFieldType(const SourceField& f);
int EngineMinLength(const SourceField& f);

}  // namespace nvx
