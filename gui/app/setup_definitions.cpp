/*
 * Reads the two definition files into memory and answers lookups on them. The definition file must
 * be loaded first, because each name on a section line is looked up there and the definition found
 * is copied into the section. From then on a section's field values are separate from the
 * defaults, so changing one leaves the other as it was. Lookups that return a pointer give null
 * when nothing is found, and those that return text by value give an empty string.
 */
#include "app/setup_definitions.h"

#include "app/file_utils.h"

namespace nvx {

namespace {

constexpr int kHeaderLines = 10;

QString NoQuotes(const QString& s) {
    QString out = s;
    out.remove('"');
    return out;
}

// Callers pass columns whose quotes are already removed, so a quoted bar counts as well. The first
// column must be exactly the bar; one with a blank beside it is ordinary data.
bool IsEndMarker(const QStringList& columns) {
    return !columns.isEmpty() && columns.front() == QLatin1String("|");
}

// A numeric definition column: a decimal integer kept in 16 bits; an empty
// column or one that is not a number reads as 0, so a definition never
// takes a value from a neighbouring column.
int16_t DefinitionNumber(const QString& column) {
    bool ok = false;
    const long long n = column.trimmed().toLongLong(&ok);
    // The cast keeps the low 16 bits, so 65535 is stored as -1. The sign matters for number4,
    // where a negative value lets an empty setting stay empty.
    return ok ? static_cast<int16_t>(n) : int16_t{0};
}

struct IndustryType {
    const char* code;
    const char* name;
};

const IndustryType kIndustryTypes[] = {
    {"1", "Mexico Retail"},
    {"2", "European Purchase Cards, level 2 only"},
    {"3", "European Purchase Cards, level 2 and 3"},
    {"A", "Auto Rental"},
    {"B", "Bar"},
    {"C", "Communication"},
    {"D", "Purchase Card Level 2, Mail Order"},
    {"E", "Purchase Card Level 2, Retail"},
    {"F", "Food"},
    {"G", "Gas"},
    {"H", "Hotel"},
    {"I", "Cruise"},
    {"J", "Unattended Terminal (Kiosk) - Limited Amount"},
    {"K", "Unattended Terminal (Kiosk)"},
    {"L", "Airline"},
    {"M", "Mail Order/Telephone Order"},
    {"N", "Retail"},
    {"P", "Purchase Card Level 2 and 3, Mail Order"},
    {"Q", "Purchase Card Level 2 and 3, Retail"},
    {"R", "Retail"},
    {"S", "Sundries"},
    {"T", "Travel"},
    {"U", "Utilities"},
    {"X", "Gas-Automated Fuel Pump"},
    {"Y", "Private Label Only"},
    {"Z", "HOST CODE"},
    {"W", "Web - Internet"},
};

// Thirteen names; the upper bound 12 in GetCardTypeName has to change together with this table.
const char* const kCardTypes[] = {"VISA",   "MasterCard", "NOVUS",  "American Express", "DBO",
                                  "Other1", "Other2",     "Other3", "Other4",           "Other5",
                                  "Other6", "Other7",     "Other8"};

}  // namespace

// ---- definition file ----

int CNXSetupCDE::ClassOfLetter(QChar letter) {
    // The comparison is case-sensitive: 'd' counts as credit.
    if (letter == 'D') return kDebit;
    if (letter == 'G') return kCheck;
    return kCredit;
}

QStringList CNXSetupCDE::SplitDefinitionLine(const QString& line) {
    QStringList columns;
    qsizetype at = 0;
    int column = 0;
    // The bound includes line.size() so that a line ending in a comma yields a last, empty column:
    // "5," gives "5" and "". An empty line gives one empty column.
    while (at <= line.size()) {
        const bool textColumn = column <= 2 || column == 7;
        qsizetype end = -1;
        // The scan starts two characters on so that the opening quote cannot pass for the closing
        // one; an empty text "" followed by a comma still ends correctly. For example "A","Name,
        // long","x",5 gives A, then Name, long, then x, then 5, because the comma inside the
        // second text has no quote before it.
        if (textColumn && at < line.size() && line.at(at) == '"') {
            // A quoted text ends at a comma that follows its closing quote.
            for (qsizetype i = at + 2; i < line.size(); ++i)
                if (line.at(i) == ',' && line.at(i - 1) == '"') {
                    end = i;
                    break;
                }
        } else {
            end = line.indexOf(',', at);
        }
        // With no end found, the remainder of the line becomes the last column, and the caller
        // sees the columns after it as missing.
        if (end < 0) {
            columns.append(NoQuotes(line.mid(at)));
            break;
        }
        columns.append(NoQuotes(line.mid(at, end - at)));
        at = end + 1;
        ++column;
    }
    return columns;
}

int CNXSetupCDE::Load(const QString& path) {
    // The previous definitions are dropped before the read, so a failed load leaves none behind.
    // The path is kept even then, since Clear does not touch it.
    Clear();
    m_strPath = path;
    QStringList lines;
    m_bLoaded = ReadTextFile(path, lines);
    if (!m_bLoaded) return 0;
    // One index runs through all three loops, each going on where the one before stopped.
    int i = 0;
    for (; i < lines.size() && i < kHeaderLines; ++i) m_header.append(lines.at(i));
    // Processors, up to a "|" line.
    for (; i < lines.size(); ++i) {
        // Quotes go before the split here, unlike in the field definitions, so a comma inside a
        // processor name would start a new column.
        const QString plain = NoQuotes(lines.at(i));
        if (plain.trimmed().isEmpty()) continue;
        const QStringList c = plain.split(',');
        if (IsEndMarker(c)) {
            // Steps past the marker; otherwise the field loop would meet it first and stop without
            // reading a definition.
            ++i;
            break;
        }
        CNXSetupProcessor p{c.value(0), c.value(1)};
        AddProcessor(p);
        // Each character of the third column enters the processor in one class, so "CD" lists it
        // under credit and debit. With that column empty it can be found by FindProcessor but
        // belongs to no class.
        for (QChar letter : c.value(2)) AddPaymentProcessor(p, letter);
    }
    // Field definitions, up to the next "|" line or the end.
    for (; i < lines.size(); ++i) {
        if (lines.at(i).trimmed().isEmpty()) continue;
        const QStringList c = SplitDefinitionLine(lines.at(i));
        if (IsEndMarker(c)) break;
        CNXSetupField f;
        f.name = c.value(0);
        f.label = c.value(1);
        f.value = c.value(2);
        // The size checks are needed because at() must not be called beyond the list, whereas
        // value() gives an empty string there. Short lines therefore keep 0 in the missing
        // numbers.
        if (c.size() > 3) f.number3 = DefinitionNumber(c.at(3));
        if (c.size() > 4) f.number4 = DefinitionNumber(c.at(4));
        if (c.size() > 5) f.number5 = DefinitionNumber(c.at(5));
        if (c.size() > 6) f.number6 = DefinitionNumber(c.at(6));
        f.text = c.value(7);
        AddFieldDefinition(f);
    }
    return 1;
}

void CNXSetupCDE::Clear() {
    for (auto& c : m_classes) c = CNXProcessorPayment{};
    m_header.clear();
    m_processors.clear();
    m_fields.clear();
    m_bLoaded = 0;
}

void CNXSetupCDE::AddProcessor(const CNXSetupProcessor& processor) {
    // A code met again replaces the earlier entry.
    m_processors.insert(processor.code, processor);
}

const CNXSetupProcessor* CNXSetupCDE::FindProcessor(const QString& code) const {
    auto it = m_processors.constFind(code);
    return it == m_processors.cend() ? nullptr : &it.value();
}

void CNXSetupCDE::AddPaymentProcessor(const CNXSetupProcessor& processor, QChar classLetter) {
    AddPaymentProcessor(processor, ClassOfLetter(classLetter));
}

void CNXSetupCDE::AddPaymentProcessor(const CNXSetupProcessor& processor, int paymentClass) {
    // A number beyond the classes is a class letter passed as a character.
    if (paymentClass < 0 || paymentClass > 2) paymentClass = ClassOfLetter(QChar(paymentClass));
    m_classes[paymentClass].processors.insert(processor.code, processor);
    m_classes[paymentClass].codes.append(processor.code);
}

const CNXSetupProcessor* CNXSetupCDE::GetPaymentProcessor(const QString& code,
                                                          QChar classLetter) const {
    return GetPaymentProcessor(code, ClassOfLetter(classLetter));
}

const CNXSetupProcessor* CNXSetupCDE::GetPaymentProcessor(const QString& code,
                                                          int paymentClass) const {
    // A negative class finds nothing here, while AddPaymentProcessor turns it into a class by way
    // of its letter.
    if (paymentClass < 0) return nullptr;
    if (paymentClass > 2) paymentClass = ClassOfLetter(QChar(paymentClass));
    const auto& map = m_classes[paymentClass].processors;
    auto it = map.constFind(code);
    return it == map.cend() ? nullptr : &it.value();
}

const CNXProcessorPayment& CNXSetupCDE::PaymentClass(int paymentClass) const {
    // A reference must refer to something, so a number outside 0..2 gives the credit class; letter
    // codes are not translated here.
    return m_classes[paymentClass >= 0 && paymentClass <= 2 ? paymentClass : kCredit];
}

void CNXSetupCDE::AddFieldDefinition(const CNXSetupField& field) {
    m_fields.insert(field.name, field);
}

const CNXSetupField* CNXSetupCDE::FindFieldDefinition(const QString& name) const {
    auto it = m_fields.constFind(name);
    return it == m_fields.cend() ? nullptr : &it.value();
}

QString CNXSetupCDE::GetDefaultValue(const QString& name) const {
    const CNXSetupField* f = FindFieldDefinition(name);
    return f ? f->value : QString();
}

void CNXSetupCDE::SetDefaultValue(const QString& name, const QString& value) {
    auto it = m_fields.find(name);
    // Changes the definition alone: sections already parsed hold their own copies, and an unknown
    // name is ignored rather than added.
    if (it != m_fields.end()) it->value = value;
}

QString CNXSetupCDE::GetIndustryTypeName(const QString& code) {
    for (const auto& t : kIndustryTypes)
        if (code == QLatin1String(t.code)) return QString::fromLatin1(t.name);
    return QString();
}

QString CNXSetupCDE::GetCardTypeName(int index) {
    if (index < 0 || index > 12) return QString();
    return QString::fromLatin1(kCardTypes[index]);
}

// ---- section file ----

int CNXSetupDAT::Load(const QString& datPath, const QString& cdePath) {
    // Clears the sections before the definitions are read, so that a failure there does not leave
    // sections of an earlier load in place.
    Clear();
    if (!m_cde.Load(cdePath)) return 0;
    return LoadSections(datPath);
}

int CNXSetupDAT::LoadSections(const QString& path) {
    Clear();
    QStringList lines;
    m_bLoaded = ReadTextFile(path, lines);
    if (!m_bLoaded) return 0;
    // The result of each line is ignored: lines that describe no section are passed over, and the
    // load still counts as successful.
    for (const QString& line : lines) ParseSectionLine(NoQuotes(line).split(','));
    return m_bLoaded;
}

int CNXSetupDAT::ParseSectionLine(const QStringList& columns) {
    if (columns.size() < 3) return 0;
    // The emptiness test must come first, because front() may not be called on an empty string.
    if (columns.at(1).isEmpty() || columns.at(1).front() != 'D') return 0;
    bool ok = false;
    const int number = columns.at(2).trimmed().toInt(&ok);
    if (!ok || !ValidSection(number)) return 0;
    SetupSection section;
    section.name = columns.at(0);
    // Names without a definition take no place in the list: for A, X, B with X unknown, B gets
    // index 1.
    for (qsizetype i = 3; i < columns.size(); ++i)
        if (const CNXSetupField* d = m_cde.FindFieldDefinition(columns.at(i)))
            section.fields.append(*d);
    // A later line with the same section number replaces the whole section.
    m_sections[number] = section;
    return 1;
}

void CNXSetupDAT::Clear() {
    // Element 0 is cleared too, though ValidSection keeps lookups away from it. The definitions in
    // m_cde stay loaded.
    for (int i = 0; i <= kLastSection; ++i) m_sections[i] = SetupSection{};
    m_bLoaded = 0;
}

const CNXSetupField* CNXSetupDAT::FindField(int section, const QString& name) const {
    if (!ValidSection(section)) return nullptr;
    for (const CNXSetupField& f : m_sections[section].fields)
        if (f.name == name) return &f;
    return nullptr;
}

const QString* CNXSetupDAT::GetFieldValue(int section, const QString& name) const {
    const CNXSetupField* f = FindField(section, name);
    // Null means the section has no such field; a field with an empty value gives a pointer to an
    // empty string.
    return f ? &f->value : nullptr;
}

const CNXSetupField* CNXSetupDAT::GetFieldAt(int section, int index) const {
    if (!ValidSection(section)) return nullptr;
    const auto& fields = m_sections[section].fields;
    return index >= 0 && index < fields.size() ? &fields.at(index) : nullptr;
}

const QString* CNXSetupDAT::GetFieldValueAt(int section, int index) const {
    const CNXSetupField* f = GetFieldAt(section, index);
    return f ? &f->value : nullptr;
}

const SetupSection* CNXSetupDAT::GetSection(int section) const {
    return ValidSection(section) ? &m_sections[section] : nullptr;
}

void CNXSetupDAT::SetSection(int section, const SetupSection& record) {
    if (SetupSection* s = MutableSection(section)) *s = record;
}

const QString* CNXSetupDAT::GetFieldLabel(const QString& name) const {
    const CNXSetupField* d = m_cde.FindFieldDefinition(name);
    return d ? &d->label : nullptr;
}

QString CNXSetupDAT::GetProcessorName(const QString& fieldName, int section) const {
    const QString* value = GetFieldValue(section, fieldName);
    const QString code = value ? *value : QString();
    int paymentClass = CNXSetupCDE::kCredit;
    // The same code can be registered in several classes, so the class is settled before the
    // lookup. Section 1 mixes classes and needs the field name to tell them apart, sections 8 and
    // 9 have one class each, and the rest use credit.
    if (section == 1) {
        if (fieldName == QLatin1String("DBK"))
            paymentClass = CNXSetupCDE::kDebit;
        else if (fieldName == QLatin1String("GBK"))
            paymentClass = CNXSetupCDE::kCheck;
    } else if (section == 8) {
        paymentClass = CNXSetupCDE::kDebit;
    } else if (section == 9) {
        paymentClass = CNXSetupCDE::kCheck;
    }
    const CNXSetupProcessor* p = m_cde.GetPaymentProcessor(code, paymentClass);
    return p ? p->name : QString();
}

QString CNXSetupDAT::GetProcessorNameByCode(const QString& code) const {
    // Searches the processors of all classes together, including one that serves none.
    const CNXSetupProcessor* p = m_cde.FindProcessor(code);
    return p ? p->name : QString();
}

QString CNXSetupDAT::GetSectionCardTypeName(int section) {
    int index = 0;
    // Two ranges of sections map onto one run of names: 3..7 give 0..4 and 12..16 give 5..9, so
    // section 12 is "Other1". A section outside both keeps index 0 and gets the first name.
    if (section >= 3 && section <= 7)
        index = section - 3;
    else if (section >= 12 && section <= 16)
        index = section - 12 + 5;
    return CNXSetupCDE::GetCardTypeName(index);
}

}  // namespace nvx
