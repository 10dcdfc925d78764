// Plain records that carry card and stored-transaction data between the
// form view, the entry dialogs, the card-number check and the list and
// search dialogs, and two routines that read card numbers and stored
// replies: GetCardTypeCode (card-type letters by first digits and length)
// and SplitStoredReply (approval code, message and address-check text).
#pragma once
#include <QHash>
#include <QString>
#include <QStringList>

namespace nvx {

class TransactionInfo;

// One configured card range (custom card types 1 to 5).
struct CardTypeRange {
    CardTypeRange() { Reset(); }
    void Reset();
    // Fills the range from the engine's "UI","53" answer (trimmed, "Y"
    // first); false and nothing changed for an answer that is not "Y".
    bool SetFromAnswer(const QString& answer);

    char typeLetter;  // '1'..'5' when configured, '-' when not
    QString name;
    QString secondText;
    QString lowPrefix;   // eight digits
    QString highPrefix;  // eight digits
    int minLength;
    int maxLength;
    char flagLetter;
    int commercialFlag;  // 3 not configured, 1 marked "Y", else 0
    QString typeLetters;
    QString thirdText;
    QString fourthText;
};

// The form view's card and batch-file context: the engine's paths, the
// card types it confirmed, the view's mode, and the configured card ranges.
struct CardTypeTable {
    CardTypeTable();

    QString dataDirectory;   // ends with exactly one "/"
    QString fileName;        // the offline-group file
    QString creditLetters;   // letters of "CVMAS12345" the engine confirmed
    QString debitLetters;    // "D", "C" or empty
    QString batchDirectory;  // ends with "/"
    QString fourthPath;
    int paymentType = -1;
    int findMode = -1;  // -1 none, 0 batch search, 1 search for shipping
    int offline = 3;
    int training = 3;
    int remote = 3;
    char industry = '-';
    char creditProcessor = '-';
    char debitProcessor = '-';
    char checkProcessor = '-';
    int setupFlag = 3;
    char remoteDrive = '-';
    // "_" and a two-digit code per configured type ("_00" Visa ... "_11").
    QString typeCodes;
    CardTypeRange ranges[5];
    // Two-digit type code to card letter.
    QHash<QString, QString> letterByCode;
};

// The classification of a card number.
struct CardInfo {
    CardInfo() { Reset(); }
    void Reset();
    // Resets this record and copies the texts, flag letters and type
    // letters (not the configured letter, not the subtype).
    void CopyFrom(const CardInfo& other);

    QString account;
    QString cardName;
    QString thirdText;
    QString typeCode;  // "00" Visa, "01" MasterCard ...
    char flag1;
    char flag2;  // '0' or '1' after classification
    char flag3;
    QString typeLetters;  // "V", "Vv", "M", "Mm", "A", "Aa", "D", "J", "B"
    char configuredLetter;
    int subtype = 0;
};

// One transaction read back from a batch or history file.
struct BatchRecord {
    BatchRecord() { Reset(); }
    void Reset();

    QString file;
    int position = 0;
    QString firstText;
    QString secondText;
    TransactionInfo* transaction = nullptr;
    QString cardName;
    QString fourCharText;
    QHash<QString, QString> fieldValues;  // by field label
    QString answerField0;
    QString answerField5;
    QString answerField1;
    // The stored status of the answer line ("A" approved, "V" voided ...),
    // as the file holds it when the record is read.
    QString answerStatus;
    QString storedReply;
    QString approvalCode;
    QString message;
    QString addressCheckText;
    QStringList lineItems;
    CardInfo card;
    // The request line at the position, as read when the record was taken.
    QString requestLine;
    // The record's lines as the file held them when it was taken (without
    // their line ends): request, answer (none in the offline file) and the
    // line items read with it. They name it when it is changed in its file.
    QStringList storedLines;
};

// A transaction chosen in a search dialog, handed to the entry dialog for a
// follow-up; as the view's last transaction it carries the receipt's title
// in its first text and the engine's receipt header lines 1 to 4 in texts
// 1 to 4.
struct FoundTransaction {
    FoundTransaction() { Reset(); }
    void Reset();

    int index = -1;
    int state = 0;
    int value = 0;
    QString texts[5];
    QString fieldTexts[17];
    QString text1;
    QString text2;
    int flag1 = 0;
    int flag2 = 0;
    // Set when the transaction was made in training mode: its receipt says
    // so, so that nobody takes it for a real sale.
    int training = 0;
    // Set when a stored transaction that was voided is printed again: its
    // receipt says so, so that nobody takes it for a live sale.
    int voided = 0;
};

// The row being built for a transaction list.
struct ResultRow {
    void Reset();

    QString texts[5];
    QHash<QString, QString> columns;
    QString lastText;
};

// The card-type letters of a number by its first digits and length, with
// the lower-case commercial letter added when the view asks for it; empty
// when no rule fits.
QString GetCardTypeCode(const QString& account, bool commercialLetters);

// Fills the record's approval code, message and address-check text from
// its stored reply text. addressCheck is the application's address-check
// display option; processorV says the record's transaction is of the credit
// form of processor "v".
void SplitStoredReply(BatchRecord& record, bool addressCheck, bool processorV);

}  // namespace nvx
