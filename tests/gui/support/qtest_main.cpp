/*
 * Runs the chosen registered test classes in turn under one QApplication and returns their summed
 * failures as the exit code.
 */
#include "support/qtest_main.h"

#include <QApplication>
#include <QTest>

namespace testsupport {
// Local static, so it exists whenever another file's static initialiser registers a class before
// main.
std::vector<RegisteredTest>& RegisteredTests() {
    static std::vector<RegisteredTest> tests;
    return tests;
}
}  // namespace testsupport

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QStringList args = app.arguments();
    QString only;
    const qsizetype at = args.indexOf(QStringLiteral("--class"));
    if (at > 0 && at + 1 < args.size()) {
        only = args[at + 1];
        // QTest would reject the unknown option.
        args.remove(at, 2);
    }
    int failures = 0;
    int ran = 0;
    for (const auto& t : testsupport::RegisteredTests()) {
        if (only.isEmpty() ? t.needsFreshEngine : only != QLatin1String(t.name)) continue;
        std::unique_ptr<QObject> object = t.make();
        failures += QTest::qExec(object.get(), args);
        ++ran;
    }
    // Otherwise a misspelt name would run nothing and exit 0, a pass.
    if (!only.isEmpty() && ran == 0) {
        qWarning("no test class %s", qUtf8Printable(only));
        return 1;
    }
    return failures;
}
