#pragma once
// What every fuzz target shares: one QCoreApplication for the process (timers, settings and the code
// page need it), a private temporary folder, and a check that aborts so libFuzzer keeps the input.

#include <QByteArray>
#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace fuzzing {

inline QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "zorivurid-fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // Qt's own warnings about odd input are expected here and would drown the fuzzer's output.
        qputenv("QT_LOGGING_RULES", "*.debug=false;*.warning=false");
        return new QCoreApplication(argc, argv);
    }();
    return *app;
}

// A folder that lives as long as the process.
inline const QTemporaryDir& tempDir()
{
    static const std::unique_ptr<QTemporaryDir> dir = [] {
        auto d = std::make_unique<QTemporaryDir>();
        if (!d->isValid()) {
            std::fprintf(stderr, "fuzz: cannot create a temporary folder\n");
            std::abort();
        }
        return d;
    }();
    return *dir;
}

inline QByteArray bytes(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// A broken invariant: print why and abort, so the input is saved as a crash.
[[noreturn]] inline void fail(const char* what)
{
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::abort();
}

inline void check(bool ok, const char* what)
{
    if (!ok)
        fail(what);
}

} // namespace fuzzing
