// The tracks of a swipe as the PIN pad hands it over.
#include <QTest>

#include "app/pinpad_session.h"
#include "support/qtest_main.h"

using namespace nvx;

// Feeds raw swipe texts to SplitPinPadSwipe and compares the three tracks it returns. Each row of
// tracks_data holds one text with its expected tracks, and Qt Test runs tracks once per row. A
// track keeps its start sentinel and its closing question mark, and a track that is absent comes
// back empty.
class PinPadSwipeTest : public QObject {
    Q_OBJECT
  private slots:
    void tracks_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("track1");
        QTest::addColumn<QString>("track2");
        QTest::addColumn<QString>("track3");
        QTest::newRow("track 2 alone") << ";4111111111111111=3012101?"
                                       << ""
                                       << ";4111111111111111=3012101?"
                                       << "";
        // The blanks before and the carriage return after belong to no track. The second section
        // opened by a semicolon becomes track 3.
        QTest::newRow("tracks 2 and 3") << "  ;4111=3012?;0123456789?\r"
                                        << ""
                                        << ";4111=3012?"
                                        << ";0123456789?";
        QTest::newRow("tracks 1 and 2") << "%B4111^DOE/J^3012?;4111=3012?"
                                        << "%B4111^DOE/J^3012?"
                                        << ";4111=3012?"
                                        << "";
        // Track 3 may also open with an exclamation mark.
        QTest::newRow("tracks 1, 2 and 3") << "%AB123^X^1?;99=1?!ZZ?"
                                           << "%AB123^X^1?"
                                           << ";99=1?"
                                           << "!ZZ?";
        // Text before the percent sign and after the question mark is left out.
        QTest::newRow("track 1 alone") << "81.%B4111^DOE/J^3012?xyz"
                                       << "%B4111^DOE/J^3012?"
                                       << ""
                                       << "";
        // Character 2 stands between digits; it is removed and the track goes on.
        QTest::newRow("control characters dropped") << QString(";41") + QChar(2) + "11=30?"
                                                    << ""
                                                    << ";4111=30?"
                                                    << "";
        QTest::newRow("nothing") << " \t "
                                 << ""
                                 << ""
                                 << "";
        // Digits and an end mark alone make no track.
        QTest::newRow("no start sentinel") << "4111=3012?"
                                           << ""
                                           << ""
                                           << "";
    }
    void tracks() {
        QFETCH(QString, text);
        QFETCH(QString, track1);
        QFETCH(QString, track2);
        QFETCH(QString, track3);
        const PinPadTracks t = SplitPinPadSwipe(text);
        QCOMPARE(t.track1, track1);
        QCOMPARE(t.track2, track2);
        QCOMPARE(t.track3, track3);
    }
};
NVX_QTEST(PinPadSwipeTest);

#include "test_pinpad_swipe.moc"
