/*
 * Times parsing and printing of JSON text by the selk functions against the kl classes, and closes
 * with one ratio for each of four kinds of work. Both sides use the same two inputs, a large array
 * of integers and a list of small requests, which are built once on first use and then shared. The
 * print benchmarks parse their input once before the timed loop, so only output is measured. main
 * registers the benchmarks under a side prefix plus a kind, runs them through a reporter and asks
 * it for the ratios by those same names.
 */
#include "bench/FastestRunReporter.h"
#include "runtime/services/JSONReader.h"
#include "runtime/services/JSONStreamWriter.h"
#include "selk/SelkJsonParser.h"
#include "selk/SelkJsonText.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A 1 MiB array of integers, and 10k small requests as a client sends them.
const std::string& integerArray()
{
    static const std::string text = [] {
        std::string t = "[";
        uint64_t value = 1;
        // Stopping 32 bytes early keeps the text below 1 MiB: the last round adds at most 20
        // digits and a comma, and the end adds two more characters.
        while (t.size() < (1u << 20) - 32) {
            t += std::to_string(value) + ",";
            // Unsigned arithmetic wraps modulo 2^64, so this yields a scattered but fixed
            // sequence, and each run parses the same text.
            value = value * 6364136223846793005ull + 1442695040888963407ull;
            // The low five bits choose a shift of 0 to 31, so that the numbers differ in length.
            value >>= (value & 31);
        }
        // The 0 follows the comma left by the last round, which could not stand before the
        // bracket.
        t += "0]";
        return t;
    }();
    return text;
}

const std::vector<std::string>& requests()
{
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> t;
        // The ids start at 2^32, so they do not fit in 32 bits. For i = 41 the request has id
        // 4294967337, instId 1 and address 2147484304.
        for (int i = 0; i < 10000; ++i)
            t.push_back("{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(4294967296ull + i) +
                        ",\"method\":\"memory_read\",\"params\":{\"instId\":" + std::to_string(i % 40) +
                        ",\"spaceId\":0,\"address\":" + std::to_string(0x80000000ull + 16 * i) +
                        ",\"byteWidth\":4,\"count\":4}}");
        return t;
    }();
    return texts;
}

void SelkParseArray(benchmark::State& state)
{
    for (auto _ : state) {
        // A new encoder for each pass, so its construction and the growth of its storage are part
        // of the time.
        selk::r0master::SelkU64JsonEncoder encoder;
        selk::r0master::parseJsonToU64Json(integerArray(), encoder);
        benchmark::DoNotOptimize(encoder.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * integerArray().size()));
}

void KlParseArray(benchmark::State& state)
{
    for (auto _ : state) {
        // The kl reader takes a stream, so copying the text into one is included in the time of
        // this side.
        std::istringstream in(integerArray());
        kl::JSONStreamReader reader(in);
        kl::JSONValue value;
        // A refused text marks the benchmark as failed, so that a quick refusal is not reported as
        // a quick parse.
        if (!reader.parse(value, false))
            state.SkipWithError("kl::JSONReader refused the text");
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * integerArray().size()));
}

void SelkParseRequests(benchmark::State& state)
{
    for (auto _ : state) {
        for (const std::string& text : requests()) {
            selk::r0master::SelkU64JsonEncoder encoder;
            selk::r0master::parseJsonToU64Json(text, encoder);
            benchmark::DoNotOptimize(encoder.data());
        }
    }
}

void KlParseRequests(benchmark::State& state)
{
    for (auto _ : state) {
        for (const std::string& text : requests()) {
            std::istringstream in(text);
            kl::JSONStreamReader reader(in);
            kl::JSONValue value;
            reader.parse(value, false);
            benchmark::DoNotOptimize(value);
        }
    }
}

// Returns the words by value, because the encoder that produced them ends with this function.
std::vector<uint64_t> selkWords(const std::string& text)
{
    selk::r0master::SelkU64JsonEncoder encoder;
    selk::r0master::parseJsonToU64Json(text, encoder);
    return encoder.words();
}

kl::JSONValue klValue(const std::string& text)
{
    std::istringstream in(text);
    kl::JSONStreamReader reader(in);
    kl::JSONValue value;
    reader.parse(value, false);
    return value;
}

void SelkPrintArray(benchmark::State& state)
{
    // Static because the library may call this function several times while it settles the
    // iteration count; the text is parsed only on the first call, ahead of the timed loop.
    static const std::vector<uint64_t> words = selkWords(integerArray());
    for (auto _ : state) {
        // A new stream for each pass keeps the output from piling up over the iterations.
        std::ostringstream out;
        selk::r0master::printU64JsonWords(0, words.data(), words.size(), out);
        benchmark::DoNotOptimize(out);
    }
}

void KlPrintArray(benchmark::State& state)
{
    static const kl::JSONValue value = klValue(integerArray());
    for (auto _ : state) {
        std::ostringstream out;
        kl::JSONStreamWriter(false, false).write(out, value);
        benchmark::DoNotOptimize(out);
    }
}

void SelkPrintRequests(benchmark::State& state)
{
    // Holds the 10000 parsed requests, so the loop below prints them all into one stream per pass
    // without parsing again.
    static const std::vector<std::vector<uint64_t>> messages = [] {
        std::vector<std::vector<uint64_t>> all;
        for (const std::string& text : requests())
            all.push_back(selkWords(text));
        return all;
    }();
    for (auto _ : state) {
        std::ostringstream out;
        for (const std::vector<uint64_t>& words : messages)
            selk::r0master::printU64JsonWords(0, words.data(), words.size(), out);
        benchmark::DoNotOptimize(out);
    }
}

void KlPrintRequests(benchmark::State& state)
{
    static const std::vector<kl::JSONValue> values = [] {
        std::vector<kl::JSONValue> all;
        for (const std::string& text : requests())
            all.push_back(klValue(text));
        return all;
    }();
    for (auto _ : state) {
        std::ostringstream out;
        kl::JSONStreamWriter writer(false, false);
        for (const kl::JSONValue& value : values)
            writer.write(out, value);
        benchmark::DoNotOptimize(out);
    }
}

} // namespace

int main(int argc, char** argv)
{
    // The names have to be "Selk" or "Kl" followed by a kind from the list at the end of main, or
    // the ratio for that kind is not found.
    benchmark::RegisterBenchmark("SelkParseArray", SelkParseArray)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("KlParseArray", KlParseArray)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("SelkParseRequests", SelkParseRequests)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("KlParseRequests", KlParseRequests)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("SelkPrintArray", SelkPrintArray)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("KlPrintArray", KlPrintArray)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("SelkPrintRequests", SelkPrintRequests)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("KlPrintRequests", KlPrintRequests)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    FastestRunReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nparseJsonToU64Json and format-0 printing / kl::JSONReader and kl::JSONStreamWriter on the same "
                "texts (target <= 1.0x):\n");
    for (const char* kind : {"ParseArray", "ParseRequests", "PrintArray", "PrintRequests"}) {
        double ratio = 0;
        // When no ratio is available, for example because a filter left out one side, the line for
        // that kind is not printed.
        if (reporter.ratio(std::string("Selk") + kind, std::string("Kl") + kind, ratio))
            std::printf("  %s: %.2fx\n", kind, ratio);
    }
    benchmark::Shutdown();
    return 0;
}
