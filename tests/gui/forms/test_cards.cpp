// Card numbers, card records, stored replies, magnetic tracks and the
// export format table. The check digits are compared with python-stdnum's
// Luhn, an implementation nobody here wrote.
#include <QProcess>
#include <QTest>

#include "forms/card_check.h"
#include "forms/card_records.h"
#include "forms/card_swipe.h"
#include "forms/entry_context.h"
#include "forms/export_formats.h"
#include "support/gui_test_support.h"
#include "support/qtest_main.h"

using namespace nvx;

namespace {

// The form view's card context: the five card types of a merchant with
// Visa, MasterCard, Discover, American Express and other credit cards.
class FakeView : public FormViewServices {
  public:
    // Registers this object as the program-wide form view, so it has to be alive while
    // CheckCardNumber() runs. One at a time is the rule, because a second one would replace the
    // first and then leave null behind when it goes.
    FakeView() {
        // Each configured type code stands behind an underscore. The tests narrow or clear this
        // string to see numbers refused: with "_01_02" a number of type code 00 no longer passes.
        table.typeCodes = QStringLiteral("_00_01_02_03_04");
        // The configured letter is not the same thing as the type letters. Code 02 maps to S here
        // while brands() expects type letter D for the same number, so mixing up the two fields
        // would show.
        table.letterByCode = {{"00", "V"}, {"01", "M"}, {"02", "S"}, {"03", "A"}, {"04", "C"}};
        SetFormViewServices(this);
    }
    // The registration is a bare pointer to an object that usually lives on a test function's
    // stack. Without this reset it would still point there after the function returned.
    ~FakeView() override { SetFormViewServices(nullptr); }
    // Hands out the live member, not a copy, so a test may change view.table after construction
    // and the next check works with the new values.
    const CardTypeTable* GetBatchFileContext() override { return &table; }
    bool CommercialLetters() const override { return commercial; }
    CardTypeTable table;
    bool commercial = false;
};

// Public test card numbers of the card brands.
const QStringList kPublicCards = {"4111111111111111", "4012888888881881", "4222222222222",
                                  "4242424242424242", "5555555555554444", "5105105105105100",
                                  "5200828282828210", "378282246310005",  "371449635398431",
                                  "378734493671000",  "6011111111111117", "6011000990139424",
                                  "3530111333300000", "3566002020360505", "30569309025904",
                                  "38520000023237",   "36227206271667"};

// The check digit as python-stdnum reads it, for each number.
QList<bool> StdnumLuhn(const QStringList& numbers) {
    // Runs one Python process for the whole list. With -c the numbers arrive as sys.argv[1:], and
    // the script prints one line for each in the same order, so answer i belongs to number i.
    QProcess p;
    p.start(QStringLiteral(NVX_SYSTEM_PYTHON),
            QStringList{"-c",
                        "import sys\nfrom stdnum import luhn\n"
                        "for n in sys.argv[1:]: print(1 if luhn.is_valid(n) else 0)"} +
                numbers);
    // A process that does not start, takes longer than a minute or ends with an error gives an
    // empty list. The caller notices that through its size comparison, so a missing Python is a
    // failure and not a silent pass.
    if (!p.waitForFinished(60000) || p.exitCode() != 0) return {};
    QList<bool> out;
    // Splitting at the line feed leaves an empty piece after the last line, which must not count
    // as an answer. Trimming removes a carriage return where the platform writes one.
    for (const QByteArray& line : p.readAllStandardOutput().split('\n'))
        if (!line.isEmpty()) out.append(line.trimmed() == "1");
    return out;
}

// Returns a damaged copy and leaves the original alone. The number must consist of digits and have
// at least five of them, because case 1 reaches index 4; the shortest public number has 13.
QString Corrupt(const QString& n, int how) {
    QString c = n;
    switch (how) {
        case 0:  // the last digit raised by one
            // Modulo 10 turns a 9 into 0 and so keeps the result a digit. The last digit enters
            // the Luhn sum undoubled, so this moves the sum by one modulo 10 and a valid number
            // becomes invalid: 4111111111111111 ends in 2 afterwards.
            c.back() = QChar('0' + (c.back().unicode() - '0' + 1) % 10);
            break;
        case 1:  // two neighbouring digits exchanged
            // Two equal neighbours give back the same number, as in 4111111111111111, which then
            // stays valid. For this reason the test asks the reference for the answer and does not
            // assume a failure.
            std::swap(c[3], c[4]);
            break;
        default:  // a digit in the middle replaced
            // Adding 5 modulo 10 always changes the digit. In 4111111111111111 the 1 at index 8
            // becomes 6; doubled it counts 3 and not 2, so the sum goes from 30 to 31 and the
            // check fails.
            c[c.size() / 2] = QChar('0' + (c[c.size() / 2].unicode() - '0' + 5) % 10);
            break;
    }
    return c;
}

}  // namespace

// Tests of the number check and the card record it fills. Where a form view is needed, the test
// function builds its own FakeView, so changed type codes, ranges or flags do not carry over to
// the next function.
class CardCheckTest : public QObject {
    Q_OBJECT
    testsupport::BundleRegistered bundle;

  private slots:
    // Qt Test runs this first and skips the test functions if it fails. A bundle that did not load
    // is thus reported once, not as a row of wrong card names.
    void initTestCase() { QVERIFY(bundle.ok); }

    // Puts 74 numbers to both implementations: the 17 public ones, three damaged copies of each,
    // and six special cases. No FakeView exists here, so IsLuhnValid() has to work without card
    // configuration.
    void checkDigitsAgreeWithStdnum() {
        QStringList numbers = kPublicCards;
        for (const QString& n : kPublicCards)
            for (int how = 0; how < 3; ++how) numbers.append(Corrupt(n, how));
        // Short and odd input. "0" and the sixteen zeros have the sum 0 and count as valid, "18"
        // gives 2 + 8 = 10, 79927398713 gives 70 and the same number ending in 0 gives 67. The
        // dash makes the fifth one no number at all.
        numbers << "0"
                << "18"
                << "79927398713"
                << "79927398710"
                << "4111-1111"
                << "0000000000000000";
        const QList<bool> reference = StdnumLuhn(numbers);
        // Has to come before the loop, which indexes the reference by the position of the number.
        // An empty or short answer list would otherwise be read past its end.
        QCOMPARE(reference.size(), numbers.size());
        // Differences are counted and logged, and the comparison follows after the loop, so that
        // one run names each number on which the two disagree.
        int mismatches = 0;
        int valid = 0;
        for (int i = 0; i < numbers.size(); ++i) {
            if (IsLuhnValid(numbers[i]) != reference[i]) {
                ++mismatches;
                qWarning("check digit differs from stdnum: %s", qPrintable(numbers[i]));
            }
            valid += reference[i] ? 1 : 0;
        }
        QCOMPARE(mismatches, 0);
        // A raised last digit always breaks the check, so the table holds
        // invalid numbers as well as valid ones.
        for (const QString& n : kPublicCards) QVERIFY2(!IsLuhnValid(Corrupt(n, 0)), qPrintable(n));
        // Guards against a comparison that agrees for the wrong reason: if both sides refused
        // everything, there would be no mismatch either. The 17 undamaged numbers must be among
        // the valid ones.
        QVERIFY(valid >= int(kPublicCards.size()));
    }

    // The name column holds the id of a string resource, and 0 stands for an empty card name. The
    // subtype separates kinds within one type code, for example 10 to 15 under code 01.
    void brands_data() {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("letters");
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("subtype");
        QTest::addColumn<int>("name");
        QTest::newRow("Visa") << "4111111111111111"
                              << "V"
                              << "00" << 0 << 11933;
        QTest::newRow("Visa 13 digits") << "4222222222222"
                                        << "V"
                                        << "00" << 0 << 11933;
        // A second, lower-case letter marks a commercial card. It comes with its own subtype and
        // the next name id, 11934 in place of 11933, while the type code stays 00.
        QTest::newRow("Visa commercial") << "4486120000000001"
                                         << "Vv"
                                         << "00" << 1 << 11934;
        QTest::newRow("Visa commercial 4") << "4486130000000000"
                                           << "Vv"
                                           << "00" << 4 << 11934;
        // The upper neighbour of the 4486 rows. It must fall back to the single letter, subtype 0
        // and the plain name, which shows that the commercial range ends before 4487.
        QTest::newRow("just above the range") << "4487000000000004"
                                              << "V"
                                              << "00" << 0 << 11933;
        QTest::newRow("Visa commercial 13") << "4055010000008"
                                            << "Vv"
                                            << "00" << 1 << 11934;
        QTest::newRow("MasterCard") << "5105105105105100"
                                    << "M"
                                    << "01" << 10 << 11935;
        // One of the public test numbers lies in a commercial range itself, so it cannot serve as
        // the plain example of its brand. The row above uses 5105105105105100 for that.
        QTest::newRow("MasterCard 5555 is commercial") << "5555555555554444"
                                                       << "Mm"
                                                       << "01" << 11 << 11936;
        QTest::newRow("MasterCard commercial 11") << "5405000000000000"
                                                  << "Mm"
                                                  << "01" << 11 << 11936;
        QTest::newRow("MasterCard commercial 14") << "5566000000000005"
                                                  << "Mm"
                                                  << "01" << 14 << 11936;
        QTest::newRow("MasterCard commercial 13") << "5472100000000006"
                                                  << "Mm"
                                                  << "01" << 13 << 11936;
        // Letters and name do not go together here: subtype 15 has the single letter M, yet the
        // name id 11936 of the commercial rows. Deriving one from the other would break this row.
        QTest::newRow("MasterCard 15") << "5466000000000006"
                                       << "M"
                                       << "01" << 15 << 11936;
        QTest::newRow("American Express") << "378282246310005"
                                          << "A"
                                          << "03" << 30 << 11937;
        QTest::newRow("American Express corporate") << "378734493671000"
                                                    << "Aa"
                                                    << "03" << 31 << 11938;
        QTest::newRow("Discover") << "6011111111111117"
                                  << "D"
                                  << "02" << 20 << 11939;
        // This brand and the one with letter B share type code 04 and name id 11940. Their letters
        // and subtypes, 40 and 50, are what tells them apart.
        QTest::newRow("JCB 16") << "3530111333300000"
                                << "J"
                                << "04" << 40 << 11940;
        // The two 15-digit rows are recognised by the four leading digits 1800 and 2131, while the
        // 16-digit row above starts with 35. All three must end in the same letter, code and
        // subtype.
        QTest::newRow("JCB 1800") << "180000000000002"
                                  << "J"
                                  << "04" << 40 << 11940;
        QTest::newRow("JCB 2131") << "213100000000001"
                                  << "J"
                                  << "04" << 40 << 11940;
        QTest::newRow("Diners") << "30569309025904"
                                << "B"
                                << "04" << 50 << 11940;
        // Accepted, although no brand data belongs to it. Letters, code and name stay empty and
        // the subtype keeps the -1 that brands() put there before the call.
        QTest::newRow("8818 without letters") << "8818000000000005"
                                              << ""
                                              << "" << -1 << 0;
    }
    void brands() {
        QFETCH(QString, number);
        QFETCH(QString, letters);
        QFETCH(QString, code);
        QFETCH(int, subtype);
        QFETCH(int, name);
        FakeView view;
        CardInfo info;
        // Preset to a value that no brand uses, since 0 is a real subtype. The 8818 row can so
        // prove that the check left the field alone.
        info.subtype = -1;
        QVERIFY(CheckCardNumber(number, &info));
        QCOMPARE(info.typeLetters, letters);
        QCOMPARE(info.typeCode, code);
        QCOMPARE(info.subtype, subtype);
        QCOMPARE(info.cardName, name ? ResString(name) : QString());
        QCOMPARE(info.account, number);
        // The expected letter is looked up in the view's own table, so code 02 gives 'S'. A number
        // without a type code must show the placeholder '-'; looking up an empty code would leave
        // at(0) nothing to read.
        QCOMPARE(info.configuredLetter,
                 code.isEmpty() ? '-' : view.table.letterByCode.value(code).at(0).toLatin1());
        // The letters by first digits and length agree for every brand.
        QCOMPARE(GetCardTypeCode(number, false), letters);
    }

    void refused_data() {
        QTest::addColumn<QString>("number");
        QTest::newRow("blanks") << "4111 1111 1111 1111";
        QTest::newRow("a letter") << "4111a11111111111";
        QTest::newRow("20 digits") << "41111111111111111111";
        // This row and the next three have a correct check digit. For the 19 digits the sum is 4 +
        // 6 = 10, so it is the length that gets them refused, not the Luhn sum.
        QTest::newRow("Visa of 19 digits") << "4000000000000000006";
        QTest::newRow("Visa of 15 digits") << "400000000000006";
        QTest::newRow("36 with 15 digits") << "360000000000004";
        QTest::newRow("12 digits") << "120000000006";
        QTest::newRow("five digits") << "12345";
        QTest::newRow("wrong check digit") << "4111111111111112";
        QTest::newRow("empty") << "";
    }
    // Each number is refused both with a record to fill and with a null pointer. Callers that want
    // just the yes or no may pass null.
    void refused() {
        QFETCH(QString, number);
        FakeView view;
        CardInfo info;
        QVERIFY(!CheckCardNumber(number, &info));
        QVERIFY(!CheckCardNumber(number, nullptr));
    }

    void typeCodesAndCheckDigitSwitch() {
        FakeView view;
        // With code 00 gone, a number that is otherwise correct is refused, while one of code 01
        // still passes. The configured list decides along with the digits.
        view.table.typeCodes = QStringLiteral("_01_02");
        QVERIFY(!CheckCardNumber("4111111111111111", nullptr));
        QVERIFY(CheckCardNumber("5555555555554444", nullptr));
        // The switch lives in values shared by the whole program. While it is 1, 5555555555554445
        // passes although its last digit is one too high.
        SharedEntryValues().skipCheckDigit = 1;
        QVERIFY(CheckCardNumber("5555555555554445", nullptr));
        // Setting the switch back matters beyond this function: later tests expect wrong check
        // digits to be refused. The next line confirms that the check is active again.
        SharedEntryValues().skipCheckDigit = 0;
        QVERIFY(!CheckCardNumber("5555555555554445", nullptr));
        // Without a form view no number is accepted.
        SetFormViewServices(nullptr);
        QVERIFY(!CheckCardNumber("5555555555554444", nullptr));
    }

    // The view's flag gives a plain number the commercial letters: 4111111111111111 had "V" in
    // brands() and has "Vv" here. A number with letter D keeps it, and one that is commercial
    // already gets no further letter.
    void commercialLetters() {
        FakeView view;
        view.commercial = true;
        CardInfo visa, discover, commercial;
        QVERIFY(CheckCardNumber("4111111111111111", &visa));
        QVERIFY(CheckCardNumber("6011111111111117", &discover));
        QVERIFY(CheckCardNumber("4486120000000001", &commercial));
        QCOMPARE(visa.typeLetters, QStringLiteral("Vv"));
        QCOMPARE(discover.typeLetters, QStringLiteral("D"));
        QCOMPARE(commercial.typeLetters, QStringLiteral("Vv"));
        // GetCardTypeCode() receives the flag as an argument. The same number yields "A" with
        // false in brands() and "Aa" with true here.
        QCOMPARE(GetCardTypeCode("378282246310005", true), QStringLiteral("Aa"));
    }

    // Three special numbers pass although the list of type codes is empty. Their letters, where
    // they have any, come from the number itself and not from the configuration.
    void testNumbers() {
        FakeView view;
        view.table.typeCodes.clear();
        CardInfo info;
        // Preset to show which fields the 19-digit number touches. The account is stored, but the
        // letters that were in the record before stay as they were.
        info.typeLetters = "kept";
        QVERIFY(CheckCardNumber("9876543210012341234", &info));
        QCOMPARE(info.account, QStringLiteral("9876543210012341234"));
        QCOMPARE(info.typeLetters, QStringLiteral("kept"));
        CardInfo a, b;
        // The two shorter numbers do fill the letters, "Vv" for 15 digits and "V" for 13.
        // GetCardTypeCode() has to know them as well and is asked for the same answers below.
        QVERIFY(CheckCardNumber("022009001777787", &a));
        QCOMPARE(a.typeLetters, QStringLiteral("Vv"));
        QCOMPARE(a.cardName, ResString(11934));
        QVERIFY(CheckCardNumber("0227271714569", &b));
        QCOMPARE(b.typeLetters, QStringLiteral("V"));
        QCOMPARE(GetCardTypeCode("022009001777787", false), QStringLiteral("Vv"));
        QCOMPARE(GetCardTypeCode("0227271714569", false), QStringLiteral("V"));
    }

    void configuredRanges() {
        FakeView view;
        view.table.typeCodes.clear();  // a range needs no configured type code
        CardTypeRange& r1 = view.table.ranges[0];
        // The answer is read by position: Y, low prefix 12345600, high prefix 12345699, lengths 16
        // and 16, flag letter P, Y for the commercial flag, then the type letters PL.
        QVERIFY(r1.SetFromAnswer(QStringLiteral("Y12345600123456991616PYPL")));
        r1.typeLetter = '1';
        r1.name = QStringLiteral("House Card");
        CardTypeRange& r3 = view.table.ranges[2];
        // Covers prefixes 12345650 to 12345659 and lengths 12 to 16. It lies inside the first
        // entry's prefixes on purpose of the overlap check below, and its N sets the commercial
        // flag to 0.
        QVERIFY(r3.SetFromAnswer(QStringLiteral("Y12345650123456591216PNQ")));
        r3.typeLetter = '3';
        r3.name = QStringLiteral("Gift Card");
        QCOMPARE(r1.lowPrefix, QStringLiteral("12345600"));
        QCOMPARE(r1.maxLength, 16);
        QCOMPARE(r1.flagLetter, 'P');
        QCOMPARE(r1.commercialFlag, 1);
        QCOMPARE(r1.typeLetters, QStringLiteral("PL"));
        QCOMPARE(r3.commercialFlag, 0);

        // Prefix 12345610 lies in the first entry but outside 50 to 59, so one entry matches. The
        // type codes follow the position in the array: entry 0 gives "07" and entry 2 gives "09".
        CardInfo only1, both;
        QVERIFY(
            CheckCardNumber("1234561011111112", &only1));  // wrong check digit: ranges do not look
        QCOMPARE(only1.typeCode, QStringLiteral("07"));
        QCOMPARE(only1.cardName, QStringLiteral("House Card"));
        // This character runs opposite to the entry's commercial flag: '0' for the first entry,
        // whose flag is 1, and '1' for the third, whose flag is 0.
        QCOMPARE(only1.flag2, '0');
        QVERIFY(CheckCardNumber("1234565500000000", &both));  // in both: the later entry wins
        QCOMPARE(both.typeCode, QStringLiteral("09"));
        QCOMPARE(both.typeLetters, QStringLiteral("Q"));
        QCOMPARE(both.configuredLetter, '3');
        QCOMPARE(both.flag2, '1');
        QVERIFY(CheckCardNumber("123456550000", nullptr));  // 12 digits, covered by range 3
        // Prefix 12345700 is just past the first entry's upper end. With no type codes configured,
        // nothing else accepts the number.
        QVERIFY(!CheckCardNumber("123457000000", nullptr));
        // An answer that begins with N reports false and leaves the entry at its defaults. A
        // commercial flag of 3 therefore means not set, as distinct from 0 for N and 1 for Y.
        CardTypeRange untouched;
        QVERIFY(!untouched.SetFromAnswer(QStringLiteral("N not configured")));
        QCOMPARE(untouched.typeLetter, '-');
        QCOMPARE(untouched.commercialFlag, 3);
    }

    // CopyFrom() takes over part of the record. Account and type letters are copied, while the
    // configured letter and the subtype stay those of the target; both sides hold different values
    // so that an extra copy would be noticed.
    void cardRecordCopy() {
        CardInfo a;
        a.account = "4111111111111111";
        a.typeLetters = "V";
        a.configuredLetter = 'V';
        a.subtype = 4;
        CardInfo b;
        b.subtype = 9;
        b.CopyFrom(a);
        QCOMPARE(b.account, a.account);
        QCOMPARE(b.typeLetters, QStringLiteral("V"));
        QCOMPARE(b.configuredLetter, '-');
        QCOMPARE(b.subtype, 9);
    }
};
NVX_QTEST(CardCheckTest);

// SplitStoredReply() works on a BatchRecord in place and takes its two options as arguments, so no
// form view is needed. The bundle is, because the address check text is a string resource.
class StoredReplyTest : public QObject {
    Q_OBJECT
    testsupport::BundleRegistered bundle;

  private slots:
    void initTestCase() { QVERIFY(bundle.ok); }

    // A reply is Y, six characters of approval code and a rest. The columns addressCheck and
    // processorV decide whether the first letter of that rest is taken as an address check result;
    // addressText 0 expects no text.
    void split_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("addressCheck");
        QTest::addColumn<bool>("processorV");
        QTest::addColumn<QString>("approval");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("addressText");
        // The Y after the code is taken off and becomes text 11877. The blank behind it stays at
        // the start of the message.
        QTest::newRow("address letter") << "Y123456Y APPROVED" << true << false << "123456"
                                        << " APPROVED" << 11877;
        QTest::newRow("option off keeps the letter")
            << "Y123456Y APPROVED" << false << false << "123456"
            << "Y APPROVED" << 0;
        // The rest has 28 characters here, which is over the limit, so the message ends up empty.
        // The approval code is still stored.
        QTest::newRow("long rest shows nothing")
            << "Y123456 THIS REST IS TWENTY OR MORE" << true << false << "123456"
            << "" << 0;
        // The same reply appears twice with a different processor option. With it the B turns into
        // text 11881 and the message is empty; without it the B remains in the message.
        QTest::newRow("B only for processor v") << "Y654321B" << true << true << "654321"
                                                << "" << 11881;
        QTest::newRow("B elsewhere stays") << "Y654321B" << true << false << "654321"
                                           << "B" << 0;
        // Blanks around the whole reply are dropped before the positions are counted. Otherwise
        // the code would start two characters too late.
        QTest::newRow("no rest") << "  Y111111  " << true << false << "111111"
                                 << "" << 0;
        QTest::newRow("digit first") << "Y1111119 OK" << true << false << "111111"
                                     << "9 OK" << 0;
    }
    void split() {
        QFETCH(QString, reply);
        QFETCH(bool, addressCheck);
        QFETCH(bool, processorV);
        QFETCH(QString, approval);
        QFETCH(QString, message);
        QFETCH(int, addressText);
        BatchRecord r;
        r.storedReply = reply;
        // An old text is put in first, so that the rows expecting an empty message prove that it
        // was overwritten and not just left unset.
        r.message = "old";
        SplitStoredReply(r, addressCheck, processorV);
        QCOMPARE(r.approvalCode, approval);
        QCOMPARE(r.message, message);
        QCOMPARE(r.addressCheckText, addressText ? ResString(addressText) : QString());
    }
};
NVX_QTEST(StoredReplyTest);

// Parsing works on the track texts alone, so this class needs neither the string bundle nor a form
// view.
class TrackParserTest : public QObject {
    Q_OBJECT
  private slots:
    void publicCardTracks() {
        for (const QString& number : kPublicCards) {
            CardSwipeData one;
            // Track 1 in format B: account, name and then the expiry as year and month, separated
            // by carets. From 2512101... the first four digits are kept, and GetExpiry() turns
            // 2512 into 12/25.
            one.track1 = "%B" + number + "^DOE/JOHN^2512101000000000000?";
            one.Parse();
            QCOMPARE(one.account, number);
            QCOMPARE(one.name, QStringLiteral("DOE/JOHN"));
            QCOMPARE(one.expiry, QStringLiteral("2512"));
            QCOMPARE(one.GetExpiry(), QStringLiteral("12/25"));
            CardSwipeData two;
            two.track2 = ";" + number + "=27011010000012300000?";
            two.Parse();
            QCOMPARE(two.account, number);
            QCOMPARE(two.expiry, QStringLiteral("2701"));
            // With both tracks, track 2 wins for account and expiry.
            CardSwipeData both;
            // The two tracks carry different expiries, 2512 and 2701, so the result shows which
            // one was used. The name exists on track 1 alone and must survive the reading of track
            // 2.
            both.track1 = one.track1;
            both.track2 = two.track2;
            both.Parse();
            QCOMPARE(both.expiry, QStringLiteral("2701"));
            QCOMPARE(both.name, QStringLiteral("DOE/JOHN"));
            QCOMPARE(both.GetTrackText(), one.track1 + two.track2);
        }
    }

    void tracks_data() {
        QTest::addColumn<QString>("track1");
        QTest::addColumn<QString>("track2");
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expiry");
        // Format A has the name before the account. The parser has to exchange the two fields, or
        // the account would hold DOE/JOHN.
        QTest::newRow("format A swaps") << "%ADOE/JOHN^4111111111111111^2512101?"
                                        << ""
                                        << "4111111111111111"
                                        << "DOE/JOHN"
                                        << "2512";
        QTest::newRow("account in groups") << "%B4111 1111 1111 1111^DOE/J^2512?"
                                           << ""
                                           << "4111111111111111"
                                           << "DOE/J"
                                           << "2512";
        // The parser skips two characters for the sentinel and the format letter without looking
        // at them. With the % missing, the B and the first 4 are lost and 15 digits remain.
        QTest::newRow("no start sentinel, track 1") << "B4111111111111111^DOE/J^2512"
                                                    << ""
                                                    << "111111111111111"
                                                    << "DOE/J"
                                                    << "2512";
        // On track 2 a single character is skipped, so without the semicolon the first digit of
        // the account is lost in the same way.
        QTest::newRow("no start sentinel, track 2") << ""
                                                    << "4111111111111111=2512"
                                                    << "111111111111111"
                                                    << ""
                                                    << "2512";
        QTest::newRow("no separators") << "%B4111111111111111"
                                       << ";4111111111111111"
                                       << ""
                                       << ""
                                       << "";
        // A track that breaks off after the name still gives account and name. The expiry needs
        // the second caret and stays empty.
        QTest::newRow("no second separator") << "%B4111111111111111^DOE/JOHN"
                                             << ""
                                             << "4111111111111111"
                                             << "DOE/JOHN"
                                             << "";
        QTest::newRow("two equal signs") << ""
                                         << ";1234=5678=9012345"
                                         << "12345678=9012"
                                         << ""
                                         << "2345";
        QTest::newRow("empty") << ""
                               << ""
                               << ""
                               << ""
                               << "";
        QTest::newRow("500 characters") << "%B" + QString(498, '9') << ";" + QString(499, '8') << ""
                                        << ""
                                        << "";
        // Both tracks are complete and very long. The name keeps its 480 characters, and the
        // expiry is 0000 from track 2, not 2512 from track 1.
        QTest::newRow("500 with separators") << "%B4111111111111111^" + QString(480, 'N') + "^2512"
                                             << ";4111111111111111=" + QString(482, '0')
                                             << "4111111111111111" << QString(480, 'N') << "0000";
    }
    void tracks() {
        QFETCH(QString, track1);
        QFETCH(QString, track2);
        QFETCH(QString, account);
        QFETCH(QString, name);
        QFETCH(QString, expiry);
        CardSwipeData s;
        s.track1 = track1;
        s.track2 = track2;
        s.Parse();
        QCOMPARE(s.account, account);
        QCOMPARE(s.name, name);
        QCOMPARE(s.expiry, expiry);
        // The stored expiry is year then month, the shown one month, slash, year. An empty expiry
        // must give an empty text and not a lone slash.
        QCOMPARE(s.GetExpiry(),
                 expiry.isEmpty() ? QString() : expiry.right(2) + "/" + expiry.left(2));
        s.Clear();
        // The joined text is empty just when each part is, so one comparison covers the results as
        // well as the three raw tracks.
        QCOMPARE(s.account + s.name + s.expiry + s.track1 + s.track2 + s.track3, QString());
    }

    void licences() {
        IdSwipeData id;
        // Clear() spares the licence class, unlike the rest of what this test later reads. Whoever
        // reuses a record has to expect the old class in it until a parse sets a new one.
        id.fields[IdSwipeData::LicenceClass] = "kept";
        id.Clear();
        QCOMPARE(id.fields[IdSwipeData::LicenceClass], QStringLiteral("kept"));
        // With carets present, the state is the first two letters, the city runs to the first
        // caret, and name and address follow. The dollar sign inside the name is kept.
        id.fields[IdSwipeData::Track1] = "%TXAUSTIN^DOE$JOHN^123 MAIN ST^?";
        // After the six leading digits, 05 stands for the fifth letter, so the licence number
        // becomes E12345678. Behind the equal sign come the expiry 2805 and the birth date
        // 19800101.
        id.fields[IdSwipeData::Track2] = ";6360140512345678=2805198001019?";
        id.fields[IdSwipeData::Track3] = "#! 78701      C               M180150BRNBLU?";
        id.Parse();
        QCOMPARE(id.fields[IdSwipeData::State], QStringLiteral("TX"));
        QCOMPARE(id.fields[IdSwipeData::City], QStringLiteral("AUSTIN"));
        QCOMPARE(id.GetName(), QStringLiteral("DOE$JOHN"));
        QCOMPARE(id.GetAddress(), QStringLiteral("123 MAIN ST"));
        QVERIFY(id.fields[IdSwipeData::Number].startsWith('E'));
        QCOMPARE(id.fields[IdSwipeData::Number], QStringLiteral("E12345678"));
        QCOMPARE(id.GetExpiry(), QStringLiteral("05/28"));
        QCOMPARE(id.GetBirthDate(), QStringLiteral("01-01-1980"));
        QCOMPARE(id.GetPostalCode(), QStringLiteral("78701"));

        IdSwipeData noSeparator;
        // No caret ends the city here, so it is cut by length: 12 of the 19 letters after the
        // state are taken.
        noSeparator.fields[IdSwipeData::Track1] = "%CAMOUNTAINVIEWCITYXYZ";
        noSeparator.Parse();
        QCOMPARE(noSeparator.fields[IdSwipeData::City].size(), 12);
        QCOMPARE(noSeparator.fields[IdSwipeData::State], QStringLiteral("CA"));

        IdSwipeData fixed;
        // A layout with fixed widths and no carets: 58 characters for the name, 29 for the address
        // and 13 for the city. The padding must be exact, and the results come back without it.
        fixed.fields[IdSwipeData::Track1] = "%B" + QString("SMITH JANE").leftJustified(58, ' ') +
                                            QString("9 ELM").leftJustified(29, ' ') +
                                            QString("DALLAS").leftJustified(13, ' ');
        // Track 1 of this layout has no state, so TX is read from here, along with the class C and
        // the sex F.
        fixed.fields[IdSwipeData::Track3] = "!C   X   TX75201    F BLKBRN165120";
        // No equal sign either, so the fields are found by position. 01 gives the letter A for
        // A1234567, two filler characters precede the expiry 2809, and one more precedes the birth
        // date.
        fixed.fields[IdSwipeData::Track2] =
            ";600646" + QString("01") + "1234567" + "XX2809Y19900315";
        fixed.Parse();
        QCOMPARE(fixed.GetName(), QStringLiteral("SMITH JANE"));
        QCOMPARE(fixed.GetAddress(), QStringLiteral("9 ELM"));
        QCOMPARE(fixed.fields[IdSwipeData::City], QStringLiteral("DALLAS"));
        QCOMPARE(fixed.fields[IdSwipeData::LicenceClass], QStringLiteral("C"));
        QCOMPARE(fixed.fields[IdSwipeData::State], QStringLiteral("TX"));
        QCOMPARE(fixed.fields[IdSwipeData::Sex], QStringLiteral("F"));
        QCOMPARE(fixed.fields[IdSwipeData::Number], QStringLiteral("A1234567"));
        QCOMPARE(fixed.fields[IdSwipeData::Expiry], QStringLiteral("2809"));
        QCOMPARE(fixed.fields[IdSwipeData::BirthDate], QStringLiteral("19900315"));

        // Tracks made of nothing but separators must not upset the parser. The birth date contains
        // no usable digits then, but its text still has the ten characters of a full date.
        IdSwipeData huge;
        huge.fields[IdSwipeData::Track1] = QString(500, '^');
        huge.fields[IdSwipeData::Track2] = QString(500, '=');
        huge.fields[IdSwipeData::Track3] = QString(500, '!');
        huge.Parse();
        QCOMPARE(huge.GetBirthDate().size(), 10);
    }
};
NVX_QTEST(TrackParserTest);

// Names, patterns and types of the formats are read from the string bundle, which is why it must
// be loaded before the table can be compared.
class ExportFormatsTest : public QObject {
    Q_OBJECT
    testsupport::BundleRegistered bundle;

  private slots:
    void initTestCase() { QVERIFY(bundle.ok); }

    void table() {
        QCOMPARE(GetExportFormatType(3), QString());
        QCOMPARE(GetExportFormatType(27), QString());
        // A format number is not its place in the table. Formats 1 and 0 stand at index 0 and 1 in
        // that order, gaps in the numbering move 26 to index 23, and -1 means not found.
        const struct {
            int format;
            int index;
        } positions[] = {{1, 0}, {0, 1}, {4, 3}, {26, 23}, {28, -1}, {29, -1}, {3, -1}};
        for (const auto& p : positions) QCOMPARE(FindFormatIndex(p.format), p.index);
        QCOMPARE(ListFormatsExcept({28, 29}).size(), 24);
        QCOMPARE(ListFormatsExcept({}).first(), 1);
        // The title is the name with the pattern in lower case in brackets. The filter joins that
        // title and the pattern in its own case with bars and ends in two of them; an unknown
        // format gives an empty filter.
        const QString title = GetExportFormatTitle(4);
        QCOMPARE(title, GetExportFormatName(4) + " (" + GetExportFormatPattern(4).toLower() + ")");
        QCOMPARE(GetExportFormatFilter(4), title + "|" + GetExportFormatPattern(4) + "||");
        QCOMPARE(GetExportFormatFilter(27), QString());
        const QList<int> list{4, 5};
        QCOMPARE(IsFormatInList(&list, 5), 1);
        // A null list counts as a list without entries, so the answer is 0 and callers need no
        // check of their own.
        QCOMPARE(IsFormatInList(nullptr, 5), 0);
        // Every format has its three texts in the bundle.
        for (int f : ListFormatsExcept({}))
            QVERIFY2(!GetExportFormatType(f).isEmpty() && !GetExportFormatTitle(f).isEmpty(),
                     qPrintable(QString::number(f)));
    }

    void tableNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("result");
        QTest::newRow("characters replaced") << "Sales.2002[Q1]" << 14 << 0 << "Sales 2002(Q1)";
        QTest::newRow("tab and hash") << "a\tb#c`d" << 15 << 0 << "a b c'd";
        // Code 31 is left in place although the tab above becomes a blank. The replacement does
        // not cover control characters in general.
        QTest::newRow("code 31 stays")
            << QString("x") + QChar(31) << 16 << 0 << QString("x") + QChar(31);
        // For this format the given name is dropped. The result is built from text 15590 with the
        // index plus one, here 3, in upper case and cut to ten characters.
        QTest::newRow("directory format")
            << "Sales" << 11 << 2 << ResFormat(15590, 3).toUpper().left(10);
        // Characters are replaced for this format too, so the exclamation mark turns into a blank.
        // The index 5 leaves no trace in the name.
        QTest::newRow("outside 10..26") << "Sales!" << 4 << 5 << "Sales ";
    }
    void tableNames() {
        QFETCH(QString, name);
        QFETCH(int, format);
        QFETCH(int, index);
        QFETCH(QString, result);
        // Changes the name in place, so the fetched variable serves as input and as result.
        MakeExportTableName(name, format, index);
        QCOMPARE(name, result);
    }
};
NVX_QTEST(ExportFormatsTest);

#include "test_cards.moc"
