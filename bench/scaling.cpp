// How the text paths scale with their input: the time per byte or per entry should not
// grow with the size. bench/run.py reads the JSON output and divides by the size.

#include "book/bookfile.h"
#include "core/iniformat.h"
#include "keys/keystringparser.h"
#include "send/escaping.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>

#include <sys/resource.h>

namespace {

using namespace brindle;

// Page faults so far: memory the kernel had to hand over (and zero) during the run.
// Fresh pages cost more than the work on them at large sizes, so the JSON carries the
// count per iteration beside the time.
long minorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// One call before the timed ones, so that every size is timed with memory the process
// has used before, as the small sizes are by their many repetitions. On a virtual
// machine that hands free memory back to its host, the first touch of a page costs
// several times the later ones; a large size timed cold against a small one timed warm
// would show that, and not how the work grows. A copy or a temporary of 32 MiB or more
// still shows: the allocator returns such blocks at once and every call pays for them.
template <typename Call> void warmUp(Call call)
{
    call();
}

void countFaults(benchmark::State &state, long before)
{
    state.counters["faults"] =
        benchmark::Counter(double(minorFaults() - before), benchmark::Counter::kAvgIterations);
}

// Text with every special character, carets, tildes, blank lines and some non-ASCII.
QString sampleText(qsizetype chars)
{
    static const QString pattern = QStringLiteral(
        "Hello (world) [x] {y} 1+2=3 ^caret ~tilde 50% done\n\nplain words here, nothing special\n"
        "caf\u00e9 stra\u00dfe \u20ac \u0436 \u65e5\u672c\n");
    QString text;
    text.reserve(chars);
    while (text.size() < chars)
        text += pattern;
    text.truncate(chars);
    return text;
}

void BM_EscapeKeys(benchmark::State &state)
{
    const qsizetype mib = state.range(0);
    const QString text = sampleText(mib << 20);
    warmUp([&] { benchmark::DoNotOptimize(send::EscapeKeys(text).constData()); });
    const long faultsBefore = minorFaults();
    for (auto _ : state) {
        QString escaped = send::EscapeKeys(text);
        benchmark::DoNotOptimize(escaped.constData());
    }
    countFaults(state, faultsBefore);
    state.counters["units"] = double(text.size());
}
BENCHMARK(BM_EscapeKeys)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->MinTime(0.3);

void BM_ParseKeyString(benchmark::State &state)
{
    const qsizetype kib = state.range(0);
    // Lines as a file send types them: escaped text and an Enter.
    const std::string keys = (send::EscapeKeys(sampleText(kib << 10)) + QStringLiteral("~")).toStdString();
    warmUp([&] { benchmark::DoNotOptimize(brindle::keys::KeyStringParser::parse(keys).actions.data()); });
    const long faultsBefore = minorFaults();
    for (auto _ : state) {
        brindle::keys::ParseResult result = brindle::keys::KeyStringParser::parse(keys);
        if (!result.ok())
            state.SkipWithError("the key string did not parse");
        benchmark::DoNotOptimize(result.actions.data());
    }
    countFaults(state, faultsBefore);
    state.counters["units"] = double(keys.size());
}
BENCHMARK(BM_ParseKeyString)
    ->Arg(64)
    ->Arg(256)
    ->Arg(1024)
    ->Arg(4096)
    ->Arg(16384)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.3);

QList<book::BookEntry> sampleBook(int count)
{
    QList<book::BookEntry> entries;
    entries.reserve(count);
    for (int i = 0; i < count; ++i)
        entries.append({qint16(1 + i % 10), QStringLiteral("Contact %1, the %2th").arg(i).arg(i % 97),
                        QStringLiteral("contact%1@chat").arg(i), QStringLiteral("c%1@example.org").arg(i),
                        QStringLiteral(" notes with a \"quote\" and stra\u00dfe ")});
    return entries;
}

void BM_BookSave(benchmark::State &state)
{
    const int count = int(state.range(0));
    const QList<book::BookEntry> entries = sampleBook(count);
    QTemporaryDir dir;
    book::BookFile file(dir.filePath(book::BookFile::FileName));
    const long faultsBefore = minorFaults();
    for (auto _ : state) {
        if (!file.save(entries))
            state.SkipWithError("save failed");
    }
    countFaults(state, faultsBefore);
    state.counters["units"] = double(count);
}
BENCHMARK(BM_BookSave)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->MinTime(0.3);

void BM_BookLoad(benchmark::State &state)
{
    const int count = int(state.range(0));
    QTemporaryDir dir;
    book::BookFile file(dir.filePath(book::BookFile::FileName));
    file.save(sampleBook(count));
    warmUp([&] { benchmark::DoNotOptimize(file.load().entries.data()); });
    const long faultsBefore = minorFaults();
    for (auto _ : state) {
        book::BookReadResult result = file.load();
        if (!result.ok() || result.entries.size() != count)
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(result.entries.data());
    }
    countFaults(state, faultsBefore);
    state.counters["units"] = double(count);
}
BENCHMARK(BM_BookLoad)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(300000)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.3);

// A settings file with one caption of so many MiB, too long to read, as the bar reads it at
// start and writes it back at the end with one value changed.
void BM_SettingsTooLong(benchmark::State &state)
{
    // The refusal's warning, once a call, is not what is timed.
    const QtMessageHandler handler =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    const qsizetype mib = state.range(0);
    const QByteArray bytes = "[Other]\nTarget=Chat\n[Buttons]\nNumber=1\nCap0=" + QByteArray(mib << 20, 'x') +
                             "\nText0=t\n[Window]\nX=120\n";
    warmUp([&] { benchmark::DoNotOptimize(core::ini::Parse(bytes).size()); });
    const long faultsBefore = minorFaults();
    for (auto _ : state) {
        QStringList refused;
        core::ini::Map map = core::ini::Parse(bytes, nullptr, &refused);
        if (refused.size() != 1)
            state.SkipWithError("the caption was read");
        map.insert(QStringLiteral("Window/X"), QStringLiteral("300"));
        const QByteArray written =
            core::ini::Merge(bytes, map, QSet<QString>(refused.cbegin(), refused.cend()));
        benchmark::DoNotOptimize(written.size());
    }
    countFaults(state, faultsBefore);
    qInstallMessageHandler(handler);
    state.counters["units"] = double(mib);
}
BENCHMARK(BM_SettingsTooLong)->Arg(2)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->MinTime(0.3);

} // namespace

BENCHMARK_MAIN();
