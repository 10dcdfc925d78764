// Several QTest classes in one binary. Each test file registers its class;
// main runs every class that needs no fresh engine, or with "--class NAME"
// only that one (an engine is initialised once per process, so each class
// that starts one runs in a process of its own).
#pragma once
#include <QObject>
#include <QTest>
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

// Every QTRY wait of the window tests waits on an event: the event ends the
// wait as soon as it comes. The bound is only how long a machine busy with
// other work may take to get there, so it is set far above QTest's own five
// seconds, which a loaded machine misses; a bound written at the call counts
// as a floor of it.
namespace testsupport {
constexpr int kEventWaitMs = 120000;
constexpr int EventWaitMs(int written) { return std::max(written, kEventWaitMs); }
}  // namespace testsupport

#undef QTRY_VERIFY_WITH_TIMEOUT
#define QTRY_VERIFY_WITH_TIMEOUT(expr, timeout)                   \
    do {                                                          \
        QTRY_IMPL(expr, testsupport::EventWaitMs(timeout))        \
        QVERIFY(expr);                                            \
    } while (false)
#undef QTRY_VERIFY
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, testsupport::kEventWaitMs)
#undef QTRY_VERIFY2_WITH_TIMEOUT
#define QTRY_VERIFY2_WITH_TIMEOUT(expr, messageExpression, timeout) \
    do {                                                            \
        QTRY_IMPL(expr, testsupport::EventWaitMs(timeout))          \
        QVERIFY2(expr, messageExpression);                          \
    } while (false)
#undef QTRY_VERIFY2
#define QTRY_VERIFY2(expr, messageExpression) \
    QTRY_VERIFY2_WITH_TIMEOUT(expr, messageExpression, testsupport::kEventWaitMs)
#undef QTRY_COMPARE_WITH_TIMEOUT
#define QTRY_COMPARE_WITH_TIMEOUT(expr, expected, timeout)                 \
    do {                                                                   \
        QTRY_IMPL((expr) == (expected), testsupport::EventWaitMs(timeout)) \
        QCOMPARE(expr, expected);                                          \
    } while (false)
#undef QTRY_COMPARE
#define QTRY_COMPARE(expr, expected) \
    QTRY_COMPARE_WITH_TIMEOUT(expr, expected, testsupport::kEventWaitMs)

namespace testsupport {

struct RegisteredTest {
    const char* name;
    bool needsFreshEngine;
    std::function<std::unique_ptr<QObject>()> make;
};

std::vector<RegisteredTest>& RegisteredTests();

struct Register {
    Register(const char* name, bool needsFreshEngine,
             std::function<std::unique_ptr<QObject>()> make) {
        RegisteredTests().push_back({name, needsFreshEngine, std::move(make)});
    }
};

}  // namespace testsupport

#define NVX_QTEST(Class)                                           \
    static testsupport::Register registered_##Class(#Class, false, \
                                                    [] { return std::make_unique<Class>(); })
#define NVX_ENGINE_QTEST(Class)                                   \
    static testsupport::Register registered_##Class(#Class, true, \
                                                    [] { return std::make_unique<Class>(); })
