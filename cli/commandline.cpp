/*
 * Turns the program's arguments into a Command and then acts on it. ParseCommandLine first looks
 * for a help or version request, then lets a Parser walk the arguments once, filling ListerOptions
 * and collecting paths. Whatever the user got wrong is thrown as a UsageError from deep inside the
 * parsing and turned into an ordinary Command at the top. Main picks the action from
 * Command::What: it prints a text, runs the lister, or hands over to the window starter it was
 * given.
 */
#include "cli/commandline.h"

#include "cli/lister.h"
#include "common/descriptors.h"
#include "common/wording.h"
#include "common/strtoint.h"

#include <unistd.h>

#include <string_view>

#ifndef QUELVAR_VERSION
#error "QUELVAR_VERSION must be defined by the build"
#endif

namespace cli {

namespace {

// A usage error: its one-line message.
struct UsageError {
    // Shown to the user as it is, so it names the offending option or value. ParseCommandLine
    // copies it into Command::Message.
    std::string Message;
};

// Matches one exact letter and leaves `radix` untouched when it returns false. Callers rely on
// that: they try a text that may be a path or more option letters, and the radix set before must
// survive a failed try.
bool ParseRadix(std::string_view text, output::Radix& radix)
{
    if (text == "x")
        radix = output::Radix::Hex;
    else if (text == "d")
        radix = output::Radix::Decimal;
    else if (text == "o")
        radix = output::Radix::Octal;
    else
        return false;
    return true;
}

// Accepts plain decimal digits only, so a sign, a space or an empty text is refused, and so is
// zero.
unsigned ParseJobs(const std::string& text)
{
    // The error message below spells this limit out as text, so the two must change together.
    constexpr unsigned kMostJobs = 1024;
    unsigned jobs = 0;
    bool valid = !text.empty();
    for (char c : text) {
        // Testing the limit before each multiplication keeps `jobs` from overflowing however long
        // the text is: the largest value ever multiplied is 1024, giving at most 10249. "99999"
        // stops at its fifth digit, when jobs is already 9999.
        if (c < '0' || c > '9' || jobs > kMostJobs) {
            valid = false;
            break;
        }
        jobs = jobs * 10 + static_cast<unsigned>(c - '0');
    }
    // The loop tests the limit only when another digit follows, so a number that passes it with
    // its last digit is caught here: "5000" leaves the loop as 5000 with `valid` still true.
    if (!valid || jobs == 0 || jobs > kMostJobs)
        throw UsageError{"'" + text + "' is not a number of jobs from 1 to 1024"};
    return jobs;
}

output::Format ParseFormat(const std::string& text)
{
    if (const auto format = output::FormatNamed(text))
        return *format;
    throw UsageError{"'" + text + "' is not a format: use text, tsv or jsonl"};
}

// `-e` as `strings` takes it: 7-bit text, or 16-bit text in either byte
// order; and `all`, the three together. The 8- and 32-bit encodings are
// refused.
sources::Encodings ParseEncoding(const std::string& text, const std::string& option)
{
    if (text == "s")
        return sources::Encodings::SevenBit;
    if (text == "l")
        return sources::Encodings::Utf16Le;
    if (text == "b")
        return sources::Encodings::Utf16Be;
    if (text == "all")
        return sources::Encodings::All;
    // These letters get their own message, which says that the encoding is unsupported rather than
    // unknown.
    if (text == "S" || text == "L" || text == "B")
        throw UsageError{"'" + text + "' is not supported for " + option +
                         ": only s (7-bit), l and b (16-bit) text, or all of them, are supported"};
    throw UsageError{"'" + text + "' is not an encoding for " + option +
                     ": only s (7-bit), l and b (16-bit) text, or all of them, are supported"};
}

// An empty text is not a number here; without that test the search would find no offending
// character and return true.
bool AllDigits(std::string_view text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

std::int32_t ParseTolerance(const std::string& text)
{
    try {
        return StrToInt(text);
    } catch (const ConvertError& e) {
        // ParseCommandLine catches nothing but UsageError, so a conversion failure has to change
        // its type here to end as a usage message instead of leaving the parser as an exception.
        throw UsageError{common::WithFullStop(e.what())};
    }
}

// One pass over one argument list. The position i_ is a member because options that take a value
// move it on, so that the loop in parse() does not see that value again as a path or an option.
class Parser {
public:
    Parser(const std::vector<std::string>& arguments, bool inputIsTerminal)
        : args_(arguments)
        , inputIsTerminal_(inputIsTerminal)
    {
    }

    // Reads everything before judging combinations, so --print may stand anywhere among the
    // options and paths. A bad value is thrown during the walk and therefore reported ahead of a
    // missing --print: "-j0" alone complains about the number of jobs.
    Command parse()
    {
        Command command;
        ListerOptions& o = command.Lister;
        std::vector<std::filesystem::path> paths;
        bool print = false;
        std::string listerOption; // the first option seen that only --print takes
        bool optionsEnded = false;

        for (i_ = 0; i_ < args_.size(); ++i_) {
            const std::string& arg = args_[i_];
            // A lone "-" is shorter than two characters and so counts as a path, which the lister
            // takes as standard input. After "--" even "-x" is a path.
            if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
                paths.emplace_back(arg);
                continue;
            }
            if (arg == "--") {
                optionsEnded = true;
                continue;
            }
            if (arg == "--print") {
                print = true;
                continue;
            }
            // Recorded before the option is parsed, and only once, so the later message names the
            // first such option.
            if (listerOption.empty())
                listerOption = arg;
            // Must come before the short options, which have no digit letters: "-12" means a
            // tolerance of 12.
            if (AllDigits(std::string_view(arg).substr(1)))
                o.Tolerance = ParseTolerance(arg.substr(1)); // -NUM, as `strings` takes it
            else if (arg.starts_with("--"))
                longOption(arg, o);
            else
                shortOptions(arg, o);
        }

        // Without --print the paths are files for the window, and any other option is an error
        // rather than being silently ignored.
        if (!print) {
            if (!listerOption.empty())
                throw UsageError{"option '" + listerOption + "' works only with --print"};
            command.What = Command::Kind::Window;
            command.Files = std::move(paths);
            return command;
        }
        if (paths.empty()) {
            // Waiting on a terminal would look like a hang, so standard input is read by default
            // only when it is something else, such as a pipe.
            if (inputIsTerminal_)
                throw UsageError{"--print needs at least one PATH"};
            paths.emplace_back("-");
        }
        // Checked after the whole walk, so --force may come before --screens.
        screens(o);
        command.What = Command::Kind::Lister;
        o.Paths = std::move(paths);
        return command;
    }

private:
    // The value of an option: what follows '=' or the option letter, or
    // else the next argument.
    const std::string& value(const std::string& option, const std::optional<std::string>& attached)
    {
        if (attached) {
            // Copied into a member so that the returned reference does not depend on the caller's
            // optional. It holds until the next attached value replaces it.
            value_ = *attached;
            return value_;
        }
        // An attached value never gets this far, even an empty one: "--jobs=" gives ParseJobs an
        // empty text to refuse and does not take the next argument.
        if (i_ + 1 >= args_.size())
            throw UsageError{"option '" + option + "' needs a value"};
        // The next argument is taken whatever it looks like, even with a leading dash, and
        // stepping i_ keeps the main loop from reading it again.
        return args_[++i_];
    }

    // "-t" takes a radix only when the next argument is exactly one.
    void offsets(const std::optional<std::string>& attached, const std::string& option, ListerOptions& o)
    {
        o.Offsets = true;
        if (attached) {
            radix(*attached, option, o);
        } else if (i_ + 1 < args_.size() && ParseRadix(args_[i_ + 1], o.OffsetRadix)) {
            ++i_;
        }
    }

    // The folder must be there: screens are never written into a folder
    // made up from a mistyped name.
    static void screens(const ListerOptions& o)
    {
        if (o.Force && !o.Screens)
            throw UsageError{"option '--force' works only with --screens"};
        // The overload with an error code returns false on failure instead of throwing, so an
        // unreadable or missing folder ends in the same usage error.
        std::error_code error;
        if (o.Screens && !std::filesystem::is_directory(*o.Screens, error))
            throw UsageError{"option '--screens' needs an existing folder: '" + common::DisplayName(o.Screens->native()) +
                             "' is not one"};
    }

    void radix(const std::string& text, const std::string& option, ListerOptions& o)
    {
        if (!ParseRadix(text, o.OffsetRadix))
            throw UsageError{"'" + text + "' is not a radix for " + option + ": use x, d or o"};
        o.Offsets = true;
    }

    void longOption(const std::string& arg, ListerOptions& o)
    {
        // Splits at the first '=' only, so "--screens=a=b" gives the value "a=b". With no '=' the
        // name is the whole argument and `attached` stays empty.
        const std::size_t eq = arg.find('=');
        const std::string name = arg.substr(0, eq);
        std::optional<std::string> attached;
        if (eq != std::string::npos)
            attached = arg.substr(eq + 1);
        // For options without a value: refuses "--raw=1", and "--raw=" too, before `set` changes
        // anything.
        const auto flag = [&](auto set) {
            if (attached)
                throw UsageError{"option '" + name + "' takes no value"};
            set();
        };

        // This and --both replace the whole set of lists, so the last one given wins.
        if (name == "--credits")
            flag([&] { o.Lists = result::Lists{result::List::CreditLines}; });
        else if (name == "--both")
            flag([&] { o.Lists = result::Lists{result::List::AllStrings, result::List::CreditLines}; });
        else if (name == "--structure")
            flag([&] { o.Structure = true; });
        else if (name == "--tolerance" || name == "--bytes")
            o.Tolerance = ParseTolerance(value(name, attached));
        else if (name == "--offsets")
            offsets(attached, name, o);
        else if (name == "--radix")
            radix(value(name, attached), name, o);
        else if (name == "--all")
            flag([] {}); // the whole file is always read
        else if (name == "--encoding" || name == "--encodings")
            o.Encodings = ParseEncoding(value(name, attached), name);
        else if (name == "--names" || name == "--print-file-name")
            flag([&] { o.Names = true; });
        else if (name == "--no-names")
            flag([&] { o.Names = false; });
        else if (name == "--recursive")
            flag([&] { o.Recursive = true; });
        else if (name == "--format")
            o.Format = ParseFormat(value(name, attached));
        else if (name == "--raw")
            flag([&] { o.Raw = true; });
        else if (name == "--jobs")
            o.Jobs = ParseJobs(value(name, attached));
        else if (name == "--quiet")
            flag([&] { o.Quiet = true; });
        else if (name == "--screens")
            o.Screens = value(name, attached);
        else if (name == "--force")
            flag([&] { o.Force = true; });
        else
            throw UsageError{"unknown option '" + name + "' (see quelvar --help)"};
    }

    void shortOptions(const std::string& arg, ListerOptions& o)
    {
        // Letters may be joined, as in "-rq". A letter that takes a value uses up the rest of the
        // argument and returns: "-rn5" sets Recursive, then a tolerance of 5, and "-rn 5" does the
        // same through the next argument.
        for (std::size_t k = 1; k < arg.size(); ++k) {
            const char letter = arg[k];
            const std::string option = std::string("-") + letter;
            std::optional<std::string> rest;
            if (k + 1 < arg.size())
                rest = arg.substr(k + 1);
            switch (letter) {
            case 'n':
                o.Tolerance = ParseTolerance(value(option, rest));
                return;
            case 'j':
                o.Jobs = ParseJobs(value(option, rest));
                return;
            case 't':
                // "-tx" names the radix and "-tr" is -t and -r; a lone
                // "-t" may take the radix from the next argument.
                if (!rest) {
                    offsets(std::nullopt, option, o);
                    break;
                }
                o.Offsets = true;
                if (ParseRadix(*rest, o.OffsetRadix))
                    return;
                break;
            case 'e':
                o.Encodings = ParseEncoding(value(option, rest), option);
                return;
            case 'o':
                o.Offsets = true;
                o.OffsetRadix = output::Radix::Octal;
                break;
            case 'a': break; // the whole file is always read
            case 'f': o.Names = true; break;
            case 'r': o.Recursive = true; break;
            case 'q': o.Quiet = true; break;
            default:
                throw UsageError{"unknown option '" + option + "' (see quelvar --help)"};
            }
        }
    }

    // A reference, not a copy: the caller's vector must outlive the parser.
    const std::vector<std::string>& args_;
    bool inputIsTerminal_;
    // Index of the argument being read; value() and offsets() leave it on the last one they
    // consumed.
    std::size_t i_ = 0;
    std::string value_;
};

} // namespace

// Never throws a UsageError to its caller; it comes back as a Command of that kind.
Command ParseCommandLine(const std::vector<std::string>& arguments, bool inputIsTerminal)
{
    // A separate pass ahead of the parser, so that help is given even when another argument is
    // wrong, as in "--jobs abc --help". Only whole arguments match, and the first match decides
    // between help and version.
    for (const std::string& arg : arguments) {
        if (arg == "--")
            break;
        const bool version = arg == "--version" || arg == "-V";
        if (arg == "--help" || arg == "-h" || version) {
            Command command;
            command.What = version ? Command::Kind::Version : Command::Kind::Help;
            return command;
        }
    }
    try {
        return Parser(arguments, inputIsTerminal).parse();
    } catch (const UsageError& e) {
        // A fresh Command, so nothing from the half-finished parse reaches the caller.
        Command command;
        command.What = Command::Kind::UsageError;
        command.Message = e.Message;
        return command;
    }
}

std::string VersionText()
{
    // The literals are joined at compile time, so the build must define the macro as a quoted
    // string.
    return "quelvar " QUELVAR_VERSION "\n";
}

std::string HelpText()
{
    // In a raw string backslashes are printed as they stand, and the text ends at the first
    // closing parenthesis followed by a double quote, so that pair must not occur inside it. The
    // options are listed by hand and have to be kept in step with longOption and shortOptions.
    return R"(Usage: quelvar [FILE...]
       quelvar --print [OPTIONS] PATH...

Finds readable text in any file: every run of printable characters at least
the Tolerance long that is not mostly punctuation, and among those the lines
that read like credits (authors, crackers, copyright and version lines).

Without --print, opens the window and scans FILE (the first of several).

With --print, lists the strings of each PATH on standard output, one a line,
as the window lists them; no display is needed. A PATH of - is standard
input, which is also read when no PATH is given and it is not a terminal;
streams are listed as they are read, in bounded memory.

  -n, --tolerance N     the shortest run listed (default 5): decimal, or
                        hexadecimal after "$" or "0x"; also -N, --bytes=N
      --credits         list the credit lines instead of all strings
      --both            list both, each line marked "all: " or "credit: "
      --structure       list what ZX Spectrum tapes, disks and snapshots
                        (TAP, TZX, PZX, TRD, SCL, FDI, UDI, TD0, +3 DSK,
                        MDR, Hobeta .$B .$C ..., Z80, SNA, SZX, RZX, also
                        inside archives) say of themselves instead: block
                        headers, TZX and PZX texts and archive info, BASIC
                        listings, disk and cartridge catalogues (TR-DOS, +3,
                        Microdrive), a snapshot's machine, its creator and
                        the BASIC program in its memory; with --credits
                        only those lines that are credits. Other files list
                        nothing. TSV and JSON Lines add each line's kind
                        and credit mark. An image (or standard input) over
                        64 MiB gives one line saying it is too large to
                        decode. Memory, files and disks decoded
                        from an image are scanned as sources of their own
                        (with or without --structure), named below it:
                        game.szx/RAM bank 5
  -t, --offsets [x|d|o] begin each line with the offset of its text in its
                        source: hexadecimal (x, the default), decimal or octal;
                        also --radix=x|d|o, and -o for octal
  -f, --names           begin each line with its source and ": "; also
                        --print-file-name
      --no-names        never; by default names are shown when there is more
                        than one source (several paths, a folder, an archive)
  -r, --recursive       walk folders, in name order; symbolic links to
                        folders are not followed
      --format FORMAT   text (the default), tsv (a header row, then source,
                        offset, list and text, escaped with \\ \t \n \r
                        \xHH) or jsonl (JSON Lines; bytes that are not UTF-8
                        are written as \udcHH)
      --raw             scan archives and compressed files as plain bytes,
                        and decode no memory or disk out of ZX images
      --screens DIR     also write the loading screens found in ZX images
                        (a tape's SCREEN$ block, a disk's 6912-byte file at
                        16384, a snapshot's display) as PNG files into the
                        folder DIR, named after the source and the screen
                        ("/" made "."): game.zip.GAME.TZX.block4.png; a file
                        already there is left as it is, with a message,
                        unless --force. With --structure the screen's line
                        ends in " -> DIR/NAME.png" (TSV: a picture field;
                        JSON Lines: a "picture" member)
      --force           with --screens, replace files already there
  -j, --jobs N          scan N files at a time (default: one per core); the
                        output is the same whatever N
  -q, --quiet           no progress on standard error (it is shown only when
                        standard error is a terminal and the output is not)
  -a, --all             accepted: the whole file is always read
  -e, --encoding s|l|b|all
                        the text read: s 7-bit (the default); l and b
                        16-bit characters coded 32 to 126, little- or
                        big-endian, at even and odd offsets, instead; all
                        the three together, in offset order (also
                        --encodings all); TSV and JSON Lines then give each
                        line's encoding (7bit, utf16le, utf16be); the 8-
                        and 32-bit ones (S, L, B) are refused
  -h, --help            show this help and exit
  -V, --version         show the version and exit

Exit status: 0 when every path was scanned, 1 when any could not be (its
message goes to standard error; the other paths are still listed), 2 for a
usage error.
)";
}

int Main(int argc, char** argv, WindowStarter startWindow)
{
    // Skips the program's name. With an argc of 0 there is none to skip, and starting at argv + 1
    // would put the start of the range past its end.
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    // isatty also returns 0 for a closed descriptor, so "--print" without a path then still goes
    // to the lister, which reports the closed input itself.
    const Command command = ParseCommandLine(arguments, ::isatty(STDIN_FILENO) != 0);
    switch (command.What) {
    case Command::Kind::Help:
        common::WriteAll(STDOUT_FILENO, HelpText());
        return 0;
    case Command::Kind::Version:
        common::WriteAll(STDOUT_FILENO, VersionText());
        return 0;
    case Command::Kind::UsageError:
        common::WriteAll(STDERR_FILENO, common::ProgramMessage(command.Message) + "\n");
        return 2;
    case Command::Kind::Lister:
        return RunLister(command.Lister);
    case Command::Kind::Window:
        break;
    }
    // Gets the untouched argc and argv besides the parsed files, and its result becomes the exit
    // status.
    return startWindow(argc, argv, command.Files);
}

} // namespace cli
