// Several QTest classes in one binary. Each test file registers its class;
// main runs every class that needs no fresh engine, or with "--class NAME"
// only that one (an engine is initialised once per process, so each class
// that starts one runs in a process of its own).
#pragma once
#include <QObject>
#include <functional>
#include <memory>
#include <vector>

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
