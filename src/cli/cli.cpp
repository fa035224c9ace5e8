/*
 * Turns an argument list into one command's run and the process exit code. run_cli settles the
 * language first, so that help and errors already come out in it, answers help and version itself,
 * then looks the first word up in COMMANDS and hands the command the words after it. What a
 * command throws ends here as a message on stderr and an exit code, with a JSON copy on stdout for
 * failures other than usage when JSON was asked for. draws reads the raw arguments on its own, so
 * it has to skip --lang in the same way as choose_language.
 */
#include "commands.h"

#include "exit_code.h"
#include "options.h"
#include "link_words.h"
#include "terminal.h"

#include "language/ui_language.h"
#include "serial_lib/base/json_writer.h"
#include "serial_lib/base/parsed.h"
#include "serial_lib/base/texts.h"
#include "serial_lib/base/utf8.h"
#include "serial_lib/device/serial_device.h"

#include <QCoreApplication>

#include <cstdlib>

namespace lora::cli {

namespace {

// The main help and the lookup in run_cli both walk this table: a command missing here can be
// neither listed nor run, and the order here is the order in the help.
const Command* const COMMANDS[] = {&SIM_COMMAND,     &PACKET_TEST_COMMAND, &SEND_FILE_COMMAND, &PORTS_COMMAND,
                                   &AIRTIME_COMMAND, &SWEEP_COMMAND,       &CALIBRATE_COMMAND,   &HISTORY_COMMAND,
                                   &TERM_COMMAND};

std::string main_help()
{
    std::string text = ltr("cli", "lora-uart-cli: 不開視窗測試 LoRa UART 連線\n\n"
                                  "用法: lora-uart-cli 指令 [選項]      (各指令的說明: lora-uart-cli 指令 --help)\n"
                                  "      lora-uart-cli --version\n\n"
                                  "--lang en|zh_TW 選擇語言 (也可用環境變數 LORA_UI_LANG;預設繁體中文)\n\n"
                                  "指令:\n");
    for (const Command* c : COMMANDS) {
        std::string name = c->name;
        // Names are filled up to 13 columns, so "sim" gets 10 blanks; a name of 13 or more still
        // gets one, which also keeps the subtraction from wrapping below zero.
        text += "  " + name + std::string(name.size() < 13 ? 13 - name.size() : 1, ' ') + ltr("cli", c->summary) + "\n";
    }
    return text;
}

bool wants_help(const std::vector<std::string>& args)
{
    for (const auto& a : args)
        if (a == "--help" || a == "-h")
            return true;
    return false;
}

// Looks at the bare words without parsing them, so the answer is there even when the command
// throws before it has read its own options.
bool wants_json(const std::vector<std::string>& args)
{
    for (const auto& a : args)
        if (a == "--json" || a == "--json-lines")
            return true;
    return false;
}

// {"error": {"kind": …, "port": … or null, "message": …}} and a line end
std::string error_json(const std::string& kind, const std::string& port, const std::string& message)
{
    // An empty port means the failure belongs to no port and becomes null. The message may hold
    // system text in another encoding, so bytes that are not UTF-8 are replaced to keep the JSON
    // readable.
    const std::string error = JsonObject()
                                  .text("kind", kind)
                                  .maybe_text("port", port.empty() ? std::nullopt : std::optional<std::string>(port))
                                  .text("message", utf8_replace_invalid(message))
                                  .str();
    // The inner object is JSON already and goes in raw; as text it would be quoted and escaped
    // into a string.
    return JsonObject().raw("error", error).str() + "\n";
}

// takes --lang (anywhere on the line) out of the arguments and shows every later text in that
// language, or in the one LORA_UI_LANG names: the language shown, or why not when --lang names none
Parsed<UiLanguage> choose_language(std::vector<std::string>& args)
{
    std::optional<std::string> option;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::optional<std::string> value;
        if (args[i] == "--lang") {
            if (i + 1 >= args.size())
                return Refusal{"--lang needs a value: en or zh_TW"};
            value = args[i + 1];
            // Takes out the option and its value together, or the value would be left behind and
            // read as the command.
            args.erase(args.begin() + static_cast<std::ptrdiff_t>(i), args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
        } else if (args[i].rfind("--lang=", 0) == 0) {
            value = args[i].substr(7);
            args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            continue;
        }
        if (!parse_ui_language(*value))
            return Refusal{"--lang takes en or zh_TW, not '" + *value + "'"};
        // Each --lang is checked as it is met, and the last one wins.
        option = value;
        // The erase moved the next word to index i, so the step back cancels the loop's ++i. At
        // index 0 the unsigned counter wraps round and ++i brings it to 0 again: {"--lang", "en",
        // "sim"} becomes {"sim"}, and "sim" is looked at next.
        --i;
    }
    const char* env = std::getenv("LORA_UI_LANG");
    const LanguageChoice choice = choose_ui_language(option, env ? std::optional<std::string>(env) : std::nullopt);
    if (!choice.warning.empty())
        write_err("lora-uart-cli: " + choice.warning + "\n");
    if (QCoreApplication* app = QCoreApplication::instance()) {
        // A language that cannot be installed is reported but does not stop the command.
        try {
            install_ui_language(*app, choice.language);
        } catch (const LinkLibraryError& e) {
            write_err("lora-uart-cli: " + e.system_text() + "; showing Traditional Chinese\n");
        }
    }
    return choice.language;
}

}  // namespace

// True for "history report" alone, wherever --lang stands among those words: {"--lang", "en",
// "history", "report"} gives true. Two words settle it, so the scan stops there, and the arguments
// are left unchanged.
bool draws(const std::vector<std::string>& args)
{
    std::vector<std::string> words;
    for (std::size_t i = 0; i < args.size() && words.size() < 2; ++i) {
        if (args[i] == "--lang")
            ++i;  // and its value
        else if (args[i].rfind("--lang=", 0) != 0)
            words.push_back(args[i]);
    }
    return words.size() == 2 && words[0] == "history" && words[1] == "report";
}

int run_cli(const std::vector<std::string>& given)
{
    // choose_language erases what it has read, so it works on a copy.
    std::vector<std::string> args = given;
    // A refused --lang is explained in fixed English, since no language has been chosen yet.
    if (const auto language = choose_language(args); !language) {
        write_err("lora-uart-cli: " + language.why() + "\n");
        return code(ExitCode::usage);
    }
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        write_out(main_help());
        // The same help is a success when asked for, but a usage error when no command was given.
        return args.empty() ? code(ExitCode::usage) : code(ExitCode::ok);
    }
    if (args[0] == "--version" || args[0] == "-V") {
        write_out(std::string("lora-uart-cli ") + LORA_VERSION + "\n");
        return code(ExitCode::ok);
    }
    const std::string command = args[0];
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    for (const Command* c : COMMANDS) {
        if (command != c->name)
            continue;
        // Help is answered before the command runs, so it works next to wrong options and opens no
        // port.
        if (wants_help(rest)) {
            write_out(ltr("cli", c->help));
            return code(ExitCode::ok);
        }
        // a run that cannot start on its ports: the reason on stderr, and where the result was
        // asked for as JSON, as JSON on stdout too, so a script reads one; wrong options are the
        // command line's own mistake, said on stderr alone with the help to read
        const bool json = wants_json(rest);
        // The handlers go from the particular to the general: std::exception placed first would
        // also take the types derived from it, and their own exit codes would be lost.
        try {
            return c->run(rest);
        } catch (const UsageError& u) {
            write_err("lora-uart-cli " + command + ": " + u.what() + "\n(lora-uart-cli " + command + " --help)\n");
            return code(ExitCode::usage);
        } catch (const SerialDeviceError& s) {
            write_err("lora-uart-cli " + command + ": " + device_error_text(s) + "\n");
            // Scripts see two device kinds: a port that was not found, and port_open for every
            // other fault.
            if (json)
                write_out(error_json(s.fault() == DeviceFault::port_not_found ? "port_not_found" : "port_open",
                                     s.port(), device_error_text(s)));
            return code(ExitCode::device);
        } catch (const std::exception& x) {
            write_err("lora-uart-cli " + command + ": " + x.what() + "\n");
            if (json)
                write_out(error_json("failed", {}, x.what()));
            return code(ExitCode::failed);
        }
    }
    // Reached when no name in the table matched. The help goes to stderr here, so stdout stays
    // empty for a script.
    write_err(fill(ltr("cli", "lora-uart-cli: 沒有 '%1' 這個指令"), {command}) + "\n" + main_help());
    return code(ExitCode::usage);
}

}  // namespace lora::cli
