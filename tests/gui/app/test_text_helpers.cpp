// The text helpers every dialog uses: the byte conversion at the engine's
// boundary, field splitting, quoted request fields, the path cleaner and the
// safe formatter of resource texts.
#include <QTest>

#include "app/engine_text.h"
#include "app/line_fields.h"
#include "app/split_array.h"
#include "app/text_format.h"
#include "support/qtest_main.h"

using namespace nvx;

// In the tables, q stands for a double quote and * for the quote character
// of the rule being tested.
static QString Q(const char* s) { return QString::fromLatin1(s).replace('q', '"'); }

// Slots with a partner of the same name ending in _data run once per row of that table. QFETCH
// finds a column by its name, so a name or type changed in addColumn must be changed in the slot
// too. The remaining slots run once. The slots share no state, so a row or a slot can be added or
// removed without touching the others.
class TextHelpersTest : public QObject {
    Q_OBJECT
  private slots:
    // All 256 byte values go to text and back in one string, the zero byte included, so the
    // conversion must work by length and not stop at a terminator. Byte 0x80 becomes U+20AC while
    // 0xE9 keeps its number, which a plain Latin-1 conversion would not give.
    void engineTextKeepsEveryByte() {
        std::string all;
        // The counter is an int because an unsigned char would wrap to 0 before reaching 256 and
        // the loop would not end.
        for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
        const QString text = FromEngineText(all);
        QCOMPARE(text.size(), 256);
        QCOMPARE(ToEngineText(text), all);
        QCOMPARE(text.at(0x80), QChar(0x20AC));  // the euro sign of the code page
        QCOMPARE(text.at(0xE9), QChar(0xE9));
        // What the code page cannot hold reaches the engine as "?", one per
        // character, also outside the basic plane.
        QCOMPARE(ToEngineText(QString::fromUtf8("a\u4e2db\U0001F600c")), std::string("a?b?c"));
    }

    // The rule column picks the constructor in splitRules. Plain rows leave the quote empty, as
    // that constructor takes none.
    void splitRules_data() {
        QTest::addColumn<int>("rule");  // 0 plain, 1 quoted, 2 listed quotes
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("quote");
        QTest::addColumn<QStringList>("fields");
        QTest::newRow("plain empty middle") << 0 << "a,,b"
                                            << "" << QStringList{"a", "", "b"};
        QTest::newRow("plain leading separator") << 0 << ",a"
                                                 << "" << QStringList{"", "a"};
        // One separator at the very end adds no field, while empty fields at the start or in the
        // middle count. So "," gives a single empty field, the same result as empty text.
        QTest::newRow("plain final separator") << 0 << "a,b,"
                                               << "" << QStringList{"a", "b"};
        QTest::newRow("plain lone separator") << 0 << ","
                                              << "" << QStringList{""};
        QTest::newRow("plain empty text") << 0 << ""
                                          << "" << QStringList{""};
        QTest::newRow("plain request") << 0 << "C1,,5.00,"
                                       << "" << QStringList{"C1", "", "5.00"};
        // Under this rule a field is what stands between two quotes, and the quotes stay in the
        // result. The comma in *a,b* therefore does not split.
        QTest::newRow("quoted separator inside") << 1 << "*a,b*,*c*"
                                                 << "*" << QStringList{"*a,b*", "*c*"};
        // Whatever lies outside quotes is dropped: the empty place here, the x in the next row,
        // and the whole text when it has no quotes, which leaves an empty list.
        QTest::newRow("quoted empty between") << 1 << "*a*,,*b*"
                                              << "*" << QStringList{"*a*", "*b*"};
        QTest::newRow("quoted text after") << 1 << "*a*,x"
                                           << "*" << QStringList{"*a*"};
        QTest::newRow("quoted no quotes") << 1 << "a,b"
                                          << "*" << QStringList{};
        // Only index 0 is listed. Field 0 loses its quotes and keeps its comma, giving x,y, while
        // field 2 is not listed and still carries its quotes.
        QTest::newRow("listed quoted first")
            << 2 << Q("qx,yq,z,qwq") << "\"" << QStringList{"x,y", "z", Q("qwq")};
        QTest::newRow("listed ends in two separators") << 2 << "a,,"
                                                       << "\"" << QStringList{"a", ""};
        QTest::newRow("listed ends in one separator") << 2 << "a,"
                                                      << "\"" << QStringList{"a"};
        // The end rule also holds after a field whose quotes were taken off: of the two separators
        // the last adds nothing, so one empty field follows a.
        QTest::newRow("listed quoted ends in two separators")
            << 2 << Q("qaq,,") << "\"" << QStringList{"a", ""};
    }
    void splitRules() {
        QFETCH(int, rule);
        QFETCH(QString, text);
        QFETCH(QString, quote);
        QFETCH(QStringList, fields);
        // The list is handed over by address, so it is a local that outlives the array built from
        // it.
        const QList<int> listed{0};
        CSplitArray a = rule == 0   ? CSplitArray(text, QStringLiteral(","))
                        : rule == 1 ? CSplitArray(text, QStringLiteral(","), quote)
                                    : CSplitArray(text, QStringLiteral(","), quote, &listed);
        QCOMPARE(QStringList(a), fields);
        QCOMPARE(a.GetSize(), int(fields.size()));
    }

    // StripQuotes takes the outer quotes off first and trims blanks afterwards. With "* abc *"
    // both go, but in " *abc*" the first character is a blank, so the quotes stay and only the
    // blank is removed. An empty separator leaves the text as one field.
    void textHelpers() {
        QCOMPARE(StripQuotes("*abc*", '*'), QStringLiteral("abc"));
        QCOMPARE(StripQuotes("* abc *", '*'), QStringLiteral("abc"));
        QCOMPARE(StripQuotes(" *abc*", '*'), QStringLiteral("*abc*"));
        QCOMPARE(StripQuotes("*", '*'), QString());
        QCOMPARE(StripQuotes("", '*'), QString());
        QCOMPARE(RemoveChar('*', "*a*,*b*"), QStringLiteral("a,b"));
        QCOMPARE(EscapeQuotesForSql("plain"), QStringLiteral("plain"));
        QCOMPARE(EscapeQuotesForSql(Q("aqb")), QStringLiteral("a''b"));
        CSplitArray whole("a,b", QString());
        QCOMPARE(QStringList(whole), QStringList{"a,b"});
    }

    // Fields are counted from 0. An unquoted field, an index past the end and a negative index all
    // give empty text; QString compares null and empty as equal, so these rows do not tell the two
    // apart.
    void quotedFields_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("n");
        QTest::addColumn<bool>("trim");
        QTest::addColumn<QString>("value");
        QTest::newRow("first") << Q("qAq,qBq,qCq") << 0 << false << "A";
        QTest::newRow("middle") << Q("qAq,qBq,qCq") << 1 << false << "B";
        QTest::newRow("last") << Q("qAq,qBq,qCq") << 2 << false << "C";
        QTest::newRow("past the end") << Q("qAq,qBq,qCq") << 3 << false << "";
        QTest::newRow("unquoted second") << Q("qAq,B") << 0 << false << "A";
        QTest::newRow("unquoted second missing") << Q("qAq,B") << 1 << false << "";
        QTest::newRow("no quotes") << "A,B" << 0 << false << "";
        QTest::newRow("trimmed") << Q("q  A  q,qBq") << 0 << true << "A";
        QTest::newRow("kept blanks") << Q("q  A  q,qBq") << 0 << false << "  A  ";
        QTest::newRow("negative") << Q("qAq") << -1 << false << "";
        QTest::newRow("answer") << Q("qYq,q123456q") << 1 << false << "123456";
    }
    void quotedFields() {
        QFETCH(QString, line);
        QFETCH(int, n);
        QFETCH(bool, trim);
        QFETCH(QString, value);
        QCOMPARE(GetQuotedField(line, n, trim), value);
    }

    // The result is the whole line with only the text between the quotes of field n exchanged. If
    // field n does not exist or its closing quote is missing, the result is empty, not the
    // unchanged line.
    void setQuotedField_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("result");
        QTest::newRow("middle") << Q("qAq,qBq,qCq") << 1 << "X" << Q("qAq,qXq,qCq");
        QTest::newRow("first") << Q("qAq,qBq,qCq") << 0 << "Y" << Q("qYq,qBq,qCq");
        QTest::newRow("missing") << Q("qAq,qBq,qCq") << 5 << "Z"
                                 << "";
        // An empty quoted field still counts, so index 1 is the B. The capital Q survives the
        // helper, which replaces only the small letter.
        QTest::newRow("after an empty field") << Q("qq,qBq") << 1 << "Q" << Q("qq,qQq");
        QTest::newRow("no closing quote") << Q("qAq,qB") << 1 << "X"
                                          << "";
    }
    void setQuotedField() {
        QFETCH(QString, line);
        QFETCH(int, n);
        QFETCH(QString, value);
        QFETCH(QString, result);
        QCOMPARE(SetQuotedField(line, n, value), result);
    }

    void normalizePath_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("clean");
        // Blanks go everywhere, even inside a name: "da ta" becomes data. The slashes around the
        // blank then count as doubled and become one.
        QTest::newRow("blanks, doubled and trailing") << " /nvx //da ta/ "
                                                      << "/nvx/data";
        QTest::newRow("backslashes read as slashes") << "\\srv\\\\shop\\"
                                                     << "/srv/shop";
        QTest::newRow("network prefix kept") << "//server/share/"
                                             << "//server/share";
        // Two leading slashes are kept only when something follows them; alone they give empty
        // text, while a single slash stays.
        QTest::newRow("only the prefix") << "//"
                                         << "";
        QTest::newRow("root kept") << "/"
                                   << "/";
        QTest::newRow("relative") << "work/ day/"
                                  << "work/day";
        QTest::newRow("plain name untouched") << "  data  "
                                              << "data";
        QTest::newRow("drive letter untouched") << "c:"
                                                << "c:";
        QTest::newRow("empty") << "   "
                               << "";
    }
    void normalizePath() {
        QFETCH(QString, path);
        QFETCH(QString, clean);
        // The path is changed in place, so the test passes its own fetched copy and compares that
        // afterwards.
        NormalizePath(path);
        QCOMPARE(path, clean);
    }

    // The argument's type need not fit the conversion: a number prints under %s, and text that is
    // no number gives 0 under %d. Missing arguments print as nothing or 0, and extra ones are
    // ignored.
    void formats_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QVariantList>("args");
        QTest::addColumn<QString>("text");
        QTest::newRow("text") << "Unable to load resource file %s. "
                              << QVariantList{QString("norvalex.rcc")}
                              << "Unable to load resource file norvalex.rcc. ";
        QTest::newRow("padded number") << "NXRPT%03d.TXT" << QVariantList{7} << "NXRPT007.TXT";
        QTest::newRow("number for %s") << "Row %s" << QVariantList{12} << "Row 12";
        QTest::newRow("text for %d") << "%d items" << QVariantList{QString("abc")} << "0 items";
        QTest::newRow("missing argument") << "%s and %d" << QVariantList{} << " and 0";
        QTest::newRow("extra argument") << "plain" << QVariantList{1} << "plain";
        QTest::newRow("percent") << "100%% %ld" << QVariantList{qlonglong(5)} << "100% 5";
        // The unknown conversion uses up no argument, so x is still there for the %s after it.
        QTest::newRow("unknown conversion kept") << "%q %s" << QVariantList{QString("x")} << "%q x";
        // The double nearest to 1.005 lies slightly below it, so two decimals give 1.00 and not
        // 1.01.
        QTest::newRow("two decimals") << "%.2f" << QVariantList{1.005} << "1.00";
        QTest::newRow("character") << "[%c]" << QVariantList{65} << "[A]";
        // The precision cuts abcdef to three characters, and the minus sign pads x with three
        // blanks on its right.
        QTest::newRow("cut text") << "%.3s|%-4s|" << QVariantList{QString("abcdef"), QString("x")}
                                  << "abc|x   |";
    }
    void formats() {
        QFETCH(QString, format);
        QFETCH(QVariantList, args);
        QFETCH(QString, text);
        // Text and doubles keep their kind; everything else, such as the plain int 7, is passed as
        // a 64-bit integer.
        QList<FormatArg> list;
        for (const QVariant& v : args) {
            if (v.typeId() == QMetaType::QString)
                list.append(FormatArg(v.toString()));
            else if (v.typeId() == QMetaType::Double)
                list.append(FormatArg(v.toDouble()));
            else
                list.append(FormatArg(v.toLongLong()));
        }
        QCOMPARE(FormatText(format, list), text);
    }

    // %% is not counted, and the kinds hold only the conversion letters, so %03d adds just d. An
    // unknown conversion makes the whole count -1, although FormatText prints such a conversion
    // unchanged.
    void countConversions() {
        QString kinds;
        QCOMPARE(CountConversions("%s at %03d, %% done", &kinds), 2);
        QCOMPARE(kinds, QStringLiteral("sd"));
        QCOMPARE(CountConversions("no inserts"), 0);
        QCOMPARE(CountConversions("bad %q"), -1);
    }
};
NVX_QTEST(TextHelpersTest);

#include "test_text_helpers.moc"
