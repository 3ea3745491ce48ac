/*
 * Turns the argument list after the program name into a CliOptions record and checks that the
 * options fit the command. ParseCommandLine first decides how many leading words form the command
 * (two for the identity, cert and config groups, one otherwise) and rejects any command not in the
 * known table. It then walks the remaining arguments, filling option fields and collecting
 * positional paths. A second stage checks the combinations each command allows. Only the first
 * problem found is stored in `error`, so a caller must check `error` before using any other field.
 */
#include "cli/cli_options.h"

#include <algorithm>
#include <cstdlib>

#include "shares/share_path.h"

namespace cli {
namespace {

// Upper bound for --timeout, compared against the parsed long before it is narrowed to int.
constexpr long kMaxTimeoutSeconds = 3600;

// How many words form the command ("identity create" is two).
std::size_t CommandWords(const std::vector<std::string>& args) {
    // An empty list yields zero, which the caller reports as "no command given".
    if (args.empty())
        return 0;
    const std::string& first = args[0];
    // These three are groups whose second word names the subcommand, e.g. {"cert", "export",
    // "--email", ...} gives 2; a lone "cert" also gives 2, which ParseCommandLine catches by
    // comparing with args.size().
    if (first == "identity" || first == "cert" || first == "config")
        return 2;
    return 1;
}

bool IsKnownCommand(const std::vector<std::string>& command) {
    // Matched by whole-vector equality, so both words must agree: {"identity", "delete"} is
    // unknown.
    static const std::vector<std::vector<std::string>> known = {
        {"encrypt"},
        {"decrypt"},
        {"upload"},
        {"download"},
        {"identity", "create"},
        {"identity", "list"},
        {"identity", "import"},
        {"cert", "import"},
        {"cert", "export"},
        {"config", "set-self"},
    };
    for (const auto& k : known) {
        if (k == command)
            return true;
    }
    return false;
}

}  // namespace

CliOptions ParseCommandLine(const std::vector<std::string>& args) {
    CliOptions options;
    std::size_t words = CommandWords(args);
    // For args {"config"}, words is 2 but the size is 1, so this reports "no command given"
    // instead of copying past the end.
    if (words == 0 || args.size() < words) {
        options.error = "no command given";
        return options;
    }
    options.command.assign(args.begin(), args.begin() + static_cast<long>(words));
    if (!IsKnownCommand(options.command)) {
        options.error = "unknown command";
        return options;
    }
    // Starts after the command words; the value lambda may advance i past the value it consumes.
    for (std::size_t i = words; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Reads the next argument into `into` and moves the loop index past it; when the option is
        // last, it sets the error and leaves `into` unchanged, and the check at the loop end then
        // returns. Any next argument is taken as the value, so "--out --pack" sets out to
        // "--pack".
        auto value = [&](std::string& into) {
            if (i + 1 >= args.size()) {
                options.error = arg + " needs a value";
                return;
            }
            into = args[++i];
        };
        // --to may repeat; each non-empty value appends one recipient in command-line order.
        if (arg == "--to") {
            std::string id;
            value(id);
            if (!id.empty())
                options.recipients.push_back(id);
        } else if (arg == "--pack") {
            // Flags take no value, and repeating one changes nothing.
            options.pack = true;
        } else if (arg == "--plain") {
            options.plain = true;
        } else if (arg == "--ftp") {
            value(options.ftpUrl);
        } else if (arg == "--ftp-account") {
            value(options.ftpAccount);
        } else if (arg == "--smb-user") {
            value(options.smbUser);
        } else if (arg == "--ec") {
            options.ec = true;
        } else if (arg == "--to-token") {
            value(options.toToken);
        } else if (arg == "--identity") {
            value(options.identity);
        } else if (arg == "--out") {
            value(options.out);
        } else if (arg == "--email") {
            value(options.email);
        } else if (arg == "--name") {
            value(options.name);
        } else if (arg == "--password-file") {
            value(options.passwordFile);
        } else if (arg == "--password-fd") {
            // strtol in base 10: the end-pointer test rejects trailing text such as "3x", and
            // empty text is refused separately because strtol would return 0 for it; a failed
            // value() also lands here and is replaced by this message.
            std::string text;
            value(text);
            char* end = nullptr;
            long fd = std::strtol(text.c_str(), &end, 10);
            if (text.empty() || *end != '\0' || fd < 0) {
                options.error = "--password-fd needs a file descriptor number";
            } else {
                options.passwordFd = static_cast<int>(fd);
            }
        } else if (arg == "--timeout") {
            std::string text;
            value(text);
            char* end = nullptr;
            long seconds = std::strtol(text.c_str(), &end, 10);
            // "90" gives 90 seconds; "0" and "3601" fall outside the range, and "30s" fails
            // because end points at the 's'.
            if (text.empty() || *end != '\0' || seconds < 1 || seconds > kMaxTimeoutSeconds) {
                options.error = "--timeout needs a number of seconds from 1 to 3600";
            } else {
                options.ftpTimeoutSeconds = static_cast<int>(seconds);
            }
        } else if (arg == "--") {
            // "--" ends option parsing: every later argument becomes a path, even one starting
            // with "--".
            options.paths.insert(options.paths.end(), args.begin() + static_cast<long>(i) + 1,
                                 args.end());
            break;
        } else if (arg.rfind("--", 0) == 0) {
            options.error = "unknown option " + arg;
        } else {
            options.paths.push_back(arg);
        }
        // The first error stops the walk, and later arguments are never examined.
        if (!options.error.empty())
            return options;
    }

    // c holds at least one word here, so c[0] is valid.
    const auto& c = options.command;
    // A share path counts only as the encrypt target or as a decrypt input, the same rule
    // UsesShares applies before the share jobs run.
    const bool sharePaths =
        (c[0] == "encrypt" && shares::LooksLikeSharePath(options.out)) ||
        (c[0] == "decrypt" &&
         std::any_of(options.paths.begin(), options.paths.end(), shares::LooksLikeSharePath));
    // --smb-user is refused for every command without share paths, upload and identity commands
    // included; because this is an else-if chain, at most one branch runs.
    if (!options.smbUser.empty() && !sharePaths) {
        options.error = "--smb-user goes with a share path (smb://... or \\\\server\\share)";
    } else if (c[0] == "encrypt" || c[0] == "decrypt") {
        if (options.out.empty())
            options.error = "--out DIR is required";
        else if (options.paths.empty())
            options.error = "no files given";
        else if (c[0] == "decrypt" && shares::LooksLikeSharePath(options.out))
            options.error = "decrypt writes into a local folder: --out cannot be a share";
    } else if (c[0] == "upload" || c[0] == "download") {
        // Comparing the two emptiness flags demands exactly one server source: both empty and both
        // given are refused alike.
        if (options.ftpUrl.empty() == options.ftpAccount.empty())
            options.error = "give the server with either --ftp URL or --ftp-account NAME";
        else if (c[0] == "download" && options.out.empty())
            options.error = "--out DIR is required";
        else if (c[0] == "upload" && !options.out.empty())
            options.error = "upload sends to the server's folder: it takes no --out";
        else if (options.paths.empty())
            options.error = c[0] == "upload" ? "no files given" : "no names given";
        else if (options.plain && (!options.recipients.empty() || options.pack))
            options.error = "--plain uploads unchanged: it takes no --to and no --pack";
        else if (c[0] == "download" &&
                 (options.plain || options.pack || !options.recipients.empty()))
            options.error = "download takes no --plain, --pack or --to";
    } else if (c == std::vector<std::string>{"identity", "create"} && options.email.empty()) {
        options.error = "--email is required";
    } else if (c == std::vector<std::string>{"cert", "export"} &&
               (options.email.empty() || options.out.empty())) {
        options.error = "--email and --out are required";
    } else if ((c == std::vector<std::string>{"identity", "import"} ||
                c == std::vector<std::string>{"cert", "import"} ||
                c == std::vector<std::string>{"config", "set-self"}) &&
               options.paths.size() != 1) {
        // These three commands take exactly one positional argument, such as the file to import or
        // the address for set-self.
        options.error = "exactly one argument is expected";
    } else if (!options.toToken.empty() && c != std::vector<std::string>{"identity", "import"}) {
        options.error = "--to-token goes with identity import";
    } else if (!options.toToken.empty() && options.toToken.rfind("pkcs11:", 0) != 0) {
        // Only the "pkcs11:" prefix is checked here; the rest of the URI is not examined.
        options.error = "--to-token needs a pkcs11: URI, e.g. pkcs11:token=MyCard";
    }
    // An empty `error` means the options passed every check.
    return options;
}

// Returns a string literal, valid for the whole program, that the caller must not free.
const char* UsageText() {
    return "usage:\n"
           "  orvo-cli encrypt [--to ID]... [--pack] [--identity ID] --out DIR PATH...\n"
           "  orvo-cli decrypt --out DIR FILE...\n"
           "  orvo-cli encrypt [--to ID]... [--pack] [--smb-user USER] --out SHARE PATH...\n"
           "  orvo-cli decrypt [--smb-user USER] --out DIR SHARE/FILE.P7M...\n"
           "  orvo-cli upload (--ftp URL | --ftp-account NAME) [--to ID]... [--pack]\n"
           "                  [--identity ID] [--plain] PATH...\n"
           "  orvo-cli download (--ftp URL | --ftp-account NAME) --out DIR NAME...\n"
           "                  (both also: [--timeout S], how long the server may be silent,\n"
           "                  default 30 seconds)\n"
           "  orvo-cli identity create --email E [--name N] [--ec]\n"
           "  orvo-cli identity list\n"
           "  orvo-cli identity import FILE.p12 [--to-token pkcs11:token=LABEL]\n"
           "  orvo-cli cert import FILE\n"
           "  orvo-cli cert export --email E --out FILE\n"
           "  orvo-cli config set-self E\n"
           "passwords: from the terminal, or --password-file F / --password-fd N\n"
           "URL: ftp://[user@]host[:port]/dir (anonymous without a user; the user's password is\n"
           "  asked first, before any key password: --password-fd gives one line per question,\n"
           "  --password-file answers every question with its first line); NAME of\n"
           "  --ftp-account: an FTP account of the configuration\n"
           "upload encrypts each PATH for yourself and the --to recipients into NAME.P7M (or\n"
           "  all of them with --pack into LAST.zip.P7M) and uploads it; --plain uploads as is\n"
           "download fetches each NAME of the server folder into DIR and decrypts the .P7M\n"
           "  files among them there\n"
           "SHARE: smb://server[:port]/share/dir or \\\\server[:port]\\share\\dir; without\n"
           "  --smb-user the share is opened as a guest; USER may be DOMAIN\\USER; its password\n"
           "  is asked first, like the FTP password; results appear on the share under their\n"
           "  final names only when complete, with \"(复件N)\" in front when a name is taken\n"
           "identity list shows key files and the identities on tokens (smart cards, USB\n"
           "  keys) with their pkcs11: URI; decrypt asks a token's PIN like a password;\n"
           "  --to-token copies the identity onto the token instead of the key folder (the\n"
           "  file's password is asked first, then the token's PIN)\n"
           "a recipient \"(组)NAME\" stands for every member of the address-book group NAME\n"
           "exit status: 0 all done, 1 an item failed, 2 wrong usage\n";
}

}  // namespace cli
