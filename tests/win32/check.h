#pragma once

// A few lines of test harness for tests that also run as Windows programs under Wine,
// where there is no Qt Test: named functions, checks that tell where and what, and a
// table's row name in each failure.

#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace brindle::check {

struct State {
    int failures = 0;
    std::string row; // the table row being run, for the messages
};

inline State &state()
{
    static State s;
    return s;
}

inline void fail(const char *file, int line, const std::string &what)
{
    ++state().failures;
    std::fprintf(stderr, "FAIL %s:%d%s%s: %s\n", file, line, state().row.empty() ? "" : " row ",
                 state().row.c_str(), what.c_str());
}

template <typename A, typename B> std::string describe(const A &a, const B &b)
{
    std::ostringstream s;
    s << "got \"" << a << "\", expected \"" << b << "\"";
    return s.str();
}

struct Test {
    const char *name;
    std::function<void()> body;
};

// Runs the tests `argv` names (all without names); 0 when every check held.
inline int run(const std::vector<Test> &tests, int argc, char **argv)
{
    int ran = 0;
    for (const Test &t : tests) {
        bool chosen = argc < 2;
        for (int i = 1; i < argc; ++i)
            chosen = chosen || std::string(argv[i]) == t.name;
        if (!chosen)
            continue;
        const int before = state().failures;
        state().row.clear();
        t.body();
        std::printf("%s %s\n", state().failures == before ? "PASS" : "FAIL", t.name);
        std::fflush(stdout);
        ++ran;
    }
    if (ran == 0) {
        std::fprintf(stderr, "no test of that name\n");
        return 2;
    }
    std::printf("%d failed check(s)\n", state().failures);
    return state().failures == 0 ? 0 : 1;
}

} // namespace brindle::check

#define CHECK(cond)                                                                                          \
    do {                                                                                                     \
        if (!(cond))                                                                                         \
            ::brindle::check::fail(__FILE__, __LINE__, #cond);                                               \
    } while (0)

#define CHECK_EQ(actual, expected)                                                                           \
    do {                                                                                                     \
        const auto &a_ = (actual);                                                                           \
        const auto &e_ = (expected);                                                                         \
        if (!(a_ == e_))                                                                                     \
            ::brindle::check::fail(__FILE__, __LINE__, #actual ": " + ::brindle::check::describe(a_, e_));   \
    } while (0)
