// Reading the command line, the ordered output of several workers, and the
// words of a scan's errors.
#include "cli/commandline.h"
#include "cli/messages.h"
#include "cli/sequencer.h"
#include "harvest/harvest.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <new>
#include <stdexcept>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using cli::Command;
using Kind = cli::Command::Kind;

// Leaves the second argument of ParseCommandLine to its default; StandardInputAsAPath passes it
// explicitly.
Command Parse(std::vector<std::string> args)
{
    return cli::ParseCommandLine(args);
}

// Each row pairs arguments with a check of the fields they should set. The first row gives only a
// path and so pins the defaults.
TEST(CommandLine, ListerOptions)
{
    struct Case {
        std::vector<std::string> args;
        // A plain function pointer is enough, because the lambdas capture nothing and see only the
        // options passed to them.
        void (*check)(const cli::ListerOptions&);
    };
    const Case cases[] = {
        {{"--print", "a"},
         [](const cli::ListerOptions& o) {
             // These values mirror the member initialisers of ListerOptions, so a default changed
             // there has to be changed here too.
             EXPECT_EQ(o.Lists, result::Lists{result::List::AllStrings});
             EXPECT_EQ(o.Tolerance, 5);
             EXPECT_FALSE(o.Offsets);
             EXPECT_FALSE(o.Names.has_value());
             EXPECT_FALSE(o.Recursive);
             EXPECT_EQ(o.Format, output::Format::Text);
             EXPECT_EQ(o.Jobs, 0u);
             EXPECT_FALSE(o.Screens.has_value());
             EXPECT_FALSE(o.Force);
             EXPECT_EQ(o.Paths, std::vector<std::filesystem::path>{"a"});
         }},
        {{"--print", "--screens", ".", "--force", "a"},
         [](const cli::ListerOptions& o) {
             // The current folder exists wherever the test runs; a folder that does not exist is
             // expected to be refused, as UsageErrors checks.
             EXPECT_EQ(o.Screens, std::filesystem::path("."));
             EXPECT_TRUE(o.Force);
         }},
        {{"a", "--print", "--credits", "-n", "007", "b"},
         [](const cli::ListerOptions& o) {
             EXPECT_EQ(o.Lists, result::Lists{result::List::CreditLines});
             // Leading zeros are accepted: "007" gives 7.
             EXPECT_EQ(o.Tolerance, 7);
             // Options and paths may be mixed: "a" stands before --print and "b" after the last
             // option, and both are kept in the order given.
             EXPECT_EQ(o.Paths, (std::vector<std::filesystem::path>{"a", "b"}));
         }},
        {{"--print", "--both", "--tolerance=$10", "a"},
         [](const cli::ListerOptions& o) {
             EXPECT_EQ(o.Lists, (result::Lists{result::List::AllStrings, result::List::CreditLines}));
             // The dollar sign marks a hexadecimal number, so "$10" is 1 * 16 + 0 = 16.
             EXPECT_EQ(o.Tolerance, 16);
         }},
        {{"--print", "-n-1", "--tolerance", " 0x7fffffff", "a"},
         [](const cli::ListerOptions& o) { EXPECT_EQ(o.Tolerance, 0x7fffffff); }},
        {{"--print", "-t", "a"},
         [](const cli::ListerOptions& o) {
             // The value of -t is optional: "a" is no radix letter, so it stays a path and the
             // radix is hexadecimal.
             EXPECT_TRUE(o.Offsets);
             EXPECT_EQ(o.OffsetRadix, output::Radix::Hex);
             EXPECT_EQ(o.Paths, std::vector<std::filesystem::path>{"a"});
         }},
        {{"--print", "-t", "d", "a"},
         [](const cli::ListerOptions& o) {
             // Here the word after -t is a radix letter, so it is taken as the value and must not
             // turn up in Paths.
             EXPECT_TRUE(o.Offsets);
             EXPECT_EQ(o.OffsetRadix, output::Radix::Decimal);
             EXPECT_EQ(o.Paths, std::vector<std::filesystem::path>{"a"});
         }},
        {{"--print", "-to", "--offsets=x", "a"},
         [](const cli::ListerOptions& o) { EXPECT_EQ(o.OffsetRadix, output::Radix::Hex); }},
        {{"--print", "-tr", "a"},
         [](const cli::ListerOptions& o) {
             // In "-tr" the r is no radix, so it is read as the next short option, -r.
             EXPECT_TRUE(o.Offsets);
             EXPECT_TRUE(o.Recursive);
         }},
        {{"--print", "-rfqj3", "a"},
         [](const cli::ListerOptions& o) {
             // One word holds four options: r, f and q take no value, and j takes what is left,
             // "3".
             EXPECT_TRUE(o.Recursive);
             EXPECT_EQ(o.Names, true);
             EXPECT_TRUE(o.Quiet);
             EXPECT_EQ(o.Jobs, 3u);
         }},
        {{"--print", "--names", "--no-names", "--format", "tsv", "--jobs=2", "a"},
         [](const cli::ListerOptions& o) {
             // The later of two opposing options wins. The result is an explicit false, which is
             // not the same as unset, where the lister decides.
             EXPECT_EQ(o.Names, false);
             EXPECT_EQ(o.Format, output::Format::Tsv);
             EXPECT_EQ(o.Jobs, 2u);
         }},
        {{"--print", "--format=jsonl", "--raw", "--", "-n", "--help"},
         [](const cli::ListerOptions& o) {
             EXPECT_EQ(o.Format, output::Format::JsonLines);
             EXPECT_TRUE(o.Raw);
             // After "--" nothing is an option: "-n" asks for no value and "--help" shows no help;
             // both are paths.
             EXPECT_EQ(o.Paths, (std::vector<std::filesystem::path>{"-n", "--help"}));
         }},
        // What `strings` users type: -a, -NUM, --bytes, -o, --radix,
        // --print-file-name, -e s.
        {{"--print", "-a", "--all", "-12", "-el", "--encoding=s", "a"},
         [](const cli::ListerOptions& o) {
             // The encoding is given twice, as "-el" and then "--encoding=s", and the last one
             // counts.
             EXPECT_EQ(o.Encodings, sources::Encodings::SevenBit);
             // A dash with digits sets the tolerance directly, so "-12" is the same as "-n 12".
             EXPECT_EQ(o.Tolerance, 12);
             EXPECT_FALSE(o.Offsets);
             EXPECT_EQ(o.Paths, std::vector<std::filesystem::path>{"a"});
         }},
        {{"--print", "--bytes=8", "-o", "-e", "s", "a"},
         [](const cli::ListerOptions& o) {
             EXPECT_EQ(o.Encodings, sources::Encodings::SevenBit);
             EXPECT_EQ(o.Tolerance, 8);
             EXPECT_TRUE(o.Offsets);
             // A single -o both turns the offsets on and makes them octal.
             EXPECT_EQ(o.OffsetRadix, output::Radix::Octal);
             EXPECT_EQ(o.Paths, std::vector<std::filesystem::path>{"a"});
         }},
        {{"--print", "--radix", "d", "--print-file-name", "-afo", "--bytes", "4", "a"},
         [](const cli::ListerOptions& o) {
             EXPECT_TRUE(o.Offsets);
             // The o that ends "-afo" comes after "--radix d" and overrides it.
             EXPECT_EQ(o.OffsetRadix, output::Radix::Octal);
             EXPECT_EQ(o.Names, true);
             EXPECT_EQ(o.Tolerance, 4);
         }},
        // 16-bit text, little- and big-endian.
        {{"--print", "-e", "l", "a"},
         [](const cli::ListerOptions& o) { EXPECT_EQ(o.Encodings, sources::Encodings::Utf16Le); }},
        {{"--print", "-es", "--encoding=b", "a"},
         [](const cli::ListerOptions& o) { EXPECT_EQ(o.Encodings, sources::Encodings::Utf16Be); }},
        // All the text together, by either spelling.
        {{"--print", "--encodings", "all", "a"},
         [](const cli::ListerOptions& o) { EXPECT_EQ(o.Encodings, sources::Encodings::All); }},
        {{"--print", "-eall", "a"},
         [](const cli::ListerOptions& o) { EXPECT_EQ(o.Encodings, sources::Encodings::All); }},
        {{"--print", "--radix=d", "a"},
         [](const cli::ListerOptions& o) {
             // Naming a radix is enough to turn the offsets on; no -t is needed.
             EXPECT_TRUE(o.Offsets);
             EXPECT_EQ(o.OffsetRadix, output::Radix::Decimal);
         }},
        {{"--print", "-", "\xff\tname"},
         [](const cli::ListerOptions& o) {
             // A lone dash is a path, not an option. The second name holds a byte that is not
             // valid UTF-8 and a tab, and both must arrive unchanged.
             EXPECT_EQ(o.Paths, (std::vector<std::filesystem::path>{"-", "\xff\tname"}));
         }},
    };
    for (const Case& c : cases) {
        // Adds the row's arguments to each failure below, including those inside the check, which
        // would otherwise not tell which row they belong to.
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const Command command = Parse(c.args);
        // A row that is not read as a lister run ends the test with the parser's message, since
        // its options would not be worth checking.
        ASSERT_EQ(command.What, Kind::Lister) << command.Message;
        c.check(command.Lister);
    }
}

// Without --print the arguments are files for the window, and having none is valid. Help and
// version are found among other arguments, with or without --print.
TEST(CommandLine, WindowHelpVersion)
{
    Command window = Parse({});
    EXPECT_EQ(window.What, Kind::Window);
    EXPECT_TRUE(window.Files.empty());
    window = Parse({"a.tzx", "--", "-b.tap"});
    EXPECT_EQ(window.What, Kind::Window);
    EXPECT_EQ(window.Files, (std::vector<std::filesystem::path>{"a.tzx", "-b.tap"}));

    EXPECT_EQ(Parse({"--help"}).What, Kind::Help);
    // Help wins over the unknown option before it; without -h, the -x would be a usage error.
    EXPECT_EQ(Parse({"--print", "-x", "-h"}).What, Kind::Help);
    EXPECT_EQ(Parse({"a", "--version"}).What, Kind::Version);
    EXPECT_EQ(Parse({"--print", "-V", "a"}).What, Kind::Version);
    // The "--" turns "--help" into a file name, so the window opens.
    EXPECT_EQ(Parse({"--", "--help"}).What, Kind::Window);
}

// The help fits an 80-column terminal, and each option's words stay in
// their column, the description column 24.
TEST(CommandLine, HelpLayout)
{
    const std::string help = cli::HelpText();
    std::size_t lineStart = 0;
    // Visits the lines that end in a newline. Text after the last newline is not measured here,
    // but the check after the loop catches it.
    for (std::size_t end = help.find('\n'); end != std::string::npos; end = help.find('\n', lineStart)) {
        const std::string line = help.substr(lineStart, end - lineStart);
        lineStart = end + 1;
        // The limit of 79 leaves the last column free. size() counts bytes, so a character outside
        // ASCII would count more than once.
        EXPECT_LE(line.size(), 79u) << line;
        // A description continued under an option: 24 spaces, then words.
        if (line.starts_with("    ") && line.find_first_not_of(' ') > 8) {
            // An indent of up to 8 belongs to an option's own line and is not tested. One of 20
            // fails, and so does a line of nothing but spaces, for which the search returns npos.
            EXPECT_EQ(line.find_first_not_of(' '), 24u) << line;
        }
    }
    // lineStart is one past the last newline, which equals the size only if no text follows it.
    EXPECT_EQ(lineStart, help.size()) << "the help ends with a newline";
}

// Messages are compared whole, so rewording one in the parser means changing it here. The rows
// also fix the order of judgement: "-r" without --print is reported as misplaced, not as unknown.
TEST(CommandLine, UsageErrors)
{
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // Several rows sit just past a limit. 2147483648 is one more than a 32-bit signed integer
    // holds, while ListerOptions accepts 0x7fffffff, one less. Jobs are refused at 0 and at a
    // number too long for 64 bits. Unlike -t, --radix must have a radix, so "a" is refused and not
    // left as a path. Encoding letters depend on case: S, L and B are "not supported", x is "not
    // an encoding". The escape byte in a folder name is quoted as \x1B, not sent raw to the
    // terminal.
    const Case cases[] = {
        {{"--bogus"}, "unknown option '--bogus' (see quelvar --help)"},
        {{"--print", "-x", "a"}, "unknown option '-x' (see quelvar --help)"},
        {{"-r", "a"}, "option '-r' works only with --print"},
        {{"--print"}, "--print needs at least one PATH"},
        {{"--print", "-n", "abc", "a"}, "'abc' is not a valid integer value."},
        {{"--print", "-n", "", "a"}, "'' is not a valid integer value."},
        {{"--print", "--tolerance=2147483648", "a"}, "'2147483648' is not a valid integer value."},
        {{"--print", "a", "-n"}, "option '-n' needs a value"},
        {{"--print", "--format", "xml", "a"}, "'xml' is not a format: use text, tsv or jsonl"},
        {{"--print", "-j", "0", "a"}, "'0' is not a number of jobs from 1 to 1024"},
        {{"--print", "-j", "99999999999999999999", "a"}, "'99999999999999999999' is not a number of jobs from 1 to 1024"},
        {{"--print", "--offsets=h", "a"}, "'h' is not a radix for --offsets: use x, d or o"},
        {{"--print", "--credits=yes", "a"}, "option '--credits' takes no value"},
        {{"--print", "--radix", "a"}, "'a' is not a radix for --radix: use x, d or o"},
        {{"--print", "-99999999999", "a"}, "'99999999999' is not a valid integer value."},
        {{"--print", "-e", "S", "a"}, "'S' is not supported for -e: only s (7-bit), l and b (16-bit) text, or all of them, are supported"},
        {{"--print", "-eL", "a"}, "'L' is not supported for -e: only s (7-bit), l and b (16-bit) text, or all of them, are supported"},
        {{"--print", "--encoding=B", "a"}, "'B' is not supported for --encoding: only s (7-bit), l and b (16-bit) text, or all of them, are supported"},
        {{"--print", "-e", "x", "a"}, "'x' is not an encoding for -e: only s (7-bit), l and b (16-bit) text, or all of them, are supported"},
        {{"--print", "a", "-e"}, "option '-e' needs a value"},
        {{"--print", "--all=yes", "a"}, "option '--all' takes no value"},
        {{"-a", "a"}, "option '-a' works only with --print"},
        {{"--screens", ".", "a"}, "option '--screens' works only with --print"},
        {{"--print", "a", "--screens"}, "option '--screens' needs a value"},
        {{"--print", "--screens=no-such-folder", "a"},
         "option '--screens' needs an existing folder: 'no-such-folder' is not one"},
        {{"--print", "--screens", "/dev/null", "a"}, "option '--screens' needs an existing folder: '/dev/null' is not one"},
        {{"--print", "--screens", "no\x1b", "a"}, "option '--screens' needs an existing folder: 'no\\x1B' is not one"},
        {{"--print", "--force", "a"}, "option '--force' works only with --screens"},
    };
    for (const Case& c : cases) {
        const Command command = Parse(c.args);
        // Both checks let the loop go on, so one run reports every row that is wrong.
        EXPECT_EQ(command.What, Kind::UsageError) << ::testing::PrintToString(c.args);
        EXPECT_EQ(command.Message, c.message);
    }
}

// Without a PATH, standard input is read unless it is a terminal; "-" is
// kept as a path.
TEST(CommandLine, StandardInputAsAPath)
{
    // The second argument tells whether standard input is a terminal; false stands for a pipe or a
    // redirected file.
    const Command piped = cli::ParseCommandLine({"--print", "-n", "3"}, false);
    ASSERT_EQ(piped.What, Kind::Lister);
    EXPECT_EQ(piped.Lister.Paths, std::vector<std::filesystem::path>{"-"});
    EXPECT_EQ(piped.Lister.Tolerance, 3);
    // On a terminal the same lack of a path is an error.
    EXPECT_EQ(cli::ParseCommandLine({"--print"}, true).What, Kind::UsageError);
    const Command dash = cli::ParseCommandLine({"--print", "a", "-"}, true);
    ASSERT_EQ(dash.What, Kind::Lister);
    // An explicit "-" is kept even on a terminal, in its place after "a".
    EXPECT_EQ(dash.Lister.Paths, (std::vector<std::filesystem::path>{"a", "-"}));
}

// Workers finish items in a scrambled order, some streaming part of their
// output before they finish; what comes out is in item order, whatever is
// kept, even with a limit so small that most workers have to wait.
TEST(Sequencer, WritesInItemOrder)
{
    // The limits cover three ways of working. With 0 no item that has text can be kept, so workers
    // ahead of their turn wait. With 40 only a few fit, at 5 bytes for one like "[123]". The last
    // holds everything: 400 items of at most 9 bytes are 3600.
    for (std::size_t limit : {std::size_t{0}, std::size_t{40}, std::size_t{1} << 20}) {
        constexpr std::size_t kItems = 400;
        std::string written;
        // The callback appends to a plain string without a lock, relying on the sequencer to call
        // it from one thread at a time.
        cli::Sequencer sequencer(
            [&](std::string_view out, std::string_view message) {
                written.append(out);
                written.append(message);
            },
            limit);
        std::atomic<std::size_t> nextItem{0};
        auto worker = [&](unsigned seed) {
            // Fixed seeds repeat each worker's random numbers, though the threads still interleave
            // differently from run to run.
            std::mt19937 random(seed);
            // The atomic counter gives each index to exactly one worker. Each must be finished
            // once, as a gap would leave all later items waiting.
            for (std::size_t i; (i = nextItem++) < kItems;) {
                // About one item in four is delayed, by up to 299 microseconds, so that items
                // finish out of order.
                if (random() % 4 == 0)
                    std::this_thread::sleep_for(std::chrono::microseconds(random() % 300));
                const std::string id = std::to_string(i);
                // Every seventh item writes its first part before it finishes. stream() blocks
                // until the item has its turn, so the finish() after it writes at once.
                if (i % 7 == 0)
                    sequencer.stream(i, "<" + id);
                // Every fifth item also has a message, which follows its output: item 35 gives
                // "<35", "[35]" and "!35".
                sequencer.finish(i, "[" + id + "]", i % 5 == 0 ? "!" + id : "");
            }
        };
        std::vector<std::thread> threads;
        for (unsigned t = 0; t < 4; ++t)
            threads.emplace_back(worker, t + 1);
        // All workers must have ended before `written` is read, as nothing else guards it.
        for (std::thread& t : threads)
            t.join();

        std::string expected;
        // Builds the same text in a single thread: item 0 gives "<0[0]!0", item 1 "[1]", item 5
        // "[5]!5" and item 7 "<7[7]".
        for (std::size_t i = 0; i < kItems; ++i) {
            const std::string id = std::to_string(i);
            if (i % 7 == 0)
                expected += "<" + id;
            expected += "[" + id + "]";
            if (i % 5 == 0)
                expected += "!" + id;
        }
        EXPECT_EQ(written, expected) << "limit " << limit;
    }
}

// Running out of memory is said in the memory budget's words, whatever
// ran out; every other error in its own.
TEST(Messages, ScanErrorText)
{
    struct Row {
        const char* name;
        // Throws the row's error when called, so that it can be raised inside the try block below.
        std::function<void()> raise;
        std::string text;
    };
    // The path is absolute already, so it appears unchanged; 42 is the byte count passed to
    // ScanErrorText.
    const std::string budget =
        "The lists of \"/data/x.tap\" need more memory than is available; the scan stopped at byte 42.";
    // std::bad_array_new_length derives from std::bad_alloc and so gets the same words. The int
    // has no what() and reaches the last handler, which has a fixed text.
    const Row rows[] = {
        {"bad_alloc", [] { throw std::bad_alloc(); }, budget},
        {"bad_array_new_length", [] { throw std::bad_array_new_length(); }, budget},
        {"the budget itself", [] { throw harvest::MemoryLimitError("/data/x.tap", 42); }, budget},
        {"a file error",
         [] { throw harvest::FileError(harvest::FileError::Operation::Read, "/data/x.tap", EIO); },
         harvest::FileError::Message(harvest::FileError::Operation::Read, "/data/x.tap", EIO)},
        {"another error", [] { throw std::runtime_error("Its data is damaged"); }, "Its data is damaged"},
        {"not a std::exception", [] { throw 7; }, "An unknown error occurred"},
    };
    for (const Row& row : rows) {
        std::string text;
        try {
            row.raise();
        } catch (...) {
            // Has to be called inside the handler: ScanErrorText rethrows the current exception,
            // and with none being handled a bare throw ends the program.
            text = cli::ScanErrorText("/data/x.tap", 42);
        }
        EXPECT_EQ(text, row.text) << row.name;
    }
}

} // namespace
