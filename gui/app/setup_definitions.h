// The setup definitions: what each value of the settings file means. Two
// data files shipped beside the programs describe it and are only read here:
//   nxsetup.cde  ten header lines; the card processors with the payment
//                classes each serves, up to a "|" line; then one definition
//                per setup field: name, label, default value, four numbers
//                and a text, up to the next "|" line or the end;
//   nxsetup.dat  one line per section 1..17: title, a column beginning "D",
//                the section number, then the names of the fields whose
//                values make up that section's line of the settings file.
// A value belongs to a field by its position alone, so the order of names on
// a section line is the order of values the engine reads on that line.
#pragma once
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <memory>

namespace nvx {

struct CNXSetupProcessor {
    QString code;
    QString name;
};

// The processors of one payment class: by code, and the codes in the order
// they were added (a code added again is listed again).
struct CNXProcessorPayment {
    QMap<QString, CNXSetupProcessor> processors;
    QStringList codes;
};

struct CNXSetupField {
    QString name;
    QString label;
    QString value;  // the default in a definition; the current value in a section
    int16_t number3 = 0;
    // Negative: an empty value read from the settings file stays empty;
    // otherwise it takes the default.
    int16_t number4 = 0;
    int16_t number5 = 0;
    int16_t number6 = 0;
    QString text;
    int32_t readFromFile = 0;
};

struct SetupSection {
    QString name;
    QList<CNXSetupField> fields;
};

class CNXSetupCDE {
  public:
    // Payment classes.
    enum { kCredit = 0, kDebit = 1, kCheck = 2 };
    // 'C' credit, 'D' debit, 'G' check; any other letter credit.
    static int ClassOfLetter(QChar letter);

    int Load(const QString& path);
    void Clear();
    int IsLoaded() const { return m_bLoaded; }

    void AddProcessor(const CNXSetupProcessor& processor);
    const CNXSetupProcessor* FindProcessor(const QString& code) const;
    void AddPaymentProcessor(const CNXSetupProcessor& processor, QChar classLetter);
    void AddPaymentProcessor(const CNXSetupProcessor& processor, int paymentClass);
    const CNXSetupProcessor* GetPaymentProcessor(const QString& code, QChar classLetter) const;
    const CNXSetupProcessor* GetPaymentProcessor(const QString& code, int paymentClass) const;
    const CNXProcessorPayment& PaymentClass(int paymentClass) const;

    void AddFieldDefinition(const CNXSetupField& field);
    const CNXSetupField* FindFieldDefinition(const QString& name) const;
    QString GetDefaultValue(const QString& name) const;
    void SetDefaultValue(const QString& name, const QString& value);

    static QString GetIndustryTypeName(const QString& code);
    // Index 0..12; any other index gives "".
    static QString GetCardTypeName(int index);

    // Splits one definition line into its columns: columns 0, 1, 2 and 7
    // end at a comma only when a double quote stands just before it (when
    // they begin with one), the numeric columns 3..6 at any comma; double
    // quotes are then removed.
    static QStringList SplitDefinitionLine(const QString& line);

    QString m_strPath;
    QStringList m_header;

  private:
    std::array<CNXProcessorPayment, 3> m_classes;
    QMap<QString, CNXSetupProcessor> m_processors;
    QMap<QString, CNXSetupField> m_fields;
    int m_bLoaded = 0;
};

class CNXSetupDAT {
  public:
    static constexpr int kFirstSection = 1;
    static constexpr int kLastSection = 17;

    CNXSetupDAT() = default;
    CNXSetupDAT(const CNXSetupDAT&) = default;
    CNXSetupDAT& operator=(const CNXSetupDAT&) = default;
    virtual ~CNXSetupDAT() = default;

    int Load(const QString& datPath, const QString& cdePath);
    int LoadSections(const QString& path);
    int ParseSectionLine(const QStringList& columns);
    void Clear();
    int IsLoaded() const { return m_bLoaded; }

    // Lookups by section 1..17; any other section finds nothing. Pointers
    // stay valid until the model changes.
    const CNXSetupField* FindField(int section, const QString& name) const;
    const QString* GetFieldValue(int section, const QString& name) const;
    const CNXSetupField* GetFieldAt(int section, int index) const;
    const QString* GetFieldValueAt(int section, int index) const;
    const SetupSection* GetSection(int section) const;
    void SetSection(int section, const SetupSection& record);

    const CNXSetupField* FindFieldDefinition(const QString& name) const {
        return m_cde.FindFieldDefinition(name);
    }
    const QString* GetFieldLabel(const QString& name) const;
    QString GetProcessorName(const QString& fieldName, int section) const;
    QString GetProcessorNameByCode(const QString& code) const;
    static QString GetSectionCardTypeName(int section);
    static QString GetIndustryTypeName(const QString& code) {
        return CNXSetupCDE::GetIndustryTypeName(code);
    }

    const CNXSetupCDE& Definitions() const { return m_cde; }
    CNXSetupCDE& Definitions() { return m_cde; }

  protected:
    static bool ValidSection(int section) {
        return section >= kFirstSection && section <= kLastSection;
    }
    SetupSection* MutableSection(int section) {
        return ValidSection(section) ? &m_sections[section] : nullptr;
    }

    CNXSetupCDE m_cde;
    std::array<SetupSection, 19> m_sections;
    int m_bLoaded = 0;
};

}  // namespace nvx
