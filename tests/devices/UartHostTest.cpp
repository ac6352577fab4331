// The UART's host side: output and input files, the prompt wait, the shutdown tag, the line buffer and
// its trace, and the checkpoint stream as Python's json module reads it.
#include "tests/devices/UartBench.h"
#include "tests/support/ChildProcess.h"

#include "Framework/Runtime/SCXStreamInterface.h"
#include "trace/ComponentTrace.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace uartbench;

// Gives each test a directory of its own for the files and FIFOs it makes, removed with all its
// contents afterwards.
class UartHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the six X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char path[] = "/tmp/uart_host_XXXXXX";
        ASSERT_NE(mkdtemp(path), nullptr);
        dir_ = path;
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

    std::string file(const std::string& name) const { return dir_ + "/" + name; }
    void writeFile(const std::string& name, const std::string& text) const
    {
        std::ofstream(file(name), std::ios::binary) << text;
    }
    // Turns on the FIFOs, transmitter and receiver. 0x70 differs by one bit from the 0x60 that
    // other tests use for FIFOs off, and 0x301 adds the transmit bit to the 0x201 that only
    // receives.
    static void enable(UartRig& rig)
    {
        rig.write(LCR_H, 0x70);
        rig.write(CR, 0x301);
    }

    // The text as an input the UART opens by path: a regular file, a FIFO or a pipe (through /proc). The
    // FIFO's and the pipe's writing ends stay open until closeWriters, which the test calls once the
    // UART has opened its input, so that the reader sees the whole text and then the end.
    enum class Source { File, Fifo, Pipe };
    static const char* sourceName(Source source)
    {
        return source == Source::File ? "file" : source == Source::Fifo ? "FIFO" : "pipe";
    }
    std::string input(Source source, const std::string& text)
    {
        if (source == Source::File) {
            writeFile("in.txt", text);
            return file("in.txt");
        }
        int writer = -1;
        std::string path;
        if (source == Source::Fifo) {
            // A loop may ask for the same path again, and mkfifo fails when the name exists, so an
            // earlier FIFO is unlinked first.
            path = file("in.fifo");
            ::unlink(path.c_str());
            EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
            // On Linux, opening a FIFO for both reading and writing returns at once, where opening
            // it only for writing would wait for a reader. It also lets the text be written below
            // before the UART has opened the other end.
            writer = ::open(path.c_str(), O_RDWR);
        } else {
            int ends[2];
            EXPECT_EQ(::pipe(ends), 0);
            writer = ends[1];
            ends_.push_back(ends[0]);
            // Opening this path gives the UART its own descriptor for the pipe's reading end. The
            // test's descriptor must stay open until then, or the path would lead nowhere.
            path = "/proc/self/fd/" + std::to_string(ends[0]);
        }
        EXPECT_GE(writer, 0);
        // Nobody is reading yet, so the whole text has to fit in the kernel's pipe buffer; the
        // texts used here are at most some hundred bytes.
        EXPECT_EQ(::write(writer, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        // The writing end goes in last, after the pipe's reading end, so ends_.back() is the
        // writer for both kinds. A test that writes more text later relies on this.
        ends_.push_back(writer);
        return path;
    }
    void closeWriters()
    {
        // Closes the pipe's reading end as well as the writers. If the UART had not opened its
        // input by now, unread text would be lost with the last descriptor.
        for (int end : ends_)
            ::close(end);
        ends_.clear();
    }

    std::string dir_;
    std::vector<int> ends_;
    static constexpr Source kSources[] = {Source::File, Source::Fifo, Source::Pipe};
};

TEST_F(UartHostTest, OutputFileHoldsEveryTransmittedCharacterWithNulSpelledOut)
{
    const std::string out = file("out.bin");
    {
        UartRig rig(params({{"out_file", out.c_str()}}));
        enable(rig);
        // The length is given because the text contains a NUL, which would otherwise end it after
        // two characters.
        rig.send(std::string("ab\0c\n\xff", 6));
        // The terminal receives the plain zero; it is just the output file that gets the five
        // characters <NUL> in its place.
        EXPECT_EQ(rig.terminal.transmitLog, (std::vector<uint16_t>{'a', 'b', 0, 'c', '\n', 0xFF}));
        rig.control.terminate();
    }
    // Ten characters: two letters, the five of <NUL>, then c, the line end and 0xFF. The
    // comparison runs after the rig is gone, since output is not set to be unbuffered here.
    writeFile("expected.bin", std::string("ab<NUL>c\n\xff", 10));
    const auto cmp = testsupport::runProgram("/usr/bin/env", {"cmp", out, file("expected.bin")});
    EXPECT_TRUE(cmp.exited && cmp.exitStatus == 0) << cmp.out << cmp.err;
}

TEST_F(UartHostTest, AHyphenAloneSendsTheOutputToStandardOutput)
{
    UartRig rig(params({{"out_file", "-"}, {"unbuffered_output", "true"}}));
    enable(rig);
    // Capturing replaces standard output for the length of the send. Unbuffered output matters, as
    // text kept in a buffer would miss the capture.
    testing::internal::CaptureStdout();
    rig.send(std::string("to\0out", 6));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "to<NUL>out");
    rig.control.terminate();
    std::fflush(stdout);
}

TEST_F(UartHostTest, AnOutputPathStartingWithAHyphenNamesAFile)
{
    const std::string out = file("-x");
    // The file is read back while the UART still has it open, which is why the output must not be
    // buffered.
    UartRig rig(params({{"out_file", out.c_str()}, {"unbuffered_output", "true"}}));
    enable(rig);
    rig.send("ok");
    std::ifstream in(out, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "ok");
}

// The UART's messages, "<level> <text>": a driver on "$control" in the rig's driver's place.
struct Messages {
    explicit Messages(UartRig& rig)
    {
        kl::bindMemberBehaviour<&Messages::message>(port.message, this);
        // The port on the UART's side has to be freed before another driver can take it. From here
        // on init and reset must be called through this struct's port, not through rig.control.
        static_cast<kl::Port&>(rig.control).disconnect(rig.uart.findPort("$control"));
        EXPECT_TRUE(port.connect(rig.uart.findPort("$control")));
    }
    void message(const std::string& text, int level) { seen.push_back(std::to_string(level) + " " + text); }
    kl::KLControlProtocol port;
    std::vector<std::string> seen;
};

TEST_F(UartHostTest, FilesThatCannotBeOpenedAreReportedAndSkipped)
{
    const std::string noDir = file("missing/dir/out");
    const std::string noFile = file("missing.txt");
    // The last argument keeps the rig from starting the UART by itself, so the recorder is in
    // place before the reset that tries to open the files.
    UartRig rig(params({{"out_file", noDir.c_str()}, {"in_file", noFile.c_str()}}), nullptr, false);
    Messages messages(rig);
    messages.port.init();
    messages.port.reset(0);
    EXPECT_EQ(messages.seen,
              (std::vector<std::string>{"-1 uart_0: could not open output file <" + noDir + "> for writing\n",
                                        "-1 uart_0: could not open input file <" + noFile + "> for reading\n"}));
    // The UART goes on without either file and the terminal still gets its characters.
    enable(rig);
    rig.send("x");
    EXPECT_EQ(rig.terminal.transmitted(), "x");
}

// A FIFO is opened and read without waiting: with no writer yet, or a writer that writes nothing, the
// UART has no character, and what the writer writes arrives as it is written.
TEST_F(UartHostTest, AFifoInputNeverWaitsForItsWriter)
{
    const std::string path = file("in.fifo");
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    UartRig rig(params({{"in_file", path.c_str()}}));
    enable(rig);
    EXPECT_EQ(rig.receiveAll(), "");
    // A non-blocking open for writing fails if no one has the FIFO open for reading, so its
    // success also shows that the UART holds its end.
    const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    EXPECT_EQ(rig.receiveAll(), "");
    ASSERT_EQ(::write(writer, "one\n", 4), 4);
    EXPECT_EQ(rig.receiveAll(), "one\n");
    // Having no data at the moment must not be taken for the end of the input: the next line still
    // has to arrive.
    EXPECT_EQ(rig.receiveAll(), "");
    ASSERT_EQ(::write(writer, "two\n", 4), 4);
    EXPECT_EQ(rig.receiveAll(), "two\n");
    ::close(writer);
    EXPECT_EQ(rig.receiveAll(), "");
}

TEST_F(UartHostTest, ADirectoryAsInputIsReported)
{
    // Linux lets a directory be opened for reading and fails only at the read, so a successful
    // open is not enough to accept an input.
    UartRig rig(params({{"in_file", dir_.c_str()}}), nullptr, false);
    Messages messages(rig);
    messages.port.init();
    messages.port.reset(0);
    EXPECT_EQ(messages.seen,
              (std::vector<std::string>{"-1 uart_0: could not open input file <" + dir_ + "> for reading\n"}));
    enable(rig);
    EXPECT_EQ(rig.receiveAll(), "");
}

TEST_F(UartHostTest, InputFileWaitsForThePromptBeforeTheNextLine)
{
    // A FIFO and a pipe cannot seek: the line looked at for the command stays with the reader.
    for (Source source : kSources) {
        SCOPED_TRACE(sourceName(source));
        // The prompt is the rest of the command line including its last space, "login: ", and all
        // seven characters have to be seen.
        const std::string in = input(source, "hello\n##WaitForPrompt login: \nls\n");
        UartRig rig(params({{"in_file", in.c_str()}}));
        // The constructor of the rig has opened the input by now, so the writers can go and the
        // reader will find the end after the text.
        closeWriters();
        enable(rig);
        rig.terminal.script("T");
        EXPECT_EQ(rig.receiveAll(), "hello\n");
        // Waiting: the file stays the source, so the terminal is not asked either.
        EXPECT_EQ(rig.terminal.receive.size(), 1u);
        // Six of the seven characters match and the wait goes on. The space sent separately
        // completes the prompt, so the match position is kept from one transmission to the next.
        rig.send("login:");
        EXPECT_EQ(rig.receiveAll(), "");
        rig.send(" ");
        // Once the file is exhausted the terminal is the source again.
        EXPECT_EQ(rig.receiveAll(), "ls\nT");
        EXPECT_EQ(rig.uart.hostIO().prompt(), "login: ");
    }
}

// A FIFO or pipe may hand a command line over in pieces: the reader waits for the rest of a line
// that can still become a command, wherever the writer split it.
TEST_F(UartHostTest, ACommandLineWrittenInTwoPiecesStillWaitsForThePrompt)
{
    const std::string command = "##WaitForPrompt login: \r\n";
    for (Source source : {Source::Fifo, Source::Pipe}) {
        // The command has 25 characters, giving 24 places to split it, among them between the two
        // # signs, inside the prompt and between CR and LF.
        for (size_t split = 1; split < command.size(); ++split) {
            SCOPED_TRACE(std::string(sourceName(source)) + ": " + command.substr(0, split));
            const std::string in = input(source, "hello\n" + command.substr(0, split));
            const int writer = ends_.back();
            UartRig rig(params({{"in_file", in.c_str()}}));
            enable(rig);
            EXPECT_EQ(rig.receiveAll(), "hello\n");
            const std::string rest = command.substr(split) + "ls\n";
            ASSERT_EQ(::write(writer, rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
            // With the line complete it is recognised as a command: the reader now waits for the
            // prompt instead of passing on the line, and ls stays behind it.
            EXPECT_EQ(rig.receiveAll(), "");
            rig.send("login: ");
            EXPECT_EQ(rig.receiveAll(), "ls\n");
            // Closed in each round, since the next one makes a new FIFO or pipe.
            closeWriters();
        }
    }
}

// Only a line that can still become a command waits for its end; one whose writer has gone is text.
TEST_F(UartHostTest, APartLineThatCannotBeACommandIsDeliveredAtOnce)
{
    struct Case {
        const char* text;
        const char* whileOpen;
        const char* afterClose;
    };
    // While the writer is there, text is held back as long as more characters could make it a
    // command. "##Wait here" stops qualifying at the space after Wait and is delivered, whereas
    // "## WaitFor" still qualifies, as a space may follow the escape. A command ending in CR may
    // yet get its LF. Once the writer has gone, what was held back comes out as text.
    const Case cases[] = {
        {"ab", "ab", ""},
        {"#x", "#x", ""},
        {"##Wait here", "##Wait here", ""},
        {"## WaitForX", "## WaitForX", ""},
        {"##", "", "##"},
        {"## WaitFor", "", "## WaitFor"},
        {"##WaitForPrompt", "", "##WaitForPrompt"},
        {"##WaitForPrompt $\r", "", "##WaitForPrompt $\r"},
    };
    for (Source source : {Source::Fifo, Source::Pipe}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(sourceName(source)) + ": " + c.text);
            const std::string in = input(source, c.text);
            UartRig rig(params({{"in_file", in.c_str()}}));
            enable(rig);
            EXPECT_EQ(rig.receiveAll(), c.whileOpen);
            closeWriters();
            EXPECT_EQ(rig.receiveAll(), c.afterClose);
        }
    }
}

TEST_F(UartHostTest, LinesThatAreNotCommandsReachTheTargetUnchanged)
{
    struct Case {
        const char* escape;
        const char* file;
        const char* delivered;
    };
    // Has to live as long as the table, which keeps only the pointers from c_str().
    const std::string longLine(600, 'L');
    // The cases that deliver nothing are real commands: with an empty escape a line may start with
    // WaitForPrompt itself, and %% is a different escape. A command without its LF at the end of
    // the input is text, and a CR inside a line does not end it, as in "one\rtwo".
    const Case cases[] = {
        {"##", "##Wait here\r\nnext", "##Wait here\r\nnext"},
        {"##", "a\r\n##WaitForPrompt", "a\r\n##WaitForPrompt"},
        {"", "WaitForPrompt $ \nnot yet", ""},
        {"%%", "%% WaitForPrompt >\nx", ""},
        {"##", "\n\nab", "\n\nab"},
        {"##", "one\rtwo\r\n", "one\rtwo\r\n"},
        {"##", "##WaitForPrompt $\r", "##WaitForPrompt $\r"},
        {"##", longLine.c_str(), longLine.c_str()},
    };
    for (Source source : kSources) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(sourceName(source)) + ": " + c.file);
            const std::string in = input(source, c.file);
            UartRig rig(params({{"in_file", in.c_str()}, {"in_file_escape_sequence", c.escape}}));
            // Closed before anything is read, so an unfinished last line meets the end of the
            // input rather than a wait for more.
            closeWriters();
            enable(rig);
            EXPECT_EQ(rig.receiveAll(), c.delivered);
        }
    }
}

TEST_F(UartHostTest, PromptsLongerThan255CharactersAreRecognised)
{
    // 400 characters need a match position of more than eight bits, as a one-byte index would wrap
    // round after 255.
    const std::string prompt(400, 'p');
    writeFile("in.txt", "##WaitForPrompt " + prompt + "\nok\n");
    const std::string in = file("in.txt");
    UartRig rig(params({{"in_file", in.c_str()}}));
    enable(rig);
    EXPECT_EQ(rig.receiveAll(), "");
    rig.send(prompt);
    EXPECT_EQ(rig.receiveAll(), "ok\n");
}

TEST_F(UartHostTest, ShutdownTagMatching)
{
    struct Case {
        const char* tag;
        const char* eot;
        std::string output;
        int requests;
    };
    // A character that breaks off a match, or follows a completed one, is not tried as a new
    // start. In "aab" the second a resets the match and b then finds nothing; "abab" counts once,
    // and "ababab" reaches two with its third pair. An empty tag never matches. With both a tag
    // and the end-of-transmission option set, the text ending in 0x04 gives one request, not two.
    const Case cases[] = {
        {"ab", "false", "aab", 0},    {"ab", "false", "xaby", 1},   {"ab", "false", "abab", 1},
        {"ab", "false", "ababab", 2}, {"", "false", "anything", 0}, {"ab", "true", "ab\x04", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        UartRig rig(params({{"shutdown_tag", c.tag}, {"shutdown_on_eot", c.eot}}));
        enable(rig);
        rig.send(c.output);
        EXPECT_EQ(rig.probe.requests, c.requests);
    }
}

TEST_F(UartHostTest, ANewShutdownTagWrittenWhileRunningReplacesTheOldOne)
{
    UartRig rig(params({{"shutdown_on_eot", "true"}}));
    enable(rig);
    const uint32_t id = gen::param::shutdown_tag.id;
    // Writing the tag also ends the effect of shutdown_on_eot: the 0x04 sent next requests
    // nothing, and only END does.
    ASSERT_EQ(rig.uart.parameter_write_string_func(id, "END"), eslapi::VEXI_STATUS_OK);
    rig.send("\x04 ");
    EXPECT_EQ(rig.probe.requests, 0);
    rig.send("END");
    EXPECT_EQ(rig.probe.requests, 1);
}

TEST_F(UartHostTest, LineBufferTraceTruncatesAt256AndHandsDc4CommandsOver)
{
    UartRig rig;
    TraceRecorder lines(rig.uart.trace().lineBufferedOutSource);
    std::vector<std::string> commands;
    rig.uart.setCommandHandler([&commands](const std::string& text) { commands.push_back(text); });
    enable(rig);
    std::string text;
    // 300 characters exceed the 256 that one line of the trace holds, so the entry is cut there
    // and three dots are added.
    for (int i = 0; i < 300; ++i)
        text.push_back(static_cast<char>('A' + i % 26));
    // The second line end finds an empty buffer and adds no entry, which is why two texts are
    // expected in all.
    rig.send(text + "\n\n");
    // DC4 ends the buffered line as LF does, and hands the same text to the command handler. The
    // long line that ended in LF is traced but never handed over, and the tab is kept as it is.
    rig.send("a\tb\x14");
    ASSERT_EQ(lines.texts.size(), 2u);
    EXPECT_EQ(lines.texts[0], text.substr(0, 256) + "...");
    EXPECT_EQ(lines.texts[1], "a\tb");
    EXPECT_EQ(commands, (std::vector<std::string>{"a\tb"}));
    // Switched off at run time, DC4 only flushes the buffer.
    const uint64_t off = 0;
    ASSERT_EQ(rig.uart.parameter_write_func(gen::param::enable_dc4.id, &off), eslapi::VEXI_STATUS_OK);
    rig.send("help\x14");
    EXPECT_EQ(lines.texts.size(), 3u);
    EXPECT_EQ(commands.size(), 1u);
}

TEST_F(UartHostTest, CharacterTraceCarriesTicksCharacterAndOverflow)
{
    UartRig rig;
    TraceRecorder in(rig.uart.trace().characterInSource);
    enable(rig);
    rig.write(CR, 0x301);
    rig.write(LCR_H, 0x60); // FIFOs off: one word
    rig.terminal.script("xy");
    // Nothing reads DR, so x stays in the single word. Each register access lets the UART take in
    // another character, and y then arrives while the word is occupied, which its event reports as
    // an overflow.
    rig.read(FR);
    rig.send("..");
    ASSERT_EQ(in.events.size(), 2u);
    EXPECT_EQ(in.events[0]["char"], uint64_t('x'));
    EXPECT_EQ(in.events[0]["fifo_overflow"], 0u);
    EXPECT_EQ(in.events[1]["char"], uint64_t('y'));
    EXPECT_EQ(in.events[1]["fifo_overflow"], 1u);
}

// Saves one UART to files in the test's directory and restores another from them. Python looks at
// the file in between, or changes it, so the tests pin down the stored format as well as the round
// trip.
class UartCheckpointTest : public UartHostTest {
protected:
    bool save(Uart& uart)
    {
        // save and restore each open a store of their own, so a restored value can only have come
        // through the files.
        scx::SCXStreamInterface store(dir_, "board.uart");
        return uart.checkpoint()->save(&store);
    }
    bool restore(Uart& uart)
    {
        scx::SCXStreamInterface store(dir_, "board.uart");
        return uart.checkpoint()->restore(&store);
    }
    std::string root() const { return dir_ + "/board.uart-root"; }
    std::string python(const std::string& script)
    {
        // After -c the first argument a script sees as sys.argv[1] is the path of the stream. A
        // script that raises exits with a non-zero status and fails the test with its error text.
        const auto run = testsupport::runProgram("/usr/bin/env", {"python3", "-c", script, root()});
        EXPECT_TRUE(run.exited && run.exitStatus == 0) << run.err;
        return run.out;
    }
};

TEST_F(UartCheckpointTest, StreamRootAsJsonAndRestoredFifoWords)
{
    {
        UartRig rig;
        rig.write(LCR_H, 0x70);
        rig.write(CR, 0x201); // receive on, transmit off
        rig.terminal.script("xyz");
        rig.send("qr!"); // each write is a step that takes one of x, y, z; the three stay queued
        ASSERT_TRUE(save(rig.uart));
    }
    const std::string script = R"(
import json, sys
with open(sys.argv[1]) as f:
    root = json.load(f)
print(sorted(root['registers'].keys()))
print(sorted(root['internal'].keys()))
print(sorted(root['trace'].keys()))
i = root['internal']
print(i['tx_enabled'], i['rx_enabled'], i['in'], i['out'], root['registers']['cr'], root['trace']['line_buffer'])
)";
    EXPECT_EQ(python(script),
              "['cr', 'fbrd', 'fr', 'ibrd', 'ifls', 'irq', 'irq_mask', 'lcr_h', 'rsr']\n"
              "['enabled', 'fifo_enabled', 'fifo_overrun', 'in', 'last_dr', 'out', 'overrun', 'rts', 'rx_enabled', "
              "'rx_intlevel', 'stop_bits', 'timer', 'tx_enabled', 'tx_intlevel', 'word_len']\n"
              "['line_buffer', 'tag_index', 'ticks']\n"
              "1 0 [120, 121, 122] [113, 114, 33] 513 qr!\n");

    UartRig fresh;
    ASSERT_TRUE(restore(fresh.uart));
    // The other bits of CR are masked out of the comparison.
    EXPECT_EQ(fresh.read(CR) & 0x3FF, 0x201u);
    EXPECT_EQ(fresh.read(DR), uint32_t('x'));
    EXPECT_EQ(fresh.read(DR), uint32_t('y'));
    EXPECT_EQ(fresh.read(DR), uint32_t('z'));
    EXPECT_NE(fresh.read(FR) & Uart::kReceiveEmpty, 0u);
    // With the transmitter switched on, the restored output words can leave. receiveAll is called
    // for its steps, which give the UART the chance to send them.
    fresh.write(CR, 0x301);
    fresh.receiveAll();
    EXPECT_EQ(fresh.terminal.transmitted(), "qr!");
}

TEST_F(UartCheckpointTest, ARestoredUartReadsItsInputOnWhereTheSavedOneStood)
{
    struct Case {
        const char* what;
        const char* text;
        int readsBefore; // data reads before the save; -1 reads until nothing more comes
        const char* before;
        const char* stream; // the "input" object as json.dumps prints it
        const char* prompt; // awaited after the restore: nothing comes until it is sent
        const char* after;
    };
    const Case cases[] = {
        {"in a line", "abcdef\nghi\n", 4, "abc", R"({"line_state": 0, "position": 4, "prompt": "", "prompt_index": 0})",
         "", "def\nghi\n"},
        {"waiting for a prompt", "one\n##WaitForPrompt > \ntwo\n", -1, "one\n",
         R"({"line_state": 2, "position": 23, "prompt": "> ", "prompt_index": 0})", "> ", "two\n"},
        {"at a line's start", "one\ntwo\n", -1, "one\ntwo\n",
         R"({"line_state": 1, "position": 8, "prompt": "", "prompt_index": 0})", "", ""},
    };
    const std::string script = R"(
import json, sys
with open(sys.argv[1]) as f:
    print(json.dumps(json.load(f)['input'], sort_keys=True))
)";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string in = input(Source::File, c.text);
        {
            UartRig rig(params({{"in_file", in.c_str()}}));
            enable(rig);
            std::string before;
            if (c.readsBefore < 0) {
                before = rig.receiveAll();
            } else {
                // The first read finds the FIFO empty; each read's step takes the next character in.
                for (int i = 0; i < c.readsBefore; ++i)
                    before += static_cast<char>(rig.read(DR));
                // Drops the character from that first, empty read, which is no part of the file.
                before.erase(0, 1);
            }
            EXPECT_EQ(before, c.before);
            ASSERT_TRUE(save(rig.uart));
        }
        EXPECT_EQ(python(script), std::string(c.stream) + "\n");
        // A new run opens the file afresh at its reset; the restore puts the reader back.
        UartRig fresh(params({{"in_file", in.c_str()}}));
        ASSERT_TRUE(restore(fresh.uart));
        // The restored reader must still be waiting, so nothing may come before the prompt is
        // sent.
        if (*c.prompt != '\0') {
            EXPECT_EQ(fresh.receiveAll(), "");
            fresh.send(c.prompt);
        }
        EXPECT_EQ(fresh.receiveAll(), c.after);
    }
}

// A save 300 characters into a 400-character prompt keeps the whole position: after the restore the
// last 100 characters end the wait. A stored position past the prompt's end is refused with its reason,
// and the fresh UART keeps its own reader.
TEST_F(UartCheckpointTest, APositionPast255IntoALongPromptSurvivesTheCheckpoint)
{
    const std::string prompt(400, 'p');
    const std::string in = input(Source::File, "##WaitForPrompt " + prompt + "\nok\n");
    {
        UartRig rig(params({{"in_file", in.c_str()}}));
        enable(rig);
        EXPECT_EQ(rig.receiveAll(), "");
        // The saved index of 300 would become 44 if it were stored in a single byte.
        rig.send(prompt.substr(0, 300));
        ASSERT_TRUE(save(rig.uart));
    }
    EXPECT_EQ(python("import json, sys\ni = json.load(open(sys.argv[1]))['input']\n"
                     "print(i['line_state'], i['prompt_index'], len(i['prompt']))"),
              "2 300 400\n");
    // Kept so that each case below starts from an undamaged stream and changes one value in it.
    std::stringstream good;
    good << std::ifstream(root()).rdbuf();
    {
        UartRig fresh(params({{"in_file", in.c_str()}}));
        ASSERT_TRUE(restore(fresh.uart));
        EXPECT_EQ(fresh.receiveAll(), "");
        // 300 + 99 = 399 characters, one short of the prompt, so the wait has to hold until the
        // last p.
        fresh.send(prompt.substr(300, 99));
        EXPECT_EQ(fresh.receiveAll(), "");
        fresh.send("p");
        EXPECT_EQ(fresh.receiveAll(), "ok\n");
    }

    struct Case {
        uint32_t index;
        bool taken;
    };
    // An index equal to the prompt's length is the largest that is taken; 401 is the first one
    // beyond it.
    for (const Case& c : {Case{400, true}, Case{401, false}, Case{100000, false}}) {
        SCOPED_TRACE(c.index);
        std::ofstream(root(), std::ios::trunc) << good.str();
        python("import json, sys\nroot = json.load(open(sys.argv[1]))\nroot['input']['prompt_index'] = " +
               std::to_string(c.index) + "\njson.dump(root, open(sys.argv[1], 'w'))\n");
        // Configured first, so that it has the debug object the checkpoint reports through.
        UartRig fresh(params({{"in_file", in.c_str()}}), nullptr, false);
        fresh.control.configure(params({{"in_file", in.c_str()}}));
        fresh.control.init();
        fresh.control.reset(0);
        auto* trace = static_cast<kl::ComponentTrace*>(fresh.uart.checkpoint()->ObtainInterface(
            kl::ComponentTrace::IFNAME(), kl::ComponentTrace::IFREVISION(), nullptr));
        ASSERT_NE(trace, nullptr);
        auto* source = static_cast<kl::EventSourceBase*>(trace->GetTraceSource("CHECKPOINT_MESSAGE"));
        ASSERT_NE(source, nullptr);
        // Attached before the restore, because the reason for a refusal is reported while the
        // restore runs.
        TraceRecorder messages(*source);
        EXPECT_EQ(restore(fresh.uart), c.taken);
        if (c.taken) {
            EXPECT_TRUE(messages.texts.empty());
            continue;
        }
        EXPECT_EQ(messages.texts, (std::vector<std::string>{"Error: \"prompt_index\" out of range: " +
                                                            std::to_string(c.index) +
                                                            " is beyond the 400 characters of \"prompt\""}));
        // The refused stream said the reader was waiting for a prompt. Finding it at a line's
        // start with an empty prompt shows that nothing was carried over.
        EXPECT_EQ(fresh.uart.hostIO().lineState(), dev::UartHostIO::LineStart);
        EXPECT_EQ(fresh.uart.hostIO().prompt(), "");
    }
}

TEST_F(UartCheckpointTest, APipeCannotBeRestoredAndSaysSoOnce)
{
    const std::string pipe = input(Source::Pipe, "abc\n");
    {
        UartRig rig(params({{"in_file", pipe.c_str()}}));
        closeWriters();
        enable(rig);
        EXPECT_EQ(rig.receiveAll(), "abc\n");
        ASSERT_TRUE(save(rig.uart));
    }
    // A pipe cannot tell its position, and -1 is stored to say so.
    EXPECT_EQ(python("import json, sys\nprint(json.load(open(sys.argv[1]))['input']['position'])"), "-1\n");
    // The file can seek, but the stored -1 gives it nowhere to go. The restore still succeeds,
    // with a message of level 0, and the reader carries on from the file's start.
    const std::string in = input(Source::File, "xyz\n");
    UartRig fresh(params({{"in_file", in.c_str()}}), nullptr, false);
    Messages messages(fresh);
    messages.port.init();
    messages.port.reset(0);
    ASSERT_TRUE(restore(fresh.uart));
    EXPECT_EQ(messages.seen, (std::vector<std::string>{"0 uart_0: the read position of input file <" + in +
                                                       "> cannot be restored: reading goes on from where it is\n"}));
    EXPECT_EQ(fresh.receiveAll(), "xyz\n");
    // Counted again after reading to the end, so that a message repeated with each read would
    // show.
    EXPECT_EQ(messages.seen.size(), 1u);
}

TEST_F(UartCheckpointTest, AnInputLineStateOutOfRangeIsNotTaken)
{
    const std::string in = input(Source::File, "one\ntwo\n");
    {
        UartRig rig(params({{"in_file", in.c_str()}}));
        enable(rig);
        EXPECT_EQ(rig.receiveAll(), "one\ntwo\n");
        ASSERT_TRUE(save(rig.uart));
    }
    // The states are 0, 1 and 2, so 3 is the first value out of range.
    python(R"(
import json, sys
with open(sys.argv[1]) as f:
    root = json.load(f)
root['input']['line_state'] = 3
with open(sys.argv[1], 'w') as f:
    json.dump(root, f)
)");
    // The whole restore fails and nothing of it is taken: the reader keeps its own state and reads the
    // file from its start.
    UartRig fresh(params({{"in_file", in.c_str()}}));
    EXPECT_FALSE(restore(fresh.uart));
    EXPECT_EQ(fresh.uart.hostIO().lineState(), dev::UartHostIO::LineStart);
    enable(fresh);
    EXPECT_EQ(fresh.receiveAll(), "one\ntwo\n");
}

// A checkpoint saved before the reader's position was kept has no "input": the rest restores and the
// reader stays where a fresh run's is. The longest texts the UART can hold restore too.
TEST_F(UartCheckpointTest, ACheckpointWithoutInputRestoresWithTheReaderAtItsStart)
{
    const std::string in = input(Source::File, "one\ntwo\n");
    {
        UartRig rig(params({{"in_file", in.c_str()}}));
        rig.write(LCR_H, 0x70);
        // A value unlike a fresh UART's, used below to show that the registers were restored even
        // where the input was not.
        rig.write(IBRD, 7);
        rig.write(CR, 0x301);
        // Reads to the end before saving, so that a restored position would show: with it, the
        // fresh UART would have nothing left to read.
        EXPECT_EQ(rig.receiveAll(), "one\ntwo\n");
        ASSERT_TRUE(save(rig.uart));
    }
    std::stringstream good;
    good << std::ifstream(root()).rdbuf();
    // The second edit sets the longest texts that are accepted: 256 characters with three dots for
    // the line buffer, and 498 for the prompt. It also puts the reader at position 0, at a line's
    // start, so both edits lead to the whole file being read.
    const char* const edits[] = {
        "del root['input']",
        "root['trace']['line_buffer'] = 'x' * 256 + '...'\nroot['input']['prompt'] = 'p' * 498\n"
        "root['input']['position'] = 0\nroot['input']['line_state'] = 1",
    };
    for (const char* edit : edits) {
        SCOPED_TRACE(edit);
        std::ofstream(root(), std::ios::trunc) << good.str();
        python(std::string("import json, sys\nroot = json.load(open(sys.argv[1]))\n") + edit +
               "\njson.dump(root, open(sys.argv[1], 'w'))\n");
        UartRig fresh(params({{"in_file", in.c_str()}}));
        ASSERT_TRUE(restore(fresh.uart));
        EXPECT_EQ(fresh.read(IBRD), 7u);
        EXPECT_EQ(fresh.receiveAll(), "one\ntwo\n");
    }
}

// The divider keeps no checkpoint state: a run restored in a new process, where the guest has not yet
// programmed the divisor, still times characters at the saved baud rate.
TEST_F(UartCheckpointTest, ARestoredUartTimesCharactersAtTheSavedBaudRate)
{
    devbench::ClockBench clock(14745600);
    // The clock is connected before init and reset. An ASSERT in this function leaves only the
    // function itself, so the test would go on after a failure here.
    const auto start = [&clock](UartRig& rig) {
        ASSERT_TRUE(clock.clkOut().connect(rig.uart.findPort("clk_in_ref")));
        rig.control.init();
        rig.control.reset(0);
        rig.terminal.clock = [&clock] { return clock.ticks(); };
    };
    // One bit is 14745600 / 38400 = 384 input ticks; a character is 10 bits.
    constexpr uint64_t kCharacter = 3840;
    uint64_t savedTicks = 0;
    {
        // The UART is enabled by a parameter here. The fresh one below is not, and gets that state
        // from the stream.
        UartRig rig(params({{"uart_enable", "true"}, {"untimed_fifos", "false"}}), clock.context(), false);
        start(rig);
        rig.write(LCR_H, 0x70);
        // Three and a half character times: three ticks are counted, and the save falls in the
        // middle of the fourth.
        clock.advanceTicks(3 * kCharacter + kCharacter / 2);
        savedTicks = rig.uart.ticks();
        EXPECT_EQ(savedTicks, 3u);
        ASSERT_TRUE(save(rig.uart));
    }
    // The timer holds what is left of the running character: 5 of its 10 bits, or 1920 input
    // ticks.
    EXPECT_EQ(python("import json, sys\nprint(json.load(open(sys.argv[1]))['internal']['timer'])"), "5\n");

    UartRig fresh(params({{"untimed_fifos", "false"}}), clock.context(), false);
    start(fresh);
    ASSERT_TRUE(restore(fresh.uart));
    const uint64_t restoredAt = clock.ticks();
    fresh.send("ab");
    // Ticks fall 1920, 5760 and 9600 input ticks after the restore. The next would come at 13440,
    // beyond the 11520 waited here, so the count rises by exactly three.
    clock.advanceTicks(3 * kCharacter);
    // The half period left at the save ends first, then one character a period.
    ASSERT_EQ(fresh.terminal.transmitTimes.size(), 2u);
    EXPECT_NEAR(double(fresh.terminal.transmitTimes[0] - restoredAt), double(kCharacter / 2), 1.0);
    EXPECT_NEAR(double(fresh.terminal.transmitTimes[1] - restoredAt), double(kCharacter / 2 + kCharacter), 1.0);
    EXPECT_EQ(fresh.uart.ticks(), savedTicks + 3);
}

TEST_F(UartCheckpointTest, AFifoArrayLongerThanTheDepthIsRefused)
{
    {
        UartRig rig;
        ASSERT_TRUE(save(rig.uart));
    }
    // The seventeen values are 0 to 16, each of them acceptable as a word, so it is the length of
    // the array that gets the stream refused.
    const std::string script = R"(
import json, sys
with open(sys.argv[1]) as f:
    root = json.load(f)
root['internal']['in'] = list(range(17))
with open(sys.argv[1], 'w') as f:
    json.dump(root, f)
)";
    python(script);
    UartRig fresh;
    EXPECT_FALSE(restore(fresh.uart));
}

// Each damaged value fails the restore, and the UART keeps every value it had.
TEST_F(UartCheckpointTest, ADamagedStreamRestoresNothing)
{
    {
        UartRig rig;
        rig.write(LCR_H, 0x70);
        rig.write(IBRD, 7);
        rig.write(CR, 0x201);
        rig.terminal.script("xyz");
        // Leaves words queued in both directions, so that the stream holds FIFO contents which a
        // partial restore could let through.
        rig.send("qr!");
        ASSERT_TRUE(save(rig.uart));
    }
    // Besides values out of range, wrong types and a missing key, there are values that only clash
    // with others: FIFOs marked as off while the stream has several words queued. The text lengths
    // sit just past the limits: a line of 257, or one with four dots instead of three, and a
    // prompt of 499 characters.
    const char* const damages[] = {
        "root['registers']['cr'] = 2 ** 63",
        "root['internal']['word_len'] = 99",
        "root['internal']['stop_bits'] = 3",
        "root['internal']['rx_intlevel'] = 17",
        "root['internal']['timer'] = 'x'",
        "root['internal']['fifo_enabled'] = 0",
        "root['trace']['tag_index'] = -1",
        "del root['trace']['ticks']",
        "root['trace']['line_buffer'] = 'x' * 100000",
        "root['trace']['line_buffer'] = 'x' * 257",
        "root['trace']['line_buffer'] = 'x' * 256 + '....'",
        "root['input']['prompt'] = 'p' * 5000",
        "root['input']['prompt'] = 'p' * 499",
    };
    std::stringstream good;
    good << std::ifstream(root()).rdbuf();
    for (const char* damage : damages) {
        SCOPED_TRACE(damage);
        std::ofstream(root(), std::ios::trunc) << good.str();
        python(std::string("import json, sys\nroot = json.load(open(sys.argv[1]))\n") + damage +
               "\njson.dump(root, open(sys.argv[1], 'w'))\n");
        UartRig fresh;
        // These settings all differ from the saved 0x70, 7 and 0x201, so a single value taken from
        // the damaged stream would show up in the checks below.
        fresh.write(LCR_H, 0x60);
        fresh.write(IBRD, 3);
        fresh.write(CR, 0x301);
        EXPECT_FALSE(restore(fresh.uart));
        EXPECT_EQ(fresh.read(LCR_H), 0x60u);
        EXPECT_EQ(fresh.read(IBRD), 3u);
        EXPECT_EQ(fresh.read(CR) & 0x3FF, 0x301u);
        // The three characters in the saved receive FIFO must not have arrived either, and the
        // tick count stays at zero.
        EXPECT_NE(fresh.read(FR) & Uart::kReceiveEmpty, 0u);
        EXPECT_EQ(fresh.uart.ticks(), 0u);
    }
}

} // namespace

namespace {

// The interpreter answers on the serial line past the FIFO: its output arrives before the DC4 itself.
TEST(UartInBandCommands, APrintCommandAnswersOnTheSerialLine)
{
    for (const char* dc4 : {"true", "false"}) {
        SCOPED_TRACE(dc4);
        uartbench::UartRig rig(uartbench::params({{"enable_dc4", dc4}}));
        rig.write(uartbench::CR, 0x301);
        rig.send("print:hi\x14");
        // With commands on, the terminal sees the typed text, the leading line end, the answer
        // with its own line end and finally the DC4, which is still transmitted. With them off,
        // the DC4 passes like any other character and nothing is added.
        const std::string expected = std::string(dc4) == "true" ? "print:hi\r\nhi\r\n\x14" : "print:hi\x14";
        EXPECT_EQ(rig.terminal.transmitted(), expected);
        EXPECT_EQ(rig.uart.commands().outputMode(), dev::UartCommands::kDefaultOutputMode);
    }
}

} // namespace
