// The form-definition database guidbase.db and its loader. For every
// configuration (payment type, processor, industry type, industry level) it
// lists the transactions the forms offer and, for each, its fields with
// label, type, lengths, restriction and the positions of label and control.
// LoadFormDefinitions reads one configuration into CDYNGUIDATA records, one
// per transaction, each with its CFIELDDATA records; the form view turns
// them into the form model. The program only reads the database (it is
// opened read-only); nvxforms builds it from the form sources.
//
// Tables (SQLite; the columns are those of the design, spelling included):
//   ValidTransaction  one row per transaction; index ValidTransTableIndex
//   DisplayTable      one row per field; index DisplayTableIndex
//   TransactionDetail the same columns as DisplayTable, not read;
//                     index ValidDetailTableIndex
#pragma once
#include <QList>
#include <QString>
#include <cstdint>

class QSqlDatabase;

namespace nvx {

// One field of a transaction.
struct CFIELDDATA {
    QString tag;  // three characters
    int fieldType = 0;
    int16_t minLength = 0;
    int16_t maxLength = 0;
    QString restriction;  // up to three characters
    int labelX = 0, labelY = 0;
    int controlX = 0, controlY = 0;
    int labelWidth = 0, labelHeight = 0;
    int controlWidth = 0, controlHeight = 0;
    bool displayFlag = false;
    uint8_t controlType = 0;
    bool required = false;
    uint8_t fieldIndex = 0;  // 99 ('c'): after the counted fields
    QString label;
};

// One transaction of a configuration.
struct CDYNGUIDATA {
    QString name;
    QString code;  // two characters
    int fieldCount = 0;
    QString fieldString;
    // 1 shown as a tab; 0 defined but hidden; 2 named among the tabs' access
    // letters, without a tab.
    int displayFlag = 1;
    QList<CFIELDDATA> fields;
};

// Results of LoadFormDefinitions.
enum FormLoadResult {
    kFormsLoaded = 0,
    kFormsCreateFailed = -7,
    kFormsOpenFailed = -1000,     // database, table or index missing, or locked
    kFormsNotConfigured = -1001,  // no transaction with the configuration's key
    kFormsReadFailed = -1002,     // reading the rows failed (the table ended early)
};

// Reads the configuration of the payment letter (C, D, G; any other reads
// as C), the processor letter, the industry letter and the industry level
// from the database in the directory into the array (empty on entry), in
// TransactionNumber order. Records stored before a failure stay in it.
int LoadFormDefinitions(const QString& directory, char paymentType, char processorCode,
                        char industry, uint8_t level, QList<CDYNGUIDATA>& out);

// The key bytes the loader derives from its arguments.
uint8_t FormPaymentByte(char paymentType);
uint8_t FormIndustryNumber(char industry);
uint8_t FormIndustryLevel(uint8_t level);

// File name of the database in the working directory.
QString FormDatabaseName();

// Creates the three tables and their indexes in an open, empty database.
bool CreateFormTables(QSqlDatabase& db, QString* error = nullptr);

}  // namespace nvx
